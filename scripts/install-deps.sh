#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Halvorn, only those missing.
set -euo pipefail

packages=(g++ cmake make pkgconf qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libsodium-dev libsqlite3-dev sqlite3
  libpq-dev postgresql libqt6svg6 qt6-charts-dev libqt6opengl6-dev qt6-svg-dev poppler-utils qt6-gtk-platformtheme
  fonts-symbola dpkg-dev file git lintian desktop-file-utils libglib2.0-bin shared-mime-info
  openssl)
if [ "${HALVORN_EXTRA_PACKAGES:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${HALVORN_EXTRA_PACKAGES})
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o DPkg::Lock::Timeout=120 --no-install-recommends)
$sudo apt-get -q -o DPkg::Lock::Timeout=120 update
$sudo apt-get install "${apt_opts[@]}" "${missing[@]}"
