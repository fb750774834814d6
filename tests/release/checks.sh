# shellcheck shell=bash
# Sourced by the release checks with their arguments, DIST_DIR WORK_DIR: sets root (the
# source tree), dist and work (absolute; work emptied first), and reports each check as one
# line, "ok   WHAT" or "FAIL WHAT", which test.sh counts.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)

failures=0
checks=0
pass() { checks=$((checks + 1)); echo "ok   $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL $*"; }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
