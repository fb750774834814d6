#!/usr/bin/env bash
# Installs the Debian 12 packages this project needs that are missing: what test.sh builds
# and tests with, and what run.sh runs the program with. Enables the i386 architecture first
# (wine32 needs it) and runs apt-get update only when something is missing, so a second
# call returns at once. As root, or through sudo. Exits non-zero when it could not install.
set -uo pipefail

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

packages=(
    cmake ninja-build
    clang libclang-rt-14-dev # clang's sanitizer and libFuzzer runtimes
    g++ libgtest-dev googletest libbenchmark-dev
    libgif-dev giflib-tools imagemagick
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
    wine wine32:i386 wine64 fonts-wine
    xvfb xauth x11-utils
    xserver-xorg-core xserver-xorg-video-dummy # two monitors for the end-to-end tier
    python3 # the independent GIF parser that checks gifinfo
    nsis zip unzip # release.sh: the installer and the archives; the release checks
    osslsigncode openssl # release.sh signs with a certificate; the checks make a throw-away one
)

install_missing() {
    local added_i386=0
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "== enabling the i386 architecture (for wine32)"
        "${sudo[@]}" dpkg --add-architecture i386 || return 1
        added_i386=1
    fi
    local missing=() p
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q ' installed$'; then
            missing+=("$p")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ] && [ "$added_i386" -eq 0 ]; then
        return 0
    fi
    echo "== installing: ${missing[*]}"
    "${sudo[@]}" apt-get update || return 1
    if [ "${#missing[@]}" -gt 0 ]; then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y --no-install-recommends "${missing[@]}" || return 1
    fi
}

install_missing
