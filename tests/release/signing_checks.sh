# shellcheck shell=bash
# Signing (sourced by check_release.sh): the release made again with a throw-away self-signed
# certificate made here; every exe it ships (both programs, the outer installer, the
# installer inside it, the uninstaller it writes) passes `osslsigncode verify` against that
# certificate, and the unsigned release carries no signature.
signing=$work/signing
mkdir -p "$signing"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Pinewhisk test signing" \
    -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" \
    -out "$signing/cert.p12" -passout pass:throw-away 2>/dev/null
verified() { osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" >"$1.verify" 2>&1; }
check "signing: the unsigned installer carries no signature" eval '! osslsigncode verify -in "$setup" >/dev/null 2>&1'
status=0
(cd "$root" && PW_DIST=$signing/dist PW_SIGN_PKCS12=$signing/cert.p12 \
    PW_SIGN_PASSWORD=throw-away ./release.sh >"$signing/release.log" 2>&1) || status=$?
check "signing: release.sh with a certificate exits with 0 (got $status)" test "$status" -eq 0
signed_setup=$signing/dist/pinewhisk-$version-setup.exe
check "signing: the installer is signed and verifies" verified "$signed_setup"
check "signing: the installer inside it too" verified "$root/build/release-stage/installer.exe"
for arch in win32 win64; do
    mkdir -p "$signing/$arch"
    unzip -q -o "$signing/dist/pinewhisk-$version-$arch.zip" -d "$signing/$arch"
    check "signing: $arch pinewhisk.exe is signed and verifies" verified "$signing/$arch/pinewhisk.exe"
done
check "signing: SHA256SUMS matches the signed files" \
    sh -c "cd '$signing/dist' && sha256sum --quiet -c SHA256SUMS"
fresh_prefix win64 signing-prefix
profile_paths
status=0
run "$signed_setup" /S >/dev/null 2>&1 || status=$?
check "signing: the signed installer installs (exit $status)" test "$status" -eq 0
check "signing: the uninstaller it writes is signed and verifies" verified "$default_dir/Uninstall.exe"
drop_prefix
