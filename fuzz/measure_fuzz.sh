#!/bin/sh
# measure_fuzz.sh FUZZER SEEDER ASSETS_DIR SECONDS [RUNS [WORK_DIR]] [-- FUZZER_FLAGS...]
# Fuzzes a fresh seed corpus for SECONDS (or until RUNS inputs, when RUNS is not 0) with
# the flags of run_fuzz.sh (FLAGS after -- come later and win), then prints the speed and
# what the run covered: the median of the inputs per second over 10-second windows,
# libFuzzer's own average, and the final cov: (edges) and ft: (features) figures. The
# log and the corpus stay in WORK_DIR. Figures of two builds of different code count
# different edges; to compare what two runs reached, replay both corpora through one
# build: FUZZER -runs=0 WORK_DIR/corpus prints its INITED cov: and ft:.
set -e
if [ $# -lt 4 ]; then
    echo "usage: $0 FUZZER SEEDER ASSETS_DIR SECONDS [RUNS [WORK_DIR]] [-- FLAGS...]" >&2
    exit 2
fi
fuzzer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
seeder=$2 assets=$3 seconds=$4
shift 4
runs=0
work=
if [ $# -gt 0 ] && [ "$1" != "--" ]; then runs=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then work=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
[ -n "$work" ] || work=$(mktemp -d)

rm -rf "$work/corpus"
mkdir -p "$work/corpus"
"$seeder" "$work/corpus" "$assets" >/dev/null
limit=-max_total_time=$seconds
[ "$runs" = 0 ] || limit="$limit -runs=$runs"
cd "$work"
# Every status line gets the wall-clock time it arrived at, for the windowed rates.
# shellcheck disable=SC2086
"$fuzzer" corpus $limit -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len=65536 -print_final_stats=1 "$@" 2>&1 |
    perl -MTime::HiRes=time -ne 'printf "%.3f %s", time, $_' >fuzz.log || true

perl -e '
    my (@t, @n, $cov, $ft, $corp, $avg, $total);
    while (<>) {
        if (/^(\S+) #(\d+)\s.*?cov: (\d+) ft: (\d+) corp: (\S+)/) {
            push @t, $1; push @n, $2; ($cov, $ft, $corp) = ($3, $4, $5);
        }
        $avg = $1 if /stat::average_exec_per_sec:\s*(\d+)/;
        $total = $1 if /stat::number_of_executed_units:\s*(\d+)/;
    }
    die "no status lines in the log\n" unless @t;
    my @rates;
    my ($t0, $n0) = ($t[0], $n[0]);
    for my $i (1 .. $#t) {
        next if $t[$i] - $t0 < 10;
        push @rates, ($n[$i] - $n0) / ($t[$i] - $t0);
        ($t0, $n0) = ($t[$i], $n[$i]);
    }
    @rates = sort { $a <=> $b } @rates;
    my $median = @rates ? $rates[int(@rates / 2)] : 0;
    printf "inputs: %s in %.0f s\n", $total // $n[-1], $t[-1] - $t[0];
    printf "exec/s: median %.0f over %d windows of 10 s or more, libFuzzer average %s\n",
        $median, scalar @rates, $avg // "?";
    printf "coverage: cov: %s ft: %s corp: %s\n", $cov, $ft, $corp;
' "$work/fuzz.log"
echo "log: $work/fuzz.log"
