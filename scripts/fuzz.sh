#!/bin/sh
# Bounded libFuzzer runs of every harness, all at once, each on top of its committed seed
# corpus. Fails on any finding: the input is kept in build/fuzz/findings/<name>/; fix the
# fault, then add the input to fuzz/corpus/<name>/ so every test run replays it.
# Usage: scripts/fuzz.sh [seconds per fuzzer, default 60]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZY_RLF_FUZZ=ON
cmake --build build/fuzz --target zy_fuzzers -j "$jobs"

names=$(cat build/fuzz/fuzzers.txt)
# Leaks of system libraries relief cannot free, as the corpus replays leave them alone.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan_suppressions.txt"
set --
for name in $names; do
  # New inputs go to the build's own corpus; the committed seeds are only read.
  mkdir -p "build/fuzz/corpus/$name" "build/fuzz/findings/$name"
  "build/fuzz/bin/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$name/" \
    "build/fuzz/corpus/$name" "fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1 &
  set -- "$@" $!
done

failed=""
for name in $names; do
  status=passed
  wait "$1" || { status=FAILED; failed="$failed $name"; }
  shift
  log="build/fuzz/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  # cov: the edges reached, of all those instrumented in the harness's executable.
  counters=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n 1)
  coverage=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 | sed 's/.*\(cov: \)/\1/')
  echo "fuzz: $name $status: ${runs:-?} executions in ${seconds}s;" \
    "${coverage:-no coverage line}; ${counters:-?} edges instrumented"
done
if [ -n "$failed" ]; then
  for name in $failed; do
    echo "---- $name (build/fuzz/$name.log, inputs in build/fuzz/findings/$name/)"
    tail -n 40 "build/fuzz/$name.log"
  done
  exit 1
fi
echo "fuzz: no findings"
