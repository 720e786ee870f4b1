#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvantis need,
# only those that are missing. Quiet and quick when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ git
  llvm-16-dev
  libmimalloc-dev zlib1g-dev liblzma-dev libturbojpeg0-dev libmpg123-dev libssl-dev
  libabsl-dev libicu-dev libsdl2-dev libepoxy-dev
  libpng-dev libcairo2-dev libpixman-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libx11-dev libxtst-dev libxfixes-dev
  clang-16 libclang-rt-16-dev
  sox lame  # tools/make-sound-fixtures
)

installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
  awk '$1 == "installed" { print $2 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root: $cmd" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
