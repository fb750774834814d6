#!/bin/sh
# wine-run.sh passes on the exit code a program chose even when Wine kills the loader. The
# wineserver sends SIGKILL to a process whose Unix side is still alive about half a second
# after its last thread ended; a preloaded library that makes the 64-bit loader's Unix exit
# take longer than that makes every plain run end as 137, as a loaded machine sometimes does.
# usage: wine_run_status.sh SOURCE_DIR WORK_DIR GIFINFO PREFIX WINE_RUN...
#   (WINE_RUN: wine-run.sh with its options and the architecture, win64)
set -eu
src=$1 work=$2 gifinfo=$3 prefix=$4
shift 4
mkdir -p "$work"
cat >"$work/slow_exit.c" <<'C'
#include <string.h>
#include <unistd.h>
/* Only Wine's 64-bit loader (wine64, wine64-preloader) lingers; the shell's tools do not. */
__attribute__((destructor)) static void slow_exit(void) {
    char exe[256] = {0};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0 && strstr(exe, "/wine64") &&
        !strstr(exe, "wineserver"))
        usleep(800000);
}
C
cc -shared -fPIC -o "$work/slow_exit.so" "$work/slow_exit.c"
fail=0

# The loader on its own: the kill replaces the program's status.
. "$src/cmake/wine-env.sh"
pw_wine_env win64 "$prefix"
status=0
LD_PRELOAD=$work/slow_exit.so "$PW_WINE_LOADER" "$gifinfo" --help >/dev/null 2>&1 || status=$?
echo "loader alone, gifinfo --help: status $status"
if [ "$status" -ne 137 ]; then
  echo "the loader was not killed: this check shows nothing on this Wine"; fail=1
fi

# Through wine-run.sh: the program's own code, whatever it is.
for want_args in "0 --help" "1 /no/such/file.gif" "2"; do
  want=${want_args%% *}
  args=
  [ "$want_args" = "$want" ] || args=${want_args#* }
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  LD_PRELOAD=$work/slow_exit.so "$@" "$prefix" "$gifinfo" $args >/dev/null 2>&1 || status=$?
  echo "wine-run.sh, gifinfo $args: status $status (the program's code: $want)"
  [ "$status" -eq "$want" ] || fail=1
done
exit $fail
