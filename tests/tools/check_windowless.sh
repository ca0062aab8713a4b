#!/usr/bin/env bash
# The programs without windows link no drawing library and do their work in an environment without a
# display or a Qt platform.
#   check_windowless.sh HALVORN_ADMIN HV_DRIVER
set -euo pipefail
admin="$1"
driver="$2"

for program in "$admin" "$driver"; do
  if readelf -d "$program" | grep -E 'NEEDED.*libQt6(Widgets|Gui)' >&2; then
    echo "$(basename "$program") links a drawing library" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
clean_env=(env -i "PATH=$PATH" "HOME=$work" "TMPDIR=$work")

printf 'N3w-pass\n' | "${clean_env[@]}" "$admin" --program "$work/Halvorn" init "$work/Made.mdb"
[ -s "$work/Made.mdb" ] || { echo "halvorn-admin init made no project file" >&2; exit 1; }

out="$("${clean_env[@]}" "$driver" "$work" project 1)"
grep -q '^WROTE ' <<<"$out" || { echo "hv-driver wrote no project: $out" >&2; exit 1; }
echo "windowless programs: ok"
