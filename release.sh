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
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
dist=${PW_DIST:-dist}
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
# Windows line ends for the texts a user opens in Notepad.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/README.txt.in >"$stage/README.txt"
sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
for arch in win32 win64; do
    mkdir -p "$stage/$arch"
    cp build/release-$arch/app/pinewhisk.exe "$stage/$arch/"
    cp "$stage/README.txt" "$stage/LICENSE.txt" "$stage/$arch/"
done
# Fixed modes and times, so the archives hold nothing of this machine.
find "$stage" -type f -exec chmod 644 {} + -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

for arch in win32 win64; do
    zip="$PWD/$dist/pinewhisk-$version-$arch.zip"
    (cd "$stage/$arch" && zip -X -D -q "$zip" pinewhisk.exe README.txt LICENSE.txt)
    echo "== $dist/$(basename "$zip")"
done

setup=pinewhisk-$version-setup.exe
bytes=0
for f in "$stage/win64/pinewhisk.exe" "$stage/README.txt" "$stage/LICENSE.txt"; do
    bytes=$((bytes + $(stat -c %s "$f")))
done
size_kb=$(((bytes + 1023) / 1024))
makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DSIZE_KB=$size_kb" \
    "-DEXE32=$PWD/$stage/win32/pinewhisk.exe" "-DEXE64=$PWD/$stage/win64/pinewhisk.exe" \
    "-DREADME=$PWD/$stage/README.txt" "-DLICENSE=$PWD/$stage/LICENSE.txt" \
    "-DICON=$PWD/assets/pinewhisk.ico" "-DOUTFILE=$PWD/$dist/$setup" packaging/installer.nsi
echo "== $dist/$setup"

(cd "$dist" && sha256sum -- *.zip *.exe >SHA256SUMS)
echo "== $dist/SHA256SUMS"
cat "$dist/SHA256SUMS"
