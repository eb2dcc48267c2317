#!/bin/sh
# Writes the relief of the sample picture examples/chelsea.png with the native relief tool:
# both directions, in colour and in grey. Usage: scripts/examples.sh [DIR [EXTENSION]]
# (default build/examples and png; the README's pictures are `scripts/examples.sh docs jpg`).
set -eu
cd "$(dirname "$0")/.."
out=${1:-build/examples}
extension=${2:-png}
mkdir -p "$out"
for direction in ul-lr lr-ul; do
  for colour in color gray; do
    build/native/bin/relief -q --force --direction "$direction" --"$colour" \
      examples/chelsea.png "$out/chelsea-$direction-$colour.$extension"
  done
done
echo "examples: the sample's relief is in $out/chelsea-{ul-lr,lr-ul}-{color,gray}.$extension"
