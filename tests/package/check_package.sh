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
usr/share/icons
usr/share/icons/hicolor
usr/share/icons/hicolor/scalable
usr/share/icons/hicolor/scalable/apps
usr/share/icons/hicolor/scalable/apps/halvorn.svg
LIST
diff -u "$work/expected" "$work/contents" || fail "the package holds other files than the program's"

dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/halvorn.desktop"
grep -qxF 'Exec="/usr/lib/halvorn/Halvorn" %f' "$entry" || fail "menu entry's Exec: $(grep ^Exec= "$entry")"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
fi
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
