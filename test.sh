#!/usr/bin/env bash
# The one test command: sets this Debian 12 machine up (installs what is missing), then
# configures, builds and tests every preset, each one `cmake --workflow --preset X`: native
# (clang, ASan+UBSan), win32 and win64 (MinGW-w64, tests under Wine on an Xvfb display).
# Exits non-zero when anything failed.
#   PW_JOBS=N     build and test parallelism (default 2)
#   PW_PRESETS    the presets to run (default "native win32 win64")
#   PW_RELEASE_CHECK=0  leaves out the release: made with release.sh, checked as a user gets
#                       it (tests/release/check_release.sh) and made again elsewhere to compare
set -uo pipefail
cd "$(dirname "$0")" || exit 1

jobs=${PW_JOBS:-2}
read -r -a presets <<<"${PW_PRESETS:-native win32 win64}"

# The package list is shared with run.sh.
if ! bash cmake/install-packages.sh; then
    echo "test.sh: could not install the packages this project needs" >&2
    exit 1
fi

# One display for the whole run; wine-run.sh and the ctest fixture use it.
xvfb_pid=
stop_everything() {
    local prefix
    for prefix in build/win32/wineprefix build/win64/wineprefix build/win32/e2e-prefix \
        build/win64/e2e-prefix; do
        if [ -d "$prefix" ]; then
            WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null || true
        fi
    done
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
    . cmake/x-display.sh
    pw_start_xvfb # exports DISPLAY; exits when the server does not start
    xvfb_pid=$PW_XVFB_PID
    echo "== Xvfb on display $DISPLAY"
fi

summary=()
total_passed=0
total_failed=0
total_skipped=0
status=0

# junit_counts FILE: "PASSED FAILED SKIPPED" from ctest's JUnit file. ctest writes a test it
# could not run (a failed fixture, a missing program) as skipped there, but counts it as
# failed: only a skip the test asked for (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION) is one.
junit_counts() {
    python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

passed = failed = skipped = 0
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    status = case.get("status")
    skip = case.find("skipped")
    if status == "run":
        passed += 1
    elif status == "notrun" and skip is not None and skip.get("message", "").startswith("SKIP_"):
        skipped += 1
    elif status != "disabled":
        failed += 1
print(passed, failed, skipped)
PY
}

for preset in "${presets[@]}"; do
    # Where the preset's test step writes ctest's JUnit file (CMakePresets.json).
    junit=build/$preset/ctest-junit.xml
    rm -f "$junit"
    echo
    echo "== $preset: configure, build and test"
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$preset"
    rc=$?
    if [ ! -f "$junit" ]; then
        summary+=("$preset: configure or build FAILED")
        status=1
        continue
    fi
    if ! read -r passed failed skipped < <(junit_counts "$junit"); then
        summary+=("$preset: unreadable test results in $junit")
        status=1
        continue
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    counts="$passed passed, $failed failed, $skipped skipped"
    if [ "$rc" -ne 0 ] || [ "$failed" -ne 0 ]; then
        summary+=("$preset: tests FAILED ($counts)")
        status=1
    elif [ "$passed" -eq 0 ]; then
        summary+=("$preset: ran no tests")
        status=1
    else
        summary+=("$preset: ok ($counts)")
    fi
done

# The release: made, checked as a Windows user gets it, and made again from another folder.
if [ "${PW_RELEASE_CHECK:-1}" != 0 ]; then
    rel=build/test-release
    rm -rf "$rel"
    mkdir -p "$rel"
    echo
    echo "== release: make"
    if ! PW_DIST=$rel/dist PW_JOBS=$jobs ./release.sh; then
        summary+=("release: make FAILED")
        status=1
    else
        echo "== release: check"
        log=$(mktemp)
        bash tests/release/check_release.sh "$rel/dist" "$rel/check" 2>&1 | tee "$log"
        rc=${PIPESTATUS[0]}
        echo "== release: make it again elsewhere and compare"
        bash tests/release/reproduce.sh "$rel/dist" "$rel/again" 2>&1 | tee -a "$log"
        [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
        passed=$(grep -c '^ok ' "$log")
        failed=$(grep -c '^FAIL ' "$log")
        rm -f "$log"
        total_passed=$((total_passed + passed))
        total_failed=$((total_failed + failed))
        if [ "$rc" -ne 0 ] || [ "$failed" -ne 0 ]; then
            summary+=("release: checks FAILED ($passed passed, $failed failed)")
            status=1
        else
            summary+=("release: ok ($passed passed, $failed failed)")
        fi
    fi
fi

echo
echo "== summary"
printf '  %s\n' "${summary[@]}"
echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$status"
