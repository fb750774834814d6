#!/bin/sh
# check_decode_loops.sh SEEDER FUZZER WORK_DIR ASSETS_DIR
# The decode loop has two instances, one that reports progress and one that does not; both
# must be reached by the fuzz target, or one of them is never fuzzed. Replays a fresh seed
# corpus once and reads libFuzzer's coverage of every instance of the loop (`Run<...>` in
# codec/PwGIFDecode.cpp): each must have covered edges, and there must be two of them.
set -e
seeder=$1 fuzzer=$2 work=$3 assets=$4
rm -rf "$work"
mkdir -p "$work/corpus"
"$seeder" "$work/corpus" "$assets" >/dev/null
cd "$work"
"$fuzzer" corpus -runs=0 -print_coverage=1 >coverage.log 2>&1
grep -E '^(UN)?COVERED_FUNC: .*::Run<.*PwGIFDecode\.cpp' coverage.log |
    sed -E 's/ (unsigned int|void|bool) .*::(Run<[a-z]+).*$/ \2>/' >loops.txt || true
cat loops.txt
instances=$(wc -l <loops.txt)
if [ "$instances" -ne 2 ]; then
    echo "expected the two instances of the decode loop, found $instances" >&2
    exit 1
fi
if grep -q '^UNCOVERED_FUNC' loops.txt; then
    echo "an instance of the decode loop is never reached by the fuzz target" >&2
    exit 1
fi
