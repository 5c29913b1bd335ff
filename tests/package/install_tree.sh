#!/usr/bin/env bash
# `cmake --install` into an empty folder that is then moved: every file is in
# place, the desktop entry and the AppStream data validate, nothing points
# back into the build tree, and the moved program opens its main menu.
#   install_tree.sh BUILD_DIR FAKENET VERSION APP_ID LIBDIR "LANGUAGES"
# LANGUAGES: the codes whose catalogues the build made, space-separated (may be none).
set -euo pipefail
build=$1 FAKENET=$2 VERSION=$3 app_id=$4 libdir=$5 languages=${6:-}
read -ra languages <<<"$languages"
catalogues=()
for lang in "${languages[@]}"; do catalogues+=("share/locale/$lang/LC_MESSAGES/tessivo.mo"); done
source "$(dirname "$0")/common.sh"
ensure_display "$@"

cmake --install "$build" --prefix "$scratch/first" >"$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"
mv "$scratch/first" "$scratch/moved"
root=$scratch/moved

for f in bin/tessivo bin/tessivo-cli "$libdir/libappstate.so" "$libdir/libappstate_settings.so" "$libdir/libfaultpost.so" "$libdir/libtesscore.so" \
  "$libdir/libtessivo_tools.so" "$libdir/libtessivo_i18n.so" "${catalogues[@]}" share/man/man1/tessivo-cli.1.gz \
  "share/applications/$app_id.desktop" "share/icons/hicolor/scalable/apps/$app_id.svg" \
  "share/metainfo/$app_id.metainfo.xml" share/man/man1/tessivo.1.gz share/doc/tessivo/copyright; do
  [ -f "$root/$f" ] || fail "$f was not installed"
done
[ -x "$root/bin/tessivo" ] || fail "bin/tessivo is not executable"
if command -v rsvg-convert >/dev/null; then
  for size in 16 32 48 256; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "no ${size}x${size} PNG icon: $(file "$png")"
  done
fi
# Only the programs and what they need: no test, fake or benchmark executables.
extra=$(find "$root" -type f -perm -u+x ! -path "$root/bin/tessivo" ! -path "$root/bin/tessivo-cli")
[ -z "$extra" ] || fail "executables installed besides bin/tessivo and bin/tessivo-cli: $extra"

# Libraries come from the tree itself, relative to where it now lies.
for elf in "$root/bin/tessivo" "$root/bin/tessivo-cli" "$root"/$libdir/*.so; do
  paths=$(readelf -d "$elf" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  [ -n "$paths" ] || fail "$elf has no RUNPATH"
  IFS=: read -ra entries <<<"$paths"
  for p in "${entries[@]}"; do
    [[ $p == '$ORIGIN'* ]] || fail "$elf searches $p, which is not relative to its own folder"
  done
done
ldd "$root/bin/tessivo" >"$scratch/ldd.txt"
for lib in appstate appstate_settings faultpost tesscore; do
  found=$(sed -n "s/^\s*lib$lib\.so => \(.*\) (0x.*/\1/p" "$scratch/ldd.txt")
  [ -n "$found" ] && [ "$(realpath "$found")" = "$root/$libdir/lib$lib.so" ] ||
    fail "lib$lib.so is not taken from the installed tree: $(cat "$scratch/ldd.txt")"
done
! grep -q "not found" "$scratch/ldd.txt" || fail "unresolved libraries: $(cat "$scratch/ldd.txt")"
ldd "$root/bin/tessivo-cli" >"$scratch/ldd-cli.txt"
! grep -q "not found\|libwx" "$scratch/ldd-cli.txt" || fail "tessivo-cli: unresolved or window libraries: $(cat "$scratch/ldd-cli.txt")"
! grep -rqF "$(cd "$build" && pwd)" "$root/share" || fail "an installed text names the build tree"

desktop="$root/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
grep -qx "Categories=Network;Utility;" "$desktop" || fail "the desktop entry's categories are wrong"
appstreamcli validate --no-net --explain "$root/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
grep -q "<control>keyboard</control>" "$root/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo does not claim keyboard control"
zcat "$root/share/man/man1/tessivo.1.gz" | grep -q '^\.TH TESSIVO 1 .*"Tessivo '"$VERSION"'"' ||
  fail "the man page does not carry the version"
zcat "$root/share/man/man1/tessivo-cli.1.gz" | grep -q '^\.TH TESSIVO-CLI 1 .*"Tessivo '"$VERSION"'"' ||
  fail "tessivo-cli's man page does not carry the version"

# Started by its path from an unrelated folder, with no library path set.
start_fake_home "$scratch/home"
mkdir "$scratch/elsewhere"
run_until_menu "$scratch/home" "$scratch/elsewhere" env -u LD_LIBRARY_PATH "$root/bin/tessivo"
(cd "$scratch/elsewhere" && env -u LD_LIBRARY_PATH "$root/bin/tessivo-cli" --version) | grep -qx "tessivo-cli $VERSION" ||
  fail "the installed tessivo-cli does not start from elsewhere"
echo "ok"
