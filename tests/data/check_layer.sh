#!/usr/bin/env bash
# The data library's include check: clean on the real sources, and refusing a planted widget header,
# one of our window headers, a Gui header named with its module, and an include that runs back up the
# layers (an engine including a dataset, query or project header; a dataset including a project one).
#   check_layer.sh SOURCE_ROOT FORBIDDEN_DIRS   (FORBIDDEN_DIRS separated by "|")
set -euo pipefail
root="$1"
forbidden="$2"
script="$root/cmake/CheckDataLayer.cmake"

cmake -DSOURCE_DIR="$root/data" -DFORBIDDEN_HEADER_DIRS="$forbidden" -P "$script"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
plant() { # FOLDER HEADER
  rm -rf "$work/data"
  mkdir -p "$work/data/$1"
  printf '#include <QString>\n  #  include %s\n' "$2" >"$work/data/$1/Planted.cpp"
}
for planted in ':<QLineEdit>' ':"ui/MessageDlg.h"' ':<QtGui/QColor>' 'engine:"data/dataset/Dataset.h"' \
  'engine/sqlite:"data/query/cls_QueryDef.h"' 'engine/postgres:"data/project/dm_Halvorn.h"' \
  'dataset:"data/project/DefectHistory.h"'; do
  folder="${planted%%:*}"
  header="${planted#*:}"
  plant "$folder" "$header"
  if out="$(cmake -DSOURCE_DIR="$work/data" -DFORBIDDEN_HEADER_DIRS="$forbidden" -P "$script" 2>&1)"; then
    echo "a data source including $header passed the check" >&2
    exit 1
  fi
  bare="${header//[<>\"]/}"
  if ! grep -qF "${folder:+$folder/}Planted.cpp: $bare" <<<"$out"; then
    echo "the refusal of $header does not name it:" >&2
    echo "$out" >&2
    exit 1
  fi
done
# The allowed direction passes: a project source may include an engine, a dataset and a query header.
plant project '"data/engine/SqlEngine.h"'
printf '#include "data/dataset/Dataset.h"\n#include "data/query/cls_QueryDef.h"\n' >>"$work/data/project/Planted.cpp"
cmake -DSOURCE_DIR="$work/data" -DFORBIDDEN_HEADER_DIRS="$forbidden" -P "$script"
echo "data library include check: ok"
