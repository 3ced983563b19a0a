#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   ./run.sh          opens the window
#   ./run.sh demo     converts the bundled sample key folder with the command-line companion
#   ./run.sh cli ...  runs zebkeyconverter-cli with the given arguments
#   ./run.sh package  builds the Debian package build/release/zebkeyconverter_VERSION_ARCH.deb
#   ./run.sh web-build  builds the page (the core as WebAssembly) into build/web/
#   ./run.sh web        builds the page and serves build/web/ on 127.0.0.1 (port ZEB_WEB_PORT,
#                       default 8000; 0 takes a free one) until interrupted; prints the address
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  web-build|web)
    ./scripts/install-deps.sh --web
    ./scripts/build-web.sh
    [ -f build/web/index.html ] || { echo "the page is not available yet (build/web/ has no index.html)" >&2; exit 1; }
    if [ "$1" = web-build ]; then
      echo "build/web/"
      exit 0
    fi
    # only this machine can reach it; the page itself fetches nothing
    exec python3 - "${ZEB_WEB_PORT:-8000}" build/web <<'PY'
import functools, http.server, sys
port, folder = int(sys.argv[1]), sys.argv[2]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
    print(f"http://127.0.0.1:{server.server_address[1]}/  (serving {folder}; Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
PY
    ;;
esac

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
