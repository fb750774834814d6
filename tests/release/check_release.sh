#!/usr/bin/env bash
# Checks a release as a Windows user gets it: dist/ as release.sh writes it.
#   1. SHA256SUMS holds every file and each sum is right.
#   2. Each zip holds pinewhisk.exe, README.txt and LICENSE.txt; the exe is at most 3 MB, has
#      no debug sections but a .gnu_debuglink, is hardened (DllCharacteristics) and imports
#      only system DLLs of a short list.
#   3. Under Wine, in both architectures: DLLs named like system DLLs, each leaving a marker
#      when loaded, lie beside the released exe; the tree starts, closes with exit code 0, and
#      no marker appears.
#   4. The installer and the uninstaller (installer_checks.sh): spoilt folders, an install
#      elsewhere, upgrades over running trees (and a stand-in window of another program of
#      the same class, never touched), a tree with its menu open and one that cannot save,
#      uninstall and reinstall, planted DLLs beside both, the wizard page by page.
#   5. Signing (signing_checks.sh): the release made again with a throw-away certificate,
#      every exe checked with osslsigncode verify.
# usage: check_release.sh DIST_DIR WORK_DIR
# Needs the win32 and win64 test builds configured (build/win32, build/win64): it builds
# pw_exit_status.exe and planted.dll there. Uses $DISPLAY (test.sh's Xvfb).
set -uo pipefail
. "$(dirname "$0")/checks.sh" "$@"
. "$root/cmake/wine-env.sh"
. "$root/cmake/x-display.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/release-win32/CMakeCache.txt")
echo "== release $version in $dist"

# ---- 1. sums ----
check "SHA256SUMS names every file of dist/" \
    test "$(cd "$dist" && ls | grep -v '^SHA256SUMS$' | sort)" = \
    "$(awk '{print $2}' "$dist/SHA256SUMS" | sort)"
check "SHA256SUMS matches" sh -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"

# ---- 2. the zips and their exes ----
allowed="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll"
for arch in win32 win64; do
    case $arch in
    win32) objdump=i686-w64-mingw32-objdump flags="DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE" ;;
    win64) objdump=x86_64-w64-mingw32-objdump
        flags="HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE" ;;
    esac
    zip=$dist/pinewhisk-$version-$arch.zip
    out=$work/zip-$arch
    mkdir -p "$out"
    if ! unzip -q "$zip" -d "$out"; then
        fail "$arch: $zip unpacks"
        continue
    fi
    check "$arch: the zip holds pinewhisk.exe, README.txt and LICENSE.txt, nothing else" \
        test "$(cd "$out" && find . -type f | sort | tr '\n' ' ')" = \
        "./LICENSE.txt ./README.txt ./pinewhisk.exe "
    exe=$out/pinewhisk.exe
    size=$(stat -c %s "$exe")
    check "$arch: pinewhisk.exe is $size bytes, at most 3 MB" test "$size" -le $((3 * 1024 * 1024))
    sections=$("$objdump" -h "$exe")
    check "$arch: no debug sections" test -z "$(echo "$sections" | grep -E ' \.(z)?debug')"
    check "$arch: a .gnu_debuglink names the debug file" grep -q '\.gnu_debuglink' <<<"$sections"
    headers=$("$objdump" -p "$exe")
    characteristics=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$headers")
    for flag in $flags; do
        check "$arch: DllCharacteristics has $flag" grep -qw "$flag" <<<"$characteristics"
    done
    imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
    extra=
    for dll in $imports; do
        case " $allowed " in *" $dll "*) ;; *) extra="$extra $dll" ;; esac
    done
    check "$arch: imports only system DLLs ($(echo $imports))" test -z "$extra"
    check "$arch: the version resource has a LegalCopyright" \
        grep -qF "LegalCopyright" <<<"$(strings -el "$exe")"
done
# The installer a user runs, and the NSIS installer inside it: DPI-aware manifests (the
# system's scale), so Windows does not blur them at 150 %; the stub imports only KERNEL32
# and USER32.
for f in "$dist/pinewhisk-$version-setup.exe" "$root/build/release-stage/installer.exe"; do
    check "$(basename "$f"): its manifest declares DPI awareness" grep -qaF "<dpiAware" "$f"
done
stub_imports=$(i686-w64-mingw32-objdump -p "$dist/pinewhisk-$version-setup.exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
check "setup.exe imports only kernel32 and user32 ($stub_imports)" \
    test "$stub_imports" = "kernel32.dll user32.dll "

# ---- helpers for the programs under Wine ----
helpers() { # helpers ARCH: builds the helper programs of that test build
    if [ ! -f "$root/build/$1/build.ninja" ]; then
        (cd "$root" && cmake --preset "$1" >/dev/null)
    fi
    cmake --build "$root/build/$1" --target pw_exit_status pw_planted_dll >/dev/null
}
# run_tree ARCH EXE: starts the tree, waits for its window, closes it as Exit does
# (WM_CLOSE) and sets tree_status to its exit code (as Windows gives it; 124: no window).
run_tree() {
    local arch=$1 exe=$2 pid
    "$root/cmake/wine-run.sh" "--exit-status=$root/build/$arch/pw_exit_status.exe" "$arch" \
        "$WINEPREFIX" "$exe" &
    pid=$!
    if pw_wait_for_window "$pid" 60; then
        # As a user would: the tree stands a moment before it is closed.
        sleep 1
        "$PW_WINE_LOADER" taskkill.exe /im pinewhisk.exe >/dev/null 2>&1 || true
        tree_status=0
        wait "$pid" || tree_status=$?
    else
        tree_status=124
        echo "no window after 60 s; the prefix's programs:"
        ps -eo pid,etimes,args | grep -F '.exe' | grep -v grep | sed 's/^/    /'
        "$PW_WINESERVER" -k 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
fresh_prefix() { # fresh_prefix ARCH NAME
    pw_wine_env "$1" "$work/$2"
    pw_make_prefix >/dev/null 2>&1
}
# Ends the prefix's programs and deletes it: a prefix takes over a gigabyte.
drop_prefix() {
    "$PW_WINESERVER" -k 2>/dev/null || true
    "$PW_WINESERVER" -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}

# ---- 3. planted DLLs ----
# What the exe, its imports and the libraries they load may look for.
planted="shcore version uxtheme dwmapi winmm comctl32 msimg32 usp10 imm32 shell32 shlwapi
ole32 oleaut32 combase propsys cryptbase profapi wtsapi32 userenv gdiplus windowscodecs
dbghelp winhttp iphlpapi sspicli bcrypt ucrtbase rpcrt4 sechost setupapi cfgmgr32 powrprof
dxgi opengl32 oleacc msctf textinputframework winspool.drv comdlg32 apphelp kernelbase
libssp-0 libwinpthread-1 libgcc_s_dw2-1 libgcc_s_seh-1 libstdc++-6"
for arch in win32 win64; do
    helpers "$arch"
    fresh_prefix "$arch" "plant-prefix-$arch"
    folder=$work/plant-$arch
    mkdir -p "$folder"
    cp "$work/zip-$arch/pinewhisk.exe" "$folder/"
    for name in $planted; do
        case $name in *.*) file=$name ;; *) file=$name.dll ;; esac
        cp "$root/build/$arch/planted.dll" "$folder/$file"
    done
    # The marker itself works: a program that loads the DLL leaves one.
    cp "$root/build/$arch/planted.dll" "$work/marker-$arch.dll"
    "$root/cmake/wine-run.sh" "--exit-status=$root/build/$arch/pw_exit_status.exe" \
        "$arch" "$WINEPREFIX" rundll32.exe "$(pw_windows_path "$work/marker-$arch.dll"),Touch" \
        >/dev/null 2>&1 || true
    check "$arch: a planted DLL that is loaded leaves its marker" test -e "$work/marker-$arch.dll.planted"
    run_tree "$arch" "$folder/pinewhisk.exe"
    check "$arch: the tree starts beside $(echo $planted | wc -w) planted DLLs and exits with 0 (got $tree_status)" \
        test "$tree_status" -eq 0
    markers=$(cd "$folder" && ls -- *.planted 2>/dev/null | tr '\n' ' ')
    check "$arch: no planted DLL was loaded${markers:+ (loaded: $markers)}" test -z "$markers"
    drop_prefix
done

# ---- 4. the installer and the uninstaller ----
. "$root/tests/release/installer_checks.sh"

# ---- 5. signing ----
. "$root/tests/release/signing_checks.sh"

echo "== release checks: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
