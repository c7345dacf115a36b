#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then fetches the
# pinned npm assets. Safe to run again: it only acts on what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git clang lld python3 python3-fonttools
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsimdjson-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  libboost1.81-dev
  libsdl2-dev libcairo2-dev libfreetype-dev libharfbuzz-dev
  libmd4c-dev libstb-dev libwebp-dev
  libsodium-dev libsecret-1-dev dbus gnome-keyring
  xvfb xauth x11-utils imagemagick libx11-dev libxtst-dev valgrind
  curl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ships with the machine's Node.js; Debian's own npm conflicts with it.
command -v npm >/dev/null || {
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs >/dev/null
  command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
}

"$here/scripts/fetch-assets.sh"
