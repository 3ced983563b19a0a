#!/usr/bin/env bash
# run_fuzzer.sh FUZZER WORKDIR CORPUS SECONDS: replays the seed corpus, then fuzzes for SECONDS
# with new inputs written to WORKDIR (the seed corpus in the source tree is never modified).
set -euo pipefail
fuzzer=$1; work=$2; corpus=$3; seconds=$4
rm -rf "$work"; mkdir -p "$work"
args=("$work")
[ -d "$corpus" ] && args+=("$corpus")
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}"
