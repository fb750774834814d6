# shellcheck shell=bash
# Sourced by run.sh and tools/screenshot.sh: the program they start, built by the win32
# preset, and the folder where Pinewhisk keeps its own Wine prefixes between runs.
#   PW_RUN_TARGET  the win32 preset's CMake target to build (default pinewhisk)
#   PW_RUN_EXE     the program to start, relative to the repository or absolute
#                  (default build/win32/app/pinewhisk.exe)
# Bash; the caller has `set -eu -o pipefail`.

pw_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PW_DATA=${XDG_DATA_HOME:-${HOME:?}/.local/share}/pinewhisk

# pw_build_program NAME: installs what is missing, builds the program and the exit-status
# runner, and sets PW_PROGRAM (the .exe) and PW_RUN_WINE (the command that runs a program
# under Wine with its status as Windows gives it: see cmake/wine-run.sh). Exits with 1, saying
# so as NAME, when that fails.
pw_build_program() {
    local name=$1 target=${PW_RUN_TARGET:-pinewhisk}
    PW_PROGRAM=${PW_RUN_EXE:-build/win32/app/pinewhisk.exe}
    case "$PW_PROGRAM" in
    /*) ;;
    *) PW_PROGRAM=$pw_root/$PW_PROGRAM ;;
    esac
    if ! bash "$pw_root/cmake/install-packages.sh"; then
        echo "$name: could not install the packages this project needs" >&2
        exit 1
    fi
    echo "== building $target (win32)"
    if ! (cd "$pw_root" && cmake --preset win32 &&
        cmake --build --preset win32 --target "$target" pw_exit_status); then
        echo "$name: the build of $target failed" >&2
        exit 1
    fi
    if [ ! -f "$PW_PROGRAM" ]; then
        echo "$name: the build of $target made no $PW_PROGRAM" >&2
        exit 1
    fi
    PW_RUN_WINE=("$pw_root/cmake/wine-run.sh" "--exit-status=$pw_root/build/win32/pw_exit_status.exe")
}
