#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when something is missing.
#   scripts/install-deps.sh         what the native builds need
#   scripts/install-deps.sh --web   also what the page needs: Emscripten (with Debian's acorn for
#                                   its JavaScript tools), node, the sources of libcrypto's build
#                                   (dpkg-source) and, for the browser test, Chromium and Python's
#                                   cryptography
set -euo pipefail

WEB_PACKAGES=(
  emscripten node-acorn nodejs
  chromium python3-cryptography
)

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev openssl
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-translations-l10n
  dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libengine-gost-openssl
  dosfstools exfatprogs exfat-fuse  # a case-insensitive file system for the file tests (as root)
  python3-cryptography ca-certificates
)

case "${1:-}" in
  "") ;;
  --web) PACKAGES+=("${WEB_PACKAGES[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--web]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
