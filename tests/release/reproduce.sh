#!/usr/bin/env bash
# Makes the release again from a copy of the sources in another folder and compares every file
# of the two dist/ folders byte for byte.
# usage: reproduce.sh DIST_DIR WORK_DIR   (DIST_DIR: what release.sh wrote from this tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/elsewhere/pinewhisk-copy"
copy=$(cd "$work/elsewhere/pinewhisk-copy" && pwd)
# The sources as they are, without what builds made; the time stamp the first release took.
(cd "$root" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | (cd "$copy" && tar xf -)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
(cd "$copy" && SOURCE_DATE_EPOCH=$epoch PW_DIST=dist ./release.sh >/dev/null)
fail=0
for f in $(cd "$dist" && ls); do
    if cmp -s "$dist/$f" "$copy/dist/$f"; then
        echo "ok   $f: the same bytes from $copy"
    else
        echo "FAIL $f differs when made in $copy"
        fail=1
    fi
done
if [ "$(cd "$dist" && ls)" != "$(cd "$copy/dist" && ls)" ]; then
    echo "FAIL the two releases hold different files"
    fail=1
fi
exit $fail
