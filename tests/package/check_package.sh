#!/usr/bin/env bash
# Usage: check_package.sh BUILD_DIR VERSION
# Builds the package with CPack into a temporary folder, checks its control data and contents, unpacks
# it with dpkg-deb -x under a temporary root, makes that read-only and runs the programs there for two
# users, each with their own home folders: each gets a registry of their own and the package's folder
# stays as it was.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
root="$work/root"
cleanup() {
  [ -n "${gui:-}" ] && kill "$gui" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Ended by ctest's timeout or by hand, the cleanup still runs.
trap 'exit 1' INT TERM HUP

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/halvorn_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = halvorn ] || fail "package name is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), project version $version"
depends=$(field Depends)
for p in libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libqt6svg6 qt6-qpa-plugins \
  qt6-gtk-platformtheme libsodium23 libpq5 libsqlite3-0; do
  case ", $depends," in *", $p "* | *", $p,"*) ;; *) fail "Depends lacks $p: $depends" ;; esac
done

dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\.\//, "", p); print p ($7 == "->" ? " -> " $8 : "") }' | sed 's|/$||' |
  grep -v '^$' | sort > "$work/contents"
cat > "$work/expected" <<'LIST'
usr
usr/bin
usr/bin/halvorn -> ../lib/halvorn/Halvorn
usr/bin/halvorn-admin -> ../lib/halvorn/halvorn-admin
usr/lib
usr/lib/halvorn
usr/lib/halvorn/Halvorn
usr/lib/halvorn/halvorn-admin
usr/share
usr/share/applications
usr/share/applications/halvorn.desktop
usr/share/doc
usr/share/doc/halvorn
usr/share/doc/halvorn/changelog.gz
usr/share/doc/halvorn/copyright
usr/share/icons
usr/share/icons/hicolor
usr/share/icons/hicolor/scalable
usr/share/icons/hicolor/scalable/apps
usr/share/icons/hicolor/scalable/apps/halvorn.svg
usr/share/man
usr/share/man/man1
usr/share/man/man1/halvorn-admin.1.gz
usr/share/man/man1/halvorn.1.gz
usr/share/mime
usr/share/mime/packages
usr/share/mime/packages/halvorn.xml
LIST
diff -u "$work/expected" "$work/contents" || fail "the package holds other files than the program's"

# Debian's own checks find no error (warnings and notes are shown, not failed on).
if ! lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1; then
  fail "lintian finds errors: $(grep -v 'root privileges' "$work/lintian.log")"
fi

dpkg-deb -x "$deb" "$root"
doc="$root/usr/share/doc/halvorn"
grep -qxF "Copyright 2026 The Halvorn developers" "$doc/copyright" || fail "copyright names no owner"
grep -qxF "All rights reserved." "$doc/copyright" || fail "copyright does not reserve the rights"
[ "$(zcat "$doc/changelog.gz" | head -n 1 | cut -d' ' -f1-2)" = "halvorn ($version)" ] ||
  fail "the changelog's last entry is not for $version: $(zcat "$doc/changelog.gz" | head -n 1)"
# Each manual page reads without a warning and tells the program's own options.
for page in halvorn halvorn-admin; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 > "$work/$page.txt")
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
  grep -q -- '--version' "$work/$page.txt" || fail "man $page does not tell --version"
done
grep -q '^ *copy SOURCE TARGET' "$work/halvorn-admin.txt" || fail "man halvorn-admin does not tell copy"

entry="$root/usr/share/applications/halvorn.desktop"
grep -qxF 'Exec="/usr/lib/halvorn/Halvorn" %f' "$entry" || fail "menu entry's Exec: $(grep ^Exec= "$entry")"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
# The entry claims the project files the program writes, and no other SQLite or Access file.
grep -qxF 'MimeType=application/x-halvorn-project;' "$entry" || fail "menu entry's $(grep ^MimeType= "$entry")"
mime="$work/mime/share"
mkdir -p "$mime/mime/packages"
cp "$root/usr/share/mime/packages/halvorn.xml" "$mime/mime/packages/"
update-mime-database "$mime/mime" || fail "update-mime-database rejects the project type"
sqlite3 "$work/Made.mdb" 'create table t (x)'
printf '\0\1\0\0Standard Jet DB\0' > "$work/Access.mdb"
sqlite3 "$work/Other.sqlite3" 'create table t (x)'
for pair in Made.mdb=application/x-halvorn-project Access.mdb=application/vnd.ms-access \
  Other.sqlite3=application/vnd.sqlite3; do
  type=$(XDG_DATA_HOME="$mime" XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$work/${pair%%=*}" |
    sed -n 's/^ *standard::content-type: //p')
  [ "$type" = "${pair#*=}" ] || fail "${pair%%=*} is taken for $type, not ${pair#*=}"
done
chmod -R a-w "$root/usr"
touch "$work/before"

# Two accounts: their own home, configuration, data and cache folders.
as_user() {
  local u="$work/$1"
  shift
  HOME="$u" XDG_CONFIG_HOME="$u/config" XDG_DATA_HOME="$u/data" XDG_CACHE_HOME="$u/cache" "$@"
}
for u in anna ben; do mkdir -p "$work/$u/projects"; done

[ "$(as_user anna "$root/usr/bin/halvorn" --version)" = "Halvorn $version" ] || fail "halvorn --version"
[ "$(as_user anna "$root/usr/bin/halvorn-admin" --version)" = "halvorn-admin $version" ] ||
  fail "halvorn-admin --version"

# Anna creates and registers a project with the tool.
printf 'pw\n' | as_user anna "$root/usr/bin/halvorn-admin" init "$work/anna/projects/Widget.mdb" > /dev/null ||
  fail "halvorn-admin init"
out=$(as_user anna "$root/usr/bin/halvorn-admin" register Widget "$work/anna/projects/Widget.mdb") ||
  fail "halvorn-admin register"
[ "$out" = "Registered WIDGET in $work/anna/config/halvorn/Halvorn.ini." ] || fail "register said: $out"

# Ben opens a project file of his with the program, which registers it and waits at its login.
printf 'pw\n' | as_user ben "$root/usr/bin/halvorn-admin" init "$work/ben/projects/Gadget.mdb" > /dev/null
# Started as a command of its own, not through as_user, so that $! is no subshell but timeout, which
# passes a kill on to the program; and timeout ends it even if this script is killed outright.
HOME="$work/ben" XDG_CONFIG_HOME="$work/ben/config" XDG_DATA_HOME="$work/ben/data" XDG_CACHE_HOME="$work/ben/cache" \
  timeout -k 5 120 "$root/usr/bin/halvorn" "$work/ben/projects/Gadget.mdb" > "$work/gui.log" 2>&1 &
gui=$!
registry="$work/ben/config/halvorn/Halvorn.ini"
for _ in $(seq 1 100); do
  grep -qx '\[GADGET\]' "$registry" 2> /dev/null && break
  kill -0 "$gui" 2> /dev/null || break
  sleep 0.2
done
if kill -0 "$gui" 2> /dev/null; then
  kill "$gui"
  wait "$gui" 2> /dev/null || true
else
  fail "the program ended instead of waiting at the login: $(cat "$work/gui.log")"
fi
gui=
grep -qxF "PROJECTFILENAME=$work/ben/projects/Gadget.mdb" "$registry" 2> /dev/null ||
  fail "Ben's registry does not name Gadget.mdb"

# Each has a registry of their own, and nothing was written into the package's folders.
grep -q GADGET "$work/anna/config/halvorn/Halvorn.ini" && fail "Anna's registry lists Ben's project"
grep -q WIDGET "$registry" && fail "Ben's registry lists Anna's project"
changed=$(find "$root" -newer "$work/before")
[ -z "$changed" ] || fail "written into the package's folders: $changed"

# Nothing this test started runs on.
left=$(pgrep -u "$(id -u)" -f "$root/usr/" || true)
[ -z "$left" ] || fail "still running: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "package ok: $(basename "$deb")"
