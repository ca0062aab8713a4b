#!/usr/bin/env bash
# Usage: check_install.sh BUILD_DIR
# Installs the build into a temporary DESTDIR under a prefix with a blank in it (the menu entry must
# quote the program's path) and checks the tree.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/dest"
prefix="/opt/Halvorn Test"

DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" > "$work/install.log"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

root="$stage$prefix"
program="$root/lib/halvorn/Halvorn"
[ -f "$program" ] && [ -x "$program" ] || fail "program missing or not executable: $program"
# The tool writes the registry of the program beside it, so it must land in the same folder.
[ -x "$root/lib/halvorn/halvorn-admin" ] || fail "halvorn-admin missing beside the program"

for pair in "halvorn:$program" "halvorn-admin:$root/lib/halvorn/halvorn-admin"; do
  name=${pair%%:*}
  target=${pair#*:}
  link="$root/bin/$name"
  if [ -L "$link" ]; then
    [ "$(readlink -f "$link")" = "$(readlink -f "$target")" ] || fail "bin/$name points at $(readlink "$link")"
    case "$(readlink "$link")" in /*) fail "bin/$name is an absolute link, which DESTDIR breaks" ;; esac
  else
    fail "bin/$name is not a symbolic link"
  fi
done

entry="$root/share/applications/halvorn.desktop"
if [ -f "$entry" ]; then
  [ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "desktop entry does not start with its group header"
  expect() { grep -qxF -- "$1" "$entry" || fail "desktop entry lacks the line: $1"; }
  expect "Type=Application"
  expect "Name=Halvorn"
  expect "Icon=halvorn"
  expect "Terminal=false"
  # %f: a project file opened from the file manager goes straight to its login.
  expect "Exec=\"$prefix/lib/halvorn/Halvorn\" %f"
  grep -q '^Categories=\(.*;\)\?Development;\(.*;\)\?ProjectManagement;' "$entry" ||
    fail "Categories must list Development and ProjectManagement, each ended by ;"
  grep -qF "$stage" "$entry" && fail "desktop entry names the staging folder"
  while IFS= read -r line; do
    case "$line" in ""|"#"*|"[Desktop Entry]") ;; [A-Za-z0-9-]*=*) ;; *) fail "malformed line: $line" ;; esac
  done < "$entry"
  if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
  fi
else
  fail "desktop entry missing: $entry"
fi

icon="$root/share/icons/hicolor/scalable/apps/halvorn.svg"
if [ -s "$icon" ]; then
  grep -q '<svg[^>]*viewBox="0 0 128 128"' "$icon" || fail "icon is not a square SVG"
else
  fail "icon missing: $icon"
fi

for file in share/man/man1/halvorn.1.gz share/man/man1/halvorn-admin.1.gz share/doc/halvorn/copyright \
  share/doc/halvorn/changelog.gz share/mime/packages/halvorn.xml; do
  [ -s "$root/$file" ] || fail "missing: $file"
done
grep -qxF "MimeType=application/x-halvorn-project;" "$entry" || fail "menu entry does not claim the project type"

if [ "$failures" -ne 0 ]; then
  echo "--- installed tree:"
  (cd "$stage" && find . | sort)
  exit 1
fi
echo "install layout ok"
