#!/usr/bin/env bash
# The data library's include check: clean on the real sources, and refusing a planted widget header,
# one of our window headers and a Gui header named with its module.
#   check_layer.sh SOURCE_ROOT FORBIDDEN_DIRS   (FORBIDDEN_DIRS separated by "|")
set -euo pipefail
root="$1"
forbidden="$2"
script="$root/cmake/CheckDataLayer.cmake"

cmake -DSOURCE_DIR="$root/data" -DFORBIDDEN_HEADER_DIRS="$forbidden" -P "$script"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for header in '<QLineEdit>' '"ui/MessageDlg.h"' '<QtGui/QColor>'; do
  rm -rf "$work/data"
  mkdir -p "$work/data"
  printf '#include <QString>\n  #  include %s\n' "$header" >"$work/data/Planted.cpp"
  if out="$(cmake -DSOURCE_DIR="$work/data" -DFORBIDDEN_HEADER_DIRS="$forbidden" -P "$script" 2>&1)"; then
    echo "a data source including $header passed the check" >&2
    exit 1
  fi
  bare="${header//[<>\"]/}"
  if ! grep -qF "Planted.cpp: $bare" <<<"$out"; then
    echo "the refusal of $header does not name it:" >&2
    echo "$out" >&2
    exit 1
  fi
done
echo "data library include check: ok"
