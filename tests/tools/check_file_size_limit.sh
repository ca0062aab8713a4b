#!/usr/bin/env bash
# A write over the file-size limit (ulimit -f) fails like one on a full disk: the programs ignore the
# signal that would end them midway, report the error and leave no project file behind.
#   check_file_size_limit.sh HALVORN HALVORN_ADMIN HV_DRIVER
set -euo pipefail
program="$1"
admin="$2"
driver="$3"

work="$(mktemp -d)"
pid=""
# The program started below is ended also when a check fails first or the script is ended by a signal.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
# A new project file takes about 100 KB; bash counts the limit in KB.
limited() { (ulimit -f 16 && exec "$@"); }
full="database or disk is full"

check() { # NAME EXPECTED_STATUS STATUS OUTPUT
  if [ "$3" -ne "$2" ] || ! grep -q "$full" <<<"$4"; then
    echo "$1 under a file-size limit: status $3 (153 is the signal), output: $4" >&2
    exit 1
  fi
}

set +e
out="$(printf 'N3w-pass\n' | limited "$admin" --program "$work/Halvorn" init "$work/Made.mdb" 2>&1)"
status=$?
set -e
check halvorn-admin 1 "$status" "$out"
[ ! -e "$work/Made.mdb" ] || { echo "halvorn-admin left a project file behind" >&2; exit 1; }

set +e
out="$(limited "$driver" "$work" project 1 2>&1)"
status=$?
set -e
check hv-driver 1 "$status" "$out"

# The program with windows waits in its first dialog; the signal must already be ignored there.
mkdir "$work/app"
cp "$program" "$work/app/Halvorn"
QT_QPA_PLATFORM=offscreen HOME="$work" "$work/app/Halvorn" >/dev/null 2>&1 &
pid=$!
ignored=no
for _ in $(seq 100); do
  mask="$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null || true)"
  # SIGXFSZ is signal 25: bit 24 of the mask.
  if [ -n "$mask" ] && (((0x$mask >> 24) & 1)); then
    ignored=yes
    break
  fi
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
[ "$ignored" = yes ] || { echo "Halvorn does not ignore SIGXFSZ" >&2; exit 1; }
echo "file-size limit: ok"
