#!/bin/sh
# run_fuzz.sh SEEDER FUZZER CORPUS_DIR ASSETS_DIR SECONDS
# Makes a fresh corpus from the seeds and fuzzes for SECONDS; any crash, leak, hang
# (10 s per input) or out-of-memory fails with libFuzzer's non-zero exit. Inputs stay
# within 64 KiB: the skins fit, and the seed corpus's largest GIF (the 600 KiB preview)
# would otherwise make every mutation of it that large and the fuzzer ten times slower.
set -e
seeder=$1 fuzzer=$2 corpus=$3 assets=$4 seconds=$5
rm -rf "$corpus"
mkdir -p "$corpus"
"$seeder" "$corpus" "$assets"
cd "$(dirname "$corpus")"
exec "$fuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -max_len=65536 -print_final_stats=1
