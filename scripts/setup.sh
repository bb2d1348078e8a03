#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian
# machine (run as root). Packages already present are left alone.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-dev pkg-config
  libgtest-dev libgmock-dev
  zlib1g-dev libminizip-dev
  gdal-bin python3-gdal time bc
  libturbojpeg0-dev libjpeg-dev libpng-dev libtiff-dev libgif-dev libgdk-pixbuf-2.0-dev
  libcurl4-openssl-dev libimagequant-dev nettle-dev
  libpugixml-dev libexpat1-dev
  libgeos-dev
  libgtk-3-dev
  libx11-dev xvfb trayer xdotool adwaita-icon-theme fonts-dejavu-core
  locales gpsbabel libxml2-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A decimal-comma locale for the tests that check number texts do not follow
# the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
