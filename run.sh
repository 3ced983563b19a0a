#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   ./run.sh          opens the window
#   ./run.sh demo     converts the bundled sample key folder with the command-line companion
#   ./run.sh cli ...  runs zebkeyconverter-cli with the given arguments
#   ./run.sh package  builds the Debian package build/release/zebkeyconverter_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$JOBS" --target all >/dev/null

BIN=build/release
case "${1:-}" in
  demo)
    if [ -x scripts/demo.sh ]; then exec scripts/demo.sh "$BIN"; fi
    echo "demo is not available yet" >&2; exit 1 ;;
  cli)
    shift; exec "$BIN/zebkeyconverter-cli" "$@" ;;
  package)
    (cd "$BIN" && rm -f zebkeyconverter_*.deb && cpack -G DEB >/dev/null)
    ls "$BIN"/zebkeyconverter_*.deb ;;
  *)
    if [ -x "$BIN/zebkeyconverter" ]; then exec "$BIN/zebkeyconverter" "$@"; fi
    echo "Built: $(ls "$BIN" | tr '\n' ' ')"; ;;
esac
