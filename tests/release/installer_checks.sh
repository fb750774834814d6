# shellcheck shell=bash
# The installer and the uninstaller as a person meets them, under Wine (sourced by
# check_release.sh, whose check/pass/fail, fresh_prefix, helpers and $planted it uses):
#   - silent install into a folder that is a file, read-only, or where a file cannot be
#     written: exit code 2, and no uninstall entry, shortcut or start-up value;
#   - install elsewhere, then an upgrade (silent) with a normal and an extra tree running and a
#     stand-in "My Notes" window of class TfrmMain: each tree closed once and started again
#     from the installed exe, the exe replaced, the settings kept, the stand-in untouched;
#   - an upgrade with a tree's menu open: bounded, and the exit code says what happened;
#   - uninstall with a tree running (the same), and a reinstall that brings StartUp back;
#   - DLLs planted beside the installer (none loaded) and beside the uninstaller (only the one
#     README names);
#   - the wizard walked page by page (texts read, screenshots kept), "Start Pinewhisk now"
#     starting a tree; then an upgrade over a tree that cannot save: bounded, exit code 3.

setup=$dist/pinewhisk-$version-setup.exe
tool=$root/build/win32/pw_release_tool.exe
# The 64-bit one reads the command lines of the 64-bit trees.
tool64=$root/build/win64/pw_release_tool.exe
shots=$work/wizard
mkdir -p "$shots"
for arch in win32 win64; do
    cmake --build "$root/build/$arch" --target pw_release_tool >/dev/null
done

run() { "$root/cmake/wine-run.sh" "--exit-status=$root/build/win64/pw_exit_status.exe" win64 \
    "$WINEPREFIX" "$@"; }
# In the background, the program's exit code kept in FILE.
run_bg() { # run_bg FILE PROGRAM [ARGS...]
    local file=$1
    shift
    (
        s=0
        run "$@" >/dev/null 2>&1 || s=$?
        echo "$s" >"$file"
    ) &
}
reg_has() { # reg_has KEY [VALUE]: in the prefix's user registry (asked of Wine's reg.exe,
    # since the registry files are written only now and then while programs run)
    run reg.exe query "HKCU\\$1" ${2:+/v "$2"} >/dev/null 2>&1
}
reg_value() { # reg_value KEY VALUE: prints the value's data as reg.exe shows it
    run reg.exe query "HKCU\\$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The prefix's user folders, as Unix paths and as Windows sees them.
profile_paths() {
    profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
    user=$(basename "$profile")
    default_dir=$profile/AppData/Local/Programs/Pinewhisk
    default_win="C:\\users\\$user\\AppData\\Local\\Programs\\Pinewhisk"
    shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pinewhisk.lnk"
}
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\Pinewhisk'
runkey='Software\Microsoft\Windows\CurrentVersion\Run'
# trees WINDOWS_EXE N: waits until exactly N trees of that exe run; their command lines in
# $tree_lines.
trees() {
    local s=0
    tree_lines=$(run "$tool64" trees "$1" "$2" 2>/dev/null | tr -d '\r') || s=$?
    return $s
}
# wait_gone PATH SECONDS: until PATH is gone (the uninstaller goes on from a copy of itself).
wait_gone() { pw_wait_until "" $(($2 * 10)) test ! -e "$1"; }
closes() { tr -d '\r\n ' <"$work/notes-closes.txt" 2>/dev/null; }
start_standin() {
    rm -f "$work/notes-closes.txt"
    run_bg "$work/notes-status.txt" "$tool" standin "$(pw_windows_path "$work/notes-closes.txt")"
    pw_wait_until "" 300 test -s "$work/notes-closes.txt"
}
# stop_trees WINDOWS_EXE: closes every tree of the prefix as Exit would, and waits until
# none of that exe runs.
stop_trees() {
    run taskkill.exe /im pinewhisk.exe >/dev/null 2>&1 || true
    trees "$1" 0 || run taskkill.exe /f /im pinewhisk.exe >/dev/null 2>&1 || true
}

# ---- a prefix with a stand-in program of the same window class ----
fresh_prefix win64 install-prefix
helpers win64
profile_paths
start_standin
check "stand-in: \"My Notes\" (class TfrmMain) is running" test "$(closes)" = 0

# ---- 1. silent installs that cannot succeed ----
# CASE: how the default folder is spoilt.
spoil() {
    rm -rf "$default_dir"
    mkdir -p "$(dirname "$default_dir")"
    case $1 in
    file) echo "not a folder" >"$default_dir" ;;
    read-only)
        mkdir "$default_dir"
        # As root a mode does not stop a write; the immutable flag does.
        chmod 555 "$default_dir"
        [ "$(id -u)" -ne 0 ] || chattr +i "$default_dir" 2>/dev/null
        ;;
    exe-is-a-folder) mkdir -p "$default_dir/pinewhisk.exe" ;;
    esac
}
unspoil() {
    chattr -i "$default_dir" 2>/dev/null || true
    chmod -R u+w "$default_dir" 2>/dev/null || true
    rm -rf "$default_dir"
}
for case in file read-only exe-is-a-folder; do
    spoil $case
    if [ $case = read-only ] && touch "$default_dir/probe" 2>/dev/null; then
        rm -f "$default_dir/probe"
        echo "skip installer: a read-only folder (this user writes into one anyway)"
        unspoil
        continue
    fi
    status=0
    started=$(date +%s)
    run "$setup" /S >/dev/null 2>&1 || status=$?
    took=$(($(date +%s) - started))
    check "installer, folder $case: silent install exits with 2 (got $status, in $took s)" \
        test "$status" -eq 2
    check "installer, folder $case: no installed-programs entry" eval '! reg_has "$uninstall"'
    check "installer, folder $case: no shortcut" test ! -e "$shortcut"
    check "installer, folder $case: no start-up value" eval '! reg_has "$runkey" Pinewhisk'
    check "installer, folder $case: no program files" \
        test -z "$(find "$default_dir" -mindepth 1 -type f 2>/dev/null)"
    unspoil
done

# ---- 2. install elsewhere; an upgrade with two trees running ----
# No space in it: /D= takes the rest of a command line as it stands, and Wine quotes an
# argument that has one.
custom_dir=$profile/Xmas-Trees
custom_win="C:\\users\\$user\\Xmas-Trees"
status=0
run "$setup" /S "/D=$custom_win" >/dev/null 2>&1 || status=$?
check "installer: silent install into \"$custom_win\" exits with 0 (got $status)" test "$status" -eq 0
for f in pinewhisk.exe README.txt LICENSE.txt Uninstall.exe; do
    check "installer: installs $f" test -f "$custom_dir/$f"
done
check "installer: the 64-bit program on 64-bit Windows" \
    cmp -s "$custom_dir/pinewhisk.exe" "$work/zip-win64/pinewhisk.exe"
check "installer: a Start-menu shortcut" test -f "$shortcut"
for value in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation EstimatedSize \
    UninstallString QuietUninstallString; do
    check "installer: the installed-programs entry has $value" reg_has "$uninstall" "$value"
done
check "installer: the entry says version $version" \
    test "$(reg_value "$uninstall" DisplayVersion)" = "$version"
size_kb=$(( ($(stat -c %s "$custom_dir/pinewhisk.exe") + $(stat -c %s "$custom_dir/README.txt") +
    $(stat -c %s "$custom_dir/LICENSE.txt") + 1023) / 1024 ))
check "installer: EstimatedSize is what this architecture installs ($size_kb KiB)" \
    test "$(reg_value "$uninstall" EstimatedSize)" = "$(printf 0x%x "$size_kb")"
check "installer: a silent fresh install starts no tree" trees "$custom_win\\pinewhisk.exe" 0

# An older program in place (the 32-bit one stands in for it), its settings, two trees of it.
cp "$work/zip-win32/pinewhisk.exe" "$custom_dir/pinewhisk.exe"
run reg.exe add 'HKCU\Software\Pinewhisk' /v Skin /t REG_DWORD /d 5 /f >/dev/null 2>&1
run_bg "$work/tree1.txt" "$custom_win\\pinewhisk.exe"
run_bg "$work/tree2.txt" "$custom_win\\pinewhisk.exe" add
check "upgrade: (two trees run the older program)" trees "$custom_win\\pinewhisk.exe" 2
status=0
started=$(date +%s)
run "$setup" /S >/dev/null 2>&1 || status=$?
took=$(($(date +%s) - started))
check "upgrade: silent upgrade exits with 0 (got $status, in $took s)" test "$status" -eq 0
check "upgrade: goes into the earlier install's folder, not the default one" \
    test ! -e "$default_dir"
check "upgrade: the program is replaced (byte for byte the 64-bit one)" \
    cmp -s "$custom_dir/pinewhisk.exe" "$work/zip-win64/pinewhisk.exe"
pw_wait_until "" 300 test -s "$work/tree2.txt"
check "upgrade: each tree was closed and ended with 0 ($(cat "$work/tree1.txt" "$work/tree2.txt" 2>/dev/null | tr '\n' ' '))" \
    test "$(cat "$work/tree1.txt" "$work/tree2.txt" 2>/dev/null | tr -d '\r\n')" = 00
check "upgrade: both trees run again, from the installed exe" trees "$custom_win\\pinewhisk.exe" 2
echo "     (their command lines: $(echo $tree_lines))"
check "upgrade: one of them again an extra tree (add)" grep -qE 'exe"? add$' <<<"$tree_lines"
check "upgrade: the settings are kept (Skin 5)" \
    test "$(reg_value 'Software\Pinewhisk' Skin)" = 0x5
check "upgrade: \"My Notes\" got no WM_CLOSE (got $(closes))" test "$(closes)" = 0

# ---- 3. an upgrade while a tree's menu is open ----
stop_trees "$custom_win\\pinewhisk.exe"
cp "$work/zip-win32/pinewhisk.exe" "$custom_dir/pinewhisk.exe"
run reg.exe add 'HKCU\Software\Pinewhisk' /v Left /t REG_DWORD /d 400 /f >/dev/null 2>&1
run reg.exe add 'HKCU\Software\Pinewhisk' /v Top /t REG_DWORD /d 300 /f >/dev/null 2>&1
run reg.exe add 'HKCU\Software\Pinewhisk' /v Skin /t REG_DWORD /d 1 /f >/dev/null 2>&1
run_bg "$work/tree3.txt" "$custom_win\\pinewhisk.exe"
trees "$custom_win\\pinewhisk.exe" 1
check "upgrade, menu open: (the tree's menu is open)" run "$tool" rightclick 444 400
status=0
started=$(date +%s)
run "$setup" /S >/dev/null 2>&1 || status=$?
took=$(($(date +%s) - started))
check "upgrade, menu open: done within 60 s (took $took s)" test "$took" -le 60
if [ "$status" -eq 0 ]; then
    check "upgrade, menu open: exit 0, and the program is replaced" \
        cmp -s "$custom_dir/pinewhisk.exe" "$work/zip-win64/pinewhisk.exe"
    check "upgrade, menu open: the tree runs again from the installed exe" \
        trees "$custom_win\\pinewhisk.exe" 1
else
    check "upgrade, menu open: exit $status is 3 (a tree did not close), and the program is untouched" \
        sh -c "[ $status -eq 3 ] && cmp -s '$custom_dir/pinewhisk.exe' '$work/zip-win32/pinewhisk.exe'"
    stop_trees "$custom_win\\pinewhisk.exe"
    run "$setup" /S >/dev/null 2>&1 || true
fi
check "upgrade, menu open: \"My Notes\" got no WM_CLOSE" test "$(closes)" = 0

# The released program's About box: a build that names no home page shows no link.
trees "$custom_win\\pinewhisk.exe" 1 || run_bg "$work/tree6.txt" "$custom_win\\pinewhisk.exe"
trees "$custom_win\\pinewhisk.exe" 1
run "$tool" rightclick 444 400 >/dev/null 2>&1
run "$tool" key A >/dev/null 2>&1
about=$(run "$tool" page "About Pinewhisk" 2>/dev/null | tr -d '\r')
import -window root "$shots/about.png" 2>/dev/null || true
echo "$about" >"$shots/about.txt"
check "About box: names Pinewhisk $version" grep -qF "Static: Pinewhisk $version" <<<"$about"
copyright=$(grep -m 1 '^Copyright' "$root/LICENSE")
check "About box: \"$copyright\"" grep -qF "Static: $copyright" <<<"$about"
check "About box: the licence" grep -qF "MIT License" <<<"$about"
home_page=$(sed -n 's/^PW_HOME_PAGE:INTERNAL=//p' "$root/build/release-win32/CMakeCache.txt")
if [ -z "$home_page" ]; then
    check "About box: no link, since the release names no home page" eval '! grep -q "SysLink" <<<"$about"'
else
    check "About box: the link to $home_page" grep -qF "$home_page" <<<"$about"
fi
run "$tool" key esc >/dev/null 2>&1

# ---- 4. uninstall with a tree running; reinstall ----
run reg.exe add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Pinewhisk /t REG_SZ \
    /d "\"$custom_win\\pinewhisk.exe\"" /f >/dev/null 2>&1
trees "$custom_win\\pinewhisk.exe" 1 || run_bg "$work/tree4.txt" "$custom_win\\pinewhisk.exe"
check "uninstaller: (a tree runs and StartUp is on)" trees "$custom_win\\pinewhisk.exe" 1
status=0
# As the installed-programs entry starts it: by its Windows path.
run "$custom_win\\Uninstall.exe" /S >/dev/null 2>&1 || status=$?
check "uninstaller: exits with 0 (got $status)" test "$status" -eq 0
check "uninstaller: the program's folder is gone" wait_gone "$custom_dir" 60
check "uninstaller: the tree was closed" trees "$custom_win\\pinewhisk.exe" 0
check "uninstaller: the shortcut is gone" test ! -e "$shortcut"
check "uninstaller: the installed-programs entry is gone" eval '! reg_has "$uninstall"'
check "uninstaller: the start-up value is gone" eval '! reg_has "$runkey" Pinewhisk'
check "uninstaller: the settings stay" reg_has 'Software\Pinewhisk' Skin
check "uninstaller: \"My Notes\" got no WM_CLOSE (got $(closes))" test "$(closes)" = 0
status=0
run "$setup" /S >/dev/null 2>&1 || status=$?
check "reinstall: exits with 0 (got $status), into the default folder" \
    sh -c "[ $status -eq 0 ] && [ -f '$default_dir/pinewhisk.exe' ]"
check "reinstall: StartUp is back, for the installed exe" \
    test "$(reg_value "$runkey" Pinewhisk)" = "$default_win\\pinewhisk.exe"
check "reinstall: \"My Notes\" is still running, with no WM_CLOSE" \
    sh -c "[ ! -s '$work/notes-status.txt' ] && [ \"\$(tr -d '\r\n' <'$work/notes-closes.txt')\" = 0 ]"

# ---- 5. DLLs planted beside the installer and the uninstaller ----
folder=$work/plant-setup
mkdir -p "$folder"
cp "$setup" "$folder/"
plant() { # plant FOLDER ARCH: the planted DLL under every name of $planted
    local name file
    for name in $planted; do
        case $name in *.*) file=$name ;; *) file=$name.dll ;; esac
        cp "$root/build/$2/planted.dll" "$1/$file"
    done
}
plant "$folder" win32
status=0
run "$folder/$(basename "$setup")" /S >/dev/null 2>&1 || status=$?
check "installer beside $(echo $planted | wc -w) planted DLLs: exits with 0 (got $status)" test "$status" -eq 0
markers=$(cd "$folder" && ls -- *.planted 2>/dev/null | tr '\n' ' ')
check "installer: no planted DLL was loaded${markers:+ (loaded: $markers)}" test -z "$markers"
plant "$default_dir" win32
run "$default_win\\Uninstall.exe" /S >/dev/null 2>&1 || true
wait_gone "$default_dir/pinewhisk.exe" 60
markers=$(cd "$default_dir" && ls -- *.planted 2>/dev/null | tr '\n' ' ')
# NSIS's own uninstaller imports SHELL32, which Wine resolves with shcore.dll from the
# program's folder (README, Security); nothing else may be taken from there.
check "uninstaller: no planted DLL but shcore.dll was loaded (loaded: ${markers:-none})" \
    test -z "$(tr ' ' '\n' <<<"$markers" | grep -v '^shcore.dll.planted$' | grep .)"
check "uninstaller: the program is gone beside the planted DLLs" test ! -e "$default_dir/pinewhisk.exe"
drop_prefix

# ---- 6. the wizard, and a tree that cannot save ----
fresh_prefix win64 wizard-prefix
profile_paths
title="Pinewhisk $version Setup"
run_bg "$work/wizard-status.txt" "$setup"
for page in welcome licence folder finish; do
    case $page in
    welcome) want="This puts Pinewhisk $version" ;;
    licence) want="RichEdit20W: MIT License" ;;
    folder) want="$default_win" ;;
    finish) want="Start Pinewhisk now" ;;
    esac
    # The page after a click can take a moment (the install runs before the finish page).
    for _ in $(seq 40); do
        texts=$(run "$tool" page "$title" 2>/dev/null | tr -d '\r')
        ! grep -qF "$want" <<<"$texts" || break
        sleep 0.5
    done
    echo "$texts" >"$shots/$page.txt"
    import -window root "$shots/$page.png" 2>/dev/null || true
    check "wizard, $page page: shows \"$want\"" grep -qF "$want" <<<"$texts"
    # The welcome and finish pages have no branding line.
    [ $page = welcome ] || [ $page = finish ] ||
        check "wizard, $page page: the branding line is the program's" \
            grep -qF "Pinewhisk $version - an animated Christmas tree for your desktop" <<<"$texts"
    if [ $page = folder ]; then
        size_mb=$(grep -o 'Space required: [0-9.]* [KM]B' <<<"$texts")
        echo "     ($size_mb)"
        check "wizard, folder page: the space asked for is this architecture's (under 2.5 MB)" \
            grep -qE 'Space required: (1\.[0-9]|2\.[0-4]) MB|Space required: [0-9.]* KB' <<<"$size_mb"
    fi
    step=0
    run "$tool" next "$title" >/dev/null 2>&1 || step=$?
    [ $page = finish ] || check "wizard, $page page: Next leads on" test "$step" -eq 0
done
pw_wait_until "" 300 test -s "$work/wizard-status.txt"
check "wizard: ends with 0 (got $(cat "$work/wizard-status.txt" 2>/dev/null))" \
    test "$(tr -d '\r\n' <"$work/wizard-status.txt" 2>/dev/null)" = 0
check "wizard: \"Start Pinewhisk now\" started a tree" trees "$default_win\\pinewhisk.exe" 1
import -window root "$shots/started.png" 2>/dev/null || true
stop_trees "$default_win\\pinewhisk.exe"
# A settings key that is a link to nowhere: the tree cannot save, and says so when closed.
run reg.exe delete 'HKCU\Software\Pinewhisk' /f >/dev/null 2>&1 || true
check "cannot save: (the settings key is a link to nowhere)" run "$tool" reglink 'Software\Pinewhisk'
cp "$work/zip-win32/pinewhisk.exe" "$default_dir/pinewhisk.exe"
run_bg "$work/tree5.txt" "$default_win\\pinewhisk.exe"
trees "$default_win\\pinewhisk.exe" 1
status=0
started=$(date +%s)
run "$setup" /S >/dev/null 2>&1 || status=$?
took=$(($(date +%s) - started))
import -window root "$shots/cannot-save.png" 2>/dev/null || true
check "cannot save: the upgrade ends within 60 s (took $took s)" test "$took" -le 60
check "cannot save: exits with 3, a tree did not close (got $status)" test "$status" -eq 3
check "cannot save: the program is untouched" \
    cmp -s "$default_dir/pinewhisk.exe" "$work/zip-win32/pinewhisk.exe"
check "cannot save: the tree still runs, once" trees "$default_win\\pinewhisk.exe" 1
drop_prefix
