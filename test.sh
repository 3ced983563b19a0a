#!/usr/bin/env bash
# Installs what is missing, builds and runs every test twice: an optimised build, then a build
# with AddressSanitizer + UndefinedBehaviorSanitizer (clang, with the fuzz targets run briefly).
# Compiler warnings are errors in both builds. Then the web stage: the core and its tests built as
# WebAssembly (OpenSSL's libcrypto cross-built once into a cache outside the tree) and run under
# node, the page built into build/web/ and, when present, the browser test over it.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh || exit 1

JOBS=$(nproc 2>/dev/null || echo 2)
export TZ=${TZ:-Europe/Kyiv}
# compiler cache entries keyed by paths relative to the tree, so a fresh clone reuses them
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
status=0

echo "=== optimised build ==="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEB_WERROR=ON >/dev/null || exit 1
cmake --build build/release -j"$JOBS" || exit 1
(cd build/release && ctest --output-on-failure -j"$JOBS" --timeout 600) || status=1

echo "=== sanitizer build (ASan + UBSan, fuzz targets) ==="
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZEB_SANITIZE=ON -DZEB_FUZZ=ON -DZEB_BUILD_BENCH=OFF -DZEB_WERROR=ON >/dev/null || exit 1
cmake --build build/asan -j"$JOBS" || exit 1
(cd build/asan && ctest --output-on-failure -j"$JOBS" --timeout 900) || status=1

echo "=== web stage (the core as WebAssembly under node, the page) ==="
web_start=$SECONDS
if ./scripts/install-deps.sh --web && ZEB_JOBS=$JOBS ./scripts/build-web.sh --tests; then
  (cd build/wasm && ctest --output-on-failure -j"$JOBS" --timeout 900) || status=1
  if [ -f tests/web/run-browser-tests.sh ]; then
    bash tests/web/run-browser-tests.sh build/web || status=1
  fi
else
  status=1
fi
echo "web stage: $((SECONDS - web_start)) s"

exit $status
