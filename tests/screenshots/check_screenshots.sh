#!/usr/bin/env bash
# Usage: check_screenshots.sh HV_SCREENSHOTS
# Takes the pictures into a temporary folder and checks that each is a PNG with something in it.
set -euo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$1" "$out"
failures=0
for name in main-window defect-editor links-page codes-window builds-window; do
  file="$out/$name.png"
  if [ ! -s "$file" ]; then
    echo "FAIL: $name.png missing or empty"
    failures=$((failures + 1))
  elif [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "FAIL: $name.png is not a PNG"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "screenshots ok"
