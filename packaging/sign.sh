#!/usr/bin/env bash
# sign.sh FILE: signs a Windows executable in place with osslsigncode (SHA-256 Authenticode)
# when release.sh was given a certificate:
#   PW_SIGN_PKCS12=FILE      the certificate and its private key (PKCS#12, .p12 or .pfx)
#   PW_SIGN_PASSWORD=TEXT    its password (handed to osslsigncode in a file, not in argv)
#   PW_SIGN_TIMESTAMP=URL    an RFC 3161 time-stamp server (optional)
# Also called by makensis for the uninstaller it writes.
set -euo pipefail
file=$1
: "${PW_SIGN_PKCS12:?no certificate}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
umask 077
printf '%s' "${PW_SIGN_PASSWORD:-}" >"$tmp/pass"
args=(sign -pkcs12 "$PW_SIGN_PKCS12" -readpass "$tmp/pass" -h sha256 -n "Pinewhisk")
if [ -n "${PW_HOME_PAGE:-}" ]; then
    args+=(-i "$PW_HOME_PAGE")
fi
if [ -n "${PW_SIGN_TIMESTAMP:-}" ]; then
    args+=(-ts "$PW_SIGN_TIMESTAMP")
fi
osslsigncode "${args[@]}" -in "$file" -out "$tmp/signed" >/dev/null
cat "$tmp/signed" >"$file"
