#!/usr/bin/env bash
# Usage: check_clean.sh SOURCE_DIR
# `make clean` removes the build but keeps what the program wrote beside itself under `make run`: the
# registry, the default project with its journals, and the working copies. A build without them goes
# whole.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A build tree of the usual shape, its files holding their own names.
fake_build() {
  local build=$1
  shift
  for f in CMakeCache.txt data/libhalvorn_data.a tests/tst_data app/Halvorn app/halvorn-admin "$@"; do
    mkdir -p "$(dirname "$build/$f")"
    echo "$f" > "$build/$f"
  done
}
clean() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source" clean BUILD_DIR="$1"; }

used="$work/used"
fake_build "$used" app/Halvorn.ini app/Halvorn.mdb app/Halvorn.mdb-wal app/Halvorn.mdb-shm app/Working/report.txt
clean "$used"
[ -d "$used" ] || { echo "make clean removed the registry and the projects beside the program" >&2; exit 1; }
left=$(cd "$used" && find . -mindepth 1 | sort | tr '\n' ' ')
expected="./app ./app/Halvorn.ini ./app/Halvorn.mdb ./app/Halvorn.mdb-shm ./app/Halvorn.mdb-wal ./app/Working \
./app/Working/report.txt "
[ "$left" = "$expected" ] || { echo "make clean left: $left" >&2; exit 1; }
[ "$(cat "$used/app/Halvorn.ini")" = app/Halvorn.ini ] || { echo "make clean changed the registry" >&2; exit 1; }

unused="$work/unused"
fake_build "$unused"
clean "$unused"
[ ! -e "$unused" ] || { echo "make clean left: $(cd "$unused" && find . -mindepth 1)" >&2; exit 1; }
echo "make clean: ok"
