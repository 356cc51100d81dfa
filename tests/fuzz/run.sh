#!/usr/bin/env bash
# Runs one fuzz target for a while from its seeds: run.sh TARGET SEEDS SECONDS. The corpus it grows is
# kept in a folder of its own beside the seeds, so the seeds stay as the build made them.
set -euo pipefail
target=$1 seeds=$2 seconds=${3:-10}
corpus="$seeds.corpus"
mkdir -p "$corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -artifact_prefix="$corpus/../$(basename "$target")-" "$corpus" "$seeds"
