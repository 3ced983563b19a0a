#!/usr/bin/env bash
# The browser test of the page: tests/web/run-browser-tests.sh BUILD_WEB_DIR
# Installs the pinned test packages from package-lock.json (npm ci) when they are missing or stale,
# then drives the system's Chromium over the page in BUILD_WEB_DIR. The outputs are read back by the
# native command-line program: $ZEB_CLI, by default build/release/zebkeyconverter-cli.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
web="${1:?usage: run-browser-tests.sh BUILD_WEB_DIR}"
web="$(cd "$web" && pwd)"
cli="${ZEB_CLI:-$root/build/release/zebkeyconverter-cli}"
for need in "$web/index.html" "$web/zebkeyconverter-worker.js" "$cli" /usr/bin/chromium; do
  [ -e "$need" ] || { echo "run-browser-tests.sh: $need is missing" >&2; exit 1; }
done
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "run-browser-tests.sh: $tool is missing" >&2; exit 1; }
done
cd "$here"
if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null \
   && ! { [ -f node_modules/.package-lock.json ] && node -e '
        const a = require("./package-lock.json").packages, b = require("./node_modules/.package-lock.json").packages;
        for (const k of Object.keys(a)) if (k && (!b[k] || b[k].version !== a[k].version)) process.exit(1);' ; }; then
  npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
fi
# the expected outcomes hold for the fixtures' validity periods in the zone of the test suite
export TZ="${TZ:-Europe/Kyiv}"
exec node "$here/browser-test.js" "$web" "$cli" "$root/tests/data/keys"
