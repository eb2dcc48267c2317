#!/bin/sh
# docs/batch.md's many-machine recipe, through ssh: GNU parallel hands each job its share of
# a zero-separated list over ssh to this machine, where it runs in the same folder (--wd .)
# and keeps each picture's path under the output folder (--parents), so that two folders'
# IMG_0001.jpg both come out. The test starts its own sshd, bound to 127.0.0.1 on a free port
# with a host key, keys and configuration of its own in a temporary folder, and stops it
# again; it is skipped (status 77) only where no sshd can start here.
# Usage: check_parallel_ssh.sh RELIEF PICTURE
set -eu
relief=$1
picture=$2
skip() { echo "check_parallel_ssh: skipped: $*" >&2; exit 77; }
for tool in parallel ssh ssh-keygen; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "check_parallel_ssh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
sshd=$(command -v sshd 2>/dev/null || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "no sshd (Debian's openssh-server)"
work=$(mktemp -d)
daemon=""
cleanup() {
  [ -z "$daemon" ] || { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
ssh-keygen -q -t ed25519 -N '' -C relief-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C relief-test-client -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
# Run as root, sshd wants its privilege separation folder, which the system makes when it
# starts the service.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p -m 0755 /run/sshd 2>/dev/null || skip "no /run/sshd for sshd to start in"
fi

# A port nobody holds: sshd ends at once when it cannot listen on it, and then another is
# tried.
started=false
attempt=0
while [ "$attempt" -lt 20 ]; do
  attempt=$((attempt + 1))
  port=$((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000))
  cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
EOF
  cat >"$work/ssh_config" <<EOF
Host relief-remote
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
  "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
  daemon=$!
  waited=0
  while [ "$waited" -lt 50 ] && kill -0 "$daemon" 2>/dev/null; do
    if ssh -F "$work/ssh_config" relief-remote true 2>/dev/null; then
      started=true
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  $started && break
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  daemon=""
  # Anything but a port in use will not go away by trying again.
  grep -q "Address already in use" "$work/sshd.log" || break
done
$started || skip "sshd does not start here: $(tail -n 3 "$work/sshd.log" | tr '\n' ' ')"

mkdir -p "$work/photos/phone1" "$work/photos/phone2" "$work/photos/sub"
for name in phone1/IMG_0001 phone2/IMG_0001 IMG_2 "two words" sub/IMG_4; do
  cp "$picture" "$work/photos/$name.jpg"
done
"$relief" -q "$picture" "$work/single.jpg"
cd "$work"
recipe() {
  find photos -name '*.jpg' -print0 |
    parallel --will-cite --pipe --recend '\0' -N 2 --wd . --ssh "ssh -F $work/ssh_config" \
      --sshlogin 2/relief-remote \
      "$relief" -q --skip-existing --parents -0 --files-from - -o reliefs
}
recipe || { echo "check_parallel_ssh: the recipe failed" >&2; exit 1; }
failed=0
count=0
for output in $(cd reliefs && find . -type f | sed 's|^\./||' | tr ' ' '#'); do
  output=$(echo "$output" | tr '#' ' ')
  count=$((count + 1))
  [ -f "photos/${output#photos/}" ] || { echo "check_parallel_ssh: $output has no input" >&2; failed=1; }
  cmp -s "reliefs/$output" single.jpg || { echo "check_parallel_ssh: $output differs" >&2; failed=1; }
done
[ "$count" = 5 ] || { echo "check_parallel_ssh: $count outputs, not 5" >&2; failed=1; }
before=$(ls -lR --time-style=+%s.%N reliefs)
recipe || { echo "check_parallel_ssh: the second pass failed" >&2; failed=1; }
[ "$(ls -lR --time-style=+%s.%N reliefs)" = "$before" ] ||
  { echo "check_parallel_ssh: the second pass rewrote outputs" >&2; failed=1; }
exit "$failed"
