#!/usr/bin/env bash
# Makes a release: installs what is missing (as test.sh does), builds the release presets
# of both architectures and writes dist/:
#   pinewhisk-VERSION-win32.zip, pinewhisk-VERSION-win64.zip  the program, README.txt and
#                                                             LICENSE.txt
#   pinewhisk-VERSION-setup.exe                               the per-user installer (both)
#   SHA256SUMS                                                over everything above
# The same commit gives the same bytes in any folder: no build paths, and every time stamp
# is the commit's (or SOURCE_DATE_EPOCH's, outside a git checkout).
#   PW_DIST=DIR   where to write (default dist)
#   PW_JOBS=N     build parallelism (default 2)
#   PW_SIGN_PKCS12=FILE, PW_SIGN_PASSWORD=TEXT [, PW_SIGN_TIMESTAMP=URL]
#                 signs every exe shipped (both programs, the uninstaller, the installer and
#                 its outer stub) with that certificate (packaging/sign.sh); unsigned without
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
dist=${PW_DIST:-dist}
case $dist in /*) ;; *) dist=$root/$dist ;; esac
jobs=${PW_JOBS:-2}
say() { echo "release.sh: $*" >&2; }

if ! bash cmake/install-packages.sh; then
    say "could not install the packages this project needs"
    exit 1
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
# Time stamps in archives are local times: the same zone everywhere.
export TZ=UTC LC_ALL=C

for arch in win32 win64; do
    echo "== release-$arch: configure and build"
    cmake --preset "release-$arch" -DPW_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" >/dev/null
    cmake --build --preset "release-$arch" -j "$jobs"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-win32/CMakeCache.txt)
if [ -z "$version" ]; then
    say "no project version in build/release-win32/CMakeCache.txt"
    exit 1
fi

stage=build/release-stage
rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"
# The home page, from the one place the build names it (empty: none).
home_page=$(sed -n 's/^PW_HOME_PAGE:INTERNAL=//p' build/release-win32/CMakeCache.txt)
copyright=$(grep -m 1 '^Copyright' LICENSE)
export PW_HOME_PAGE=$home_page
# Windows line ends for the texts a user opens in Notepad; a line naming the home page only
# when there is one.
if [ -n "$home_page" ]; then
    page_line=("-e" "s|@HOME_PAGE@|$home_page|")
else
    page_line=("-e" "/@HOME_PAGE@/d")
fi
sed -e "s/@VERSION@/$version/g" "${page_line[@]}" -e 's/$/\r/' packaging/README.txt.in \
    >"$stage/README.txt"
sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
for arch in win32 win64; do
    mkdir -p "$stage/$arch"
    cp build/release-$arch/app/pinewhisk.exe "$stage/$arch/"
    cp "$stage/README.txt" "$stage/LICENSE.txt" "$stage/$arch/"
done
signing=
if [ -n "${PW_SIGN_PKCS12:-}" ]; then
    signing=1
    for arch in win32 win64; do
        bash packaging/sign.sh "$stage/$arch/pinewhisk.exe"
    done
fi
# Fixed modes and times, so the archives hold nothing of this machine.
find "$stage" -type f -exec chmod 644 {} + -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

for arch in win32 win64; do
    zip="$dist/pinewhisk-$version-$arch.zip"
    (cd "$stage/$arch" && zip -X -D -q "$zip" pinewhisk.exe README.txt LICENSE.txt)
    echo "== $dist/$(basename "$zip")"
done

setup=pinewhisk-$version-setup.exe
# Both small Windows helpers import only KERNEL32 and USER32 and have no C runtime, so they
# load nothing from the folder they lie in: the tree closer the installer runs and the outer
# stub a user downloads.
cc=(i686-w64-mingw32-gcc-posix -std=c11 -Os -s -Wall -Wextra -Werror -ffreestanding
    -fno-stack-protector -nostdlib -ffile-prefix-map="$root"=pinewhisk -Wl,-e,_PwEntry
    -Wl,--subsystem,windows -Wl,--dynamicbase,--nxcompat,--tsaware,--no-insert-timestamp)
"${cc[@]}" -o "$stage/pwtrees.exe" packaging/trees.c -lkernel32 -luser32
size_kb() { # size_kb FILE...: what those files take, in KiB rounded up
    local bytes=0 f
    for f in "$@"; do bytes=$((bytes + $(stat -c %s "$f"))); done
    echo $(((bytes + 1023) / 1024))
}
size32=$(size_kb "$stage/win32/pinewhisk.exe" "$stage/README.txt" "$stage/LICENSE.txt")
size64=$(size_kb "$stage/win64/pinewhisk.exe" "$stage/README.txt" "$stage/LICENSE.txt")
nsis_args=("-DVERSION=$version" "-DCOPYRIGHT=$copyright" "-DSIZE32_KB=$size32"
    "-DSIZE64_KB=$size64" "-DEXE32=$PWD/$stage/win32/pinewhisk.exe"
    "-DEXE64=$PWD/$stage/win64/pinewhisk.exe" "-DTREES=$PWD/$stage/pwtrees.exe"
    "-DREADME=$PWD/$stage/README.txt" "-DLICENSE=$PWD/$stage/LICENSE.txt"
    "-DICON=$PWD/assets/pinewhisk.ico" "-DWIZARD=$PWD/packaging/wizard.bmp"
    "-DOUTFILE=$PWD/$stage/installer.exe")
if [ -n "$home_page" ]; then
    nsis_args+=("-DHOME_PAGE=$home_page")
fi
if [ -n "$signing" ]; then
    bash packaging/sign.sh "$stage/pwtrees.exe"
    nsis_args+=("-DSIGN=bash \"$root/packaging/sign.sh\" \"%1\"")
fi
# makensis keeps each file's time, as every other file of the stage has it.
touch -d "@$SOURCE_DATE_EPOCH" "$stage/pwtrees.exe"
makensis -V2 -INPUTCHARSET UTF8 "${nsis_args[@]}" packaging/installer.nsi
if [ -n "$signing" ]; then
    bash packaging/sign.sh "$stage/installer.exe"
fi
IFS=. read -r major minor patch <<<"$version"
sed -e "s|@ICON@|$PWD/assets/pinewhisk.ico|" -e "s|@MANIFEST@|$PWD/packaging/setup_stub.manifest|" \
    -e "s|@PAYLOAD@|$PWD/$stage/installer.exe|" -e "s|@VERSION_COMMAS@|$major,$minor,$patch,0|" \
    -e "s|@VERSION@|$version|g" -e "s|@COPYRIGHT@|$copyright|" packaging/setup_stub.rc.in \
    >"$stage/setup_stub.rc"
i686-w64-mingw32-windres "$stage/setup_stub.rc" -O coff -o "$stage/setup_stub.res.o"
"${cc[@]}" -o "$dist/$setup" packaging/setup_stub.c "$stage/setup_stub.res.o" -lkernel32 -luser32
if [ -n "$signing" ]; then
    bash packaging/sign.sh "$dist/$setup"
fi
echo "== $dist/$setup"

(cd "$dist" && sha256sum -- *.zip *.exe >SHA256SUMS)
echo "== $dist/SHA256SUMS"
cat "$dist/SHA256SUMS"
