#!/usr/bin/env bash
# Builds the core as WebAssembly and the page.
#   scripts/build-web.sh           the page into build/web/ (the module and the files of web/)
#   scripts/build-web.sh --tests   also the core's tests as WebAssembly (run: ctest in build/wasm)
#
# Steps: OpenSSL's libcrypto for wasm32 (scripts/build-openssl-wasm.sh, built once into a cache
# outside the tree), the CMake tree build/wasm (emcmake, no window), the page's module zebweb
# (src/app/web/), then the page: build/web/ gets the files of web/ and the module zebweb.js (the
# wasm is inside it). When web/assemble.sh exists, it assembles the page instead:
#   web/assemble.sh MODULE_JS OUTPUT_FOLDER
#
#   ZEB_JOBS   parallel jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

with_tests=OFF
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=ON ;;
    *) echo "usage: scripts/build-web.sh [--tests]" >&2; exit 2 ;;
  esac
done

# Emscripten's JavaScript tools need Debian's node modules (acorn), which node does not search.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
JOBS=${ZEB_JOBS:-$(nproc 2>/dev/null || echo 2)}
export ZEB_JOBS=$JOBS

for tool in emcmake emcc node; do
  command -v "$tool" >/dev/null || { echo "build-web: $tool is missing (scripts/install-deps.sh --web installs it)" >&2; exit 1; }
done

OPENSSL_PREFIX=$(scripts/build-openssl-wasm.sh | tail -n1)
[ -f "$OPENSSL_PREFIX/.complete" ] || { echo "build-web: no OpenSSL for wasm32" >&2; exit 1; }

echo "build-web: the core as WebAssembly (build/wasm)" >&2
emcmake cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEB_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" \
  -DOPENSSL_ROOT_DIR="$OPENSSL_PREFIX" -DZEB_BUILD_TESTS=$with_tests -DZEB_BUILD_BENCH=ON >/dev/null
if [ "$with_tests" = ON ]; then
  cmake --build build/wasm -j"$JOBS"
else
  targets=(zebconvert)
  if cmake --build build/wasm --target help | grep -q '^zebweb:'; then targets+=(zebweb); fi
  cmake --build build/wasm -j"$JOBS" --target "${targets[@]}"
fi

# The page
rm -rf build/web
mkdir -p build/web
MODULE=build/wasm/zebweb.js
if [ -f "$MODULE" ]; then
  if [ -x web/assemble.sh ]; then
    web/assemble.sh "$ROOT/$MODULE" "$ROOT/build/web"
  else
    if [ -d web ]; then cp -R web/. build/web/; fi
    cp "$MODULE" build/web/
  fi
  echo "build-web: the page is in build/web/ ($(du -sb build/web | cut -f1) bytes)" >&2
else
  echo "build-web: no page module yet (src/app/web/ has no binding); build/web/ is empty" >&2
fi
