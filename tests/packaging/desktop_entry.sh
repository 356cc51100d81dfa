#!/usr/bin/env bash
# The desktop entries and the Debian package. Arguments: the build folder.
set -euo pipefail
build=$1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for entry in "$build/packaging/installed/com.velmora.ombrel.desktop" "$build/packaging/user/com.velmora.ombrel.desktop"; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
  grep -qx 'MimeType=x-scheme-handler/ombrel;' "$entry" || fail "$entry does not handle ombrel:// links"
done
grep -qx "Exec=\"$build/app/ombrel\" %u" "$build/packaging/user/com.velmora.ombrel.desktop" ||
  fail "the user's entry does not start this build: $(grep Exec= "$build/packaging/user/com.velmora.ombrel.desktop")"

out=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$(ls "$out"/*.deb 2>/dev/null | head -n 1)
if [[ -n $deb ]]; then
  contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for file in ./usr/bin/ombrel ./usr/share/applications/com.velmora.ombrel.desktop \
              ./usr/share/icons/hicolor/{32x32,64x64,128x128}/apps/com.velmora.ombrel.png; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
  done
  [[ $(dpkg-deb -f "$deb" Package) == ombrel ]] || fail "the package is not named ombrel"
  dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1 || fail "the package does not depend on WebKitGTK"
  dpkg-deb -x "$deb" "$out/unpacked"
  for size in 32 64 128; do
    [[ $(identify -format '%wx%h' "$out/unpacked/usr/share/icons/hicolor/${size}x${size}/apps/com.velmora.ombrel.png") == "${size}x${size}" ]] ||
      fail "the ${size}x${size} icon has another size"
  done
else
  fail "cpack made no .deb"
fi
exit $((failures > 0))
