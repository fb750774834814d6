#!/usr/bin/env bash
# Makes the release again from a copy of the sources in another folder and compares every file
# of the two dist/ folders byte for byte.
# usage: reproduce.sh DIST_DIR WORK_DIR   (DIST_DIR: what release.sh wrote from this tree)
set -euo pipefail
. "$(dirname "$0")/checks.sh" "$@"
mkdir -p "$work/elsewhere/pinewhisk-copy"
copy=$(cd "$work/elsewhere/pinewhisk-copy" && pwd)
# The sources as they are, without what builds made; the time stamp the first release took.
(cd "$root" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | (cd "$copy" && tar xf -)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
(cd "$copy" && SOURCE_DATE_EPOCH=$epoch PW_DIST=dist ./release.sh >/dev/null)
for f in $(cd "$dist" && ls); do
    check "$f: the same bytes when made in $copy" cmp -s "$dist/$f" "$copy/dist/$f"
done
check "the two releases hold the same files" test "$(cd "$dist" && ls)" = "$(cd "$copy/dist" && ls)"
[ "$failures" -eq 0 ]
