#!/usr/bin/env bash
# Assembles the page (scripts/build-web.sh calls it): web/assemble.sh MODULE_JS OUTPUT_FOLDER
# See assemble.js.
set -euo pipefail
exec node "$(dirname "$0")/assemble.js" "$@"
