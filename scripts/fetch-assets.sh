#!/usr/bin/env bash
# Fetches the pinned font package and unpacks the faces the program embeds
# into assets/fonts/, each checked against its SHA-256 sum.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/assets/fonts"
cache="$here/.cache/npm"

fonts=(
  "geist-sans/Geist-Regular.ttf 5443f0c7e853354f2c8ce3a7a33678fb8b35958695267b930af961380240db9e"
  "geist-sans/Geist-Medium.ttf abc1b5e5b7df49995f096a63d41070b8134d37062a62b7042bbc43db9549fa0e"
  "geist-sans/Geist-Bold.ttf 0212c10d3134d9f55ad136b88830f193fd54073caacb3d57e6dcd60f37872159"
  "geist-sans/Geist-SemiBold.ttf 4e462ed71ed2609356fb590d8810a46e851989bae94d200f018e39009b8d2ee3"
  "geist-mono/GeistMono-Regular.ttf ac1fd6506a347d318576258de15d2969ba8ae74fc04a115bcf5190e97ed8dd6a"
  "geist-mono/GeistMono-Bold.ttf ac71271ca4a1b2893ac59b61a936e579778e90042cfc2390a77b95e396de33bf"
)
tarball_sum=71ddb5cb9e443884dd93472cd6a7233815374e09a7d2974e661fc777bc050cf2

all_present() {
  for entry in "${fonts[@]}"; do
    set -- $entry
    [ -f "$out/$(basename "$1")" ] || return 1
    echo "$2  $out/$(basename "$1")" | sha256sum --check --status || return 1
  done
}
if ! all_present; then
mkdir -p "$cache" "$out"
tgz="$cache/geist-1.3.1.tgz"
if ! echo "$tarball_sum  $tgz" | sha256sum --check --status 2>/dev/null; then
  (cd "$cache" && npm pack geist@1.3.1 --silent >/dev/null)
fi
echo "$tarball_sum  $tgz" | sha256sum --check --status || { echo "geist-1.3.1.tgz: checksum mismatch" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tar -xzf "$tgz" -C "$tmp"
for entry in "${fonts[@]}"; do
  set -- $entry
  src="$tmp/package/dist/fonts/$1"
  echo "$2  $src" | sha256sum --check --status || { echo "$1: checksum mismatch" >&2; exit 1; }
  cp "$src" "$out/"
done
fi

# --- SignalR JavaScript client, the protocol peer of the fake hub's check (tests/gobbet/js/) ---
# Pinned tarball checked against its SHA-256 (npm integrity sha512-NNYwAOYF...391zg==), then
# installed into .cache/signalr without running package scripts.
signalr_version=11.0.0
signalr_sum=7e5ea991a3178d270107aa2a8f929f5bd60dfd0a3de3a1ba7f675e758d48c4a5
signalr_dir="$here/.cache/signalr"
signalr_tgz="$cache/microsoft-signalr-$signalr_version.tgz"
if [ ! -f "$signalr_dir/node_modules/@microsoft/signalr/package.json" ] ||
   ! grep -q "\"version\": \"$signalr_version\"" "$signalr_dir/node_modules/@microsoft/signalr/package.json"; then
  mkdir -p "$cache" "$signalr_dir"
  if ! echo "$signalr_sum  $signalr_tgz" | sha256sum --check --status 2>/dev/null; then
    (cd "$cache" && npm pack "@microsoft/signalr@$signalr_version" --silent >/dev/null)
  fi
  echo "$signalr_sum  $signalr_tgz" | sha256sum --check --status ||
    { echo "microsoft-signalr-$signalr_version.tgz: checksum mismatch" >&2; exit 1; }
  npm install --prefix "$signalr_dir" --no-save --no-audit --no-fund --ignore-scripts --silent "$signalr_tgz"
fi
