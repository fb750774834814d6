# shellcheck shell=sh
# Sourced where a script runs Windows programs: how we call Wine, and a private prefix.
# POSIX sh; the caller has `set -eu`.

# pw_wine_env ARCH PREFIX: picks the loader for ARCH and a private, quiet prefix.
pw_wine_env() {
    case "$1" in
    win32) PW_WINE_LOADER=/usr/lib/wine/wine fallback=wine ;;
    win64) PW_WINE_LOADER=/usr/lib/wine/wine64 fallback=wine64 ;;
    *)
        echo "wine: unknown architecture '$1' (want win32 or win64)" >&2
        exit 2
        ;;
    esac
    # Debian keeps the real loaders in /usr/lib/wine; elsewhere take what is on the PATH.
    if [ ! -x "$PW_WINE_LOADER" ]; then
        PW_WINE_LOADER=$(command -v "$fallback" || true)
        if [ -z "$PW_WINE_LOADER" ]; then
            echo "wine: no $fallback loader (Debian: apt-get install wine wine64 wine32:i386)" >&2
            exit 2
        fi
    fi
    # A WoW64 prefix is made by the 64-bit loader; it then runs 32- and 64-bit programs.
    PW_WINE_BOOT_LOADER=/usr/lib/wine/wine64
    if [ ! -x "$PW_WINE_BOOT_LOADER" ]; then
        PW_WINE_BOOT_LOADER=$(command -v wine64 || echo "$PW_WINE_LOADER")
    fi
    PW_WINESERVER=/usr/lib/wine/wineserver
    [ -x "$PW_WINESERVER" ] || PW_WINESERVER=$(command -v wineserver || echo wineserver)

    case "$2" in
    /*) ;;
    *)
        echo "wine: the prefix must be an absolute path: $2" >&2
        exit 2
        ;;
    esac
    WINEPREFIX=$2
    # No debug chatter in test output, and no Mono/Gecko install prompts.
    WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
    # Wine links the prefix's user folders under $HOME; CI may run without one.
    if [ -z "${HOME:-}" ]; then
        HOME=$(dirname "$WINEPREFIX")
        export HOME
    fi
    unset WINEARCH WINELOADER WINESERVER
}

# pw_windows_path PATH: a Unix path as Windows programs in the prefix see it (drive Z: is
# the Unix root in every prefix wineboot makes); a bare name such as reg.exe stays as it is.
pw_windows_path() {
    case "$1" in
    /*) p=$1 ;;
    */*) p=$PWD/$1 ;;
    *)
        printf '%s\n' "$1"
        return
        ;;
    esac
    printf 'Z:%s\n' "$p" | tr / '\\'
}

# Where the test fixture of the prefix records the Xvfb it started: "PID DISPLAY".
pw_xvfb_file() { echo "$WINEPREFIX.xvfb"; }

# pw_make_prefix [desktop]: deletes and recreates the prefix, and waits until Wine is done
# with it. For the tests' displays it turns Wine's crash dialog and window management off;
# "desktop" (a person's own display, which has a window manager) leaves both as Wine has them.
pw_make_prefix() {
    if [ -d "$WINEPREFIX" ]; then
        "$PW_WINESERVER" -k 2>/dev/null || true
        "$PW_WINESERVER" -w 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # The Unix statuses of these Wine programs can be a kill racing their exit (see
    # wine-run.sh): what the prefix's registry files hold afterwards decides.
    "$PW_WINE_BOOT_LOADER" wineboot.exe -i || true
    if [ "${1:-}" = desktop ]; then
        "$PW_WINESERVER" -w
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            echo "wine: could not make the prefix $WINEPREFIX" >&2
            return 1
        fi
        return 0
    fi
    # A crashing test must print and exit, not wait for a click on the crash dialog.
    "$PW_WINE_BOOT_LOADER" reg.exe add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
        /t REG_DWORD /d 0 /f >/dev/null || true
    # Xvfb has no window manager: a managed window makes every DestroyWindow wait 2 s for a
    # window-manager reply that never comes.
    "$PW_WINE_BOOT_LOADER" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed \
        /t REG_SZ /d N /f >/dev/null || true
    "$PW_WINESERVER" -w
    if [ ! -f "$WINEPREFIX/system.reg" ] ||
        ! grep -q '^"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" ||
        ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg"; then
        echo "wine: could not make the prefix $WINEPREFIX" >&2
        return 1
    fi
}
