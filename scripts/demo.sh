#!/usr/bin/env bash
# Converts the bundled sample key folder (password "Тест-pass1") with the command-line companion,
# in a temporary copy, and shows where the files went.
set -euo pipefail
BIN=${1:-build/release}
cd "$(dirname "$0")/.."
work=$(mktemp -d /tmp/zebkeyconverter-demo.XXXXXX)
cp -r samples/demo-keys/. "$work/"
echo "Sample key folder copied to $work"
ZEB_DEMO_PASSWORD='Тест-pass1' "$BIN/zebkeyconverter-cli" --zeb-password-env ZEB_DEMO_PASSWORD --pkcs12-password-env ZEB_DEMO_PASSWORD "$work" </dev/null
echo
ls -l "$work/mykeys"
