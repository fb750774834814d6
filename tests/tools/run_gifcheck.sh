#!/bin/sh
# gifinfo against the independent parser, on ImageMagick's GIFs and the skins.
# usage: run_gifcheck.sh SOURCE_DIR WORK_DIR GIFINFO [WRAPPER...]
set -eu
src=$1 work=$2 gifinfo=$3
shift 3
sh "$src/tests/tools/make_corpus.sh" "$work/corpus" >/dev/null
set -- "$@"
wrapper="$*"
files=$(ls "$work"/corpus/*.gif "$src"/assets/*.gif 2>/dev/null || true)
if [ -n "$wrapper" ]; then
  exec python3 "$src/tests/tools/gifcheck.py" "$gifinfo" --wrapper "$wrapper" $files
fi
exec python3 "$src/tests/tools/gifcheck.py" "$gifinfo" $files
