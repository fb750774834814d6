#!/bin/sh
# check_decode_loops.sh SEEDER FUZZER WORK_DIR ASSETS_DIR
# The decode loops (`Run<...>`, and `RunFull<...>` for a full code table, in
# codec/PwGIFDecode.cpp) have two instances each, one that reports progress and one that
# does not; all must be reached by the fuzz target, or one of them is never fuzzed. Replays
# a fresh seed corpus once and reads libFuzzer's coverage of every instance: each must have
# covered edges, and there must be four of them.
set -e
seeder=$1 fuzzer=$2 work=$3 assets=$4
rm -rf "$work"
mkdir -p "$work/corpus"
"$seeder" "$work/corpus" "$assets" >/dev/null
cd "$work"
"$fuzzer" corpus -runs=0 -print_coverage=1 >coverage.log 2>&1
grep -E '^(UN)?COVERED_FUNC: .*::Run(Full)?<.*PwGIFDecode\.cpp' coverage.log | grep -v "'lambda'" |
    sed -E 's/ (unsigned int|void|bool) .*::(Run(Full)?<[a-z]+).*$/ \2>/' >loops.txt || true
cat loops.txt
instances=$(wc -l <loops.txt)
if [ "$instances" -ne 4 ]; then
    echo "expected the four instances of the decode loops, found $instances" >&2
    exit 1
fi
if grep -q '^UNCOVERED_FUNC' loops.txt; then
    echo "an instance of the decode loop is never reached by the fuzz target" >&2
    exit 1
fi
