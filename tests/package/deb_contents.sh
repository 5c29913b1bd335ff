#!/usr/bin/env bash
# The Debian packages' fields and files, and lintian's verdict on them: the
# window's package, and beside it the command line's alone.
#   deb_contents.sh DEB VERSION APP_ID LIBDIR "LANGUAGES"
# LANGUAGES: the codes whose catalogues the build made, space-separated (may be none).
set -euo pipefail
deb=$1 VERSION=$2 app_id=$3 libdir=$4 languages=${5:-}
read -ra languages <<<"$languages"
catalogues=()
for lang in "${languages[@]}"; do catalogues+=("./usr/share/locale/$lang/LC_MESSAGES/tessivo.mo"); done
source "$(dirname "$0")/common.sh"

[ "$(basename "$deb")" = "Tessivo v$VERSION setup.deb" ] || fail "unexpected file name $(basename "$deb")"
[ -f "$deb" ] || fail "$deb was not built"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessivo ] || fail "package name $(field Package)"
deb_version=${VERSION//[-_]/\~}
[[ $deb_version =~ ^[0-9] ]] || deb_version="0~$deb_version"
[ "$(field Version)" = "$deb_version" ] || fail "package version $(field Version), expected $deb_version"
[[ $(field Maintainer) == *"<"*@*">" ]] || fail "maintainer field: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no description"
# Computed from the binaries, so the libraries they link must be there.
depends=$(field Depends)
for lib in libc6 libwxgtk3.2 libcurl4 libssl3; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/files"
for f in ./usr/bin/tessivo ./usr/bin/tessivo-cli "./usr/$libdir/libtesscore.so" "./usr/$libdir/libappstate_settings.so" "./usr/$libdir/libtessivo_tools.so" \
  "./usr/$libdir/libtessivo_i18n.so" "${catalogues[@]}" "./usr/share/applications/$app_id.desktop" \
  "./usr/share/metainfo/$app_id.metainfo.xml" "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  ./usr/share/man/man1/tessivo.1.gz ./usr/share/man/man1/tessivo-cli.1.gz ./usr/share/doc/tessivo/copyright ./usr/share/doc/tessivo/changelog.gz; do
  grep -qxF "$f" "$scratch/files" || fail "$f is not in the package"
done
! grep -E 'test|fakenet|bench' "$scratch/files" || fail "test files are in the package"

# The libraries are private: nothing for ldconfig to do, so no maintainer script calls it.
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$scratch"
for script in preinst postinst prerm postrm; do
  [ ! -e "$scratch/$script" ] || ! grep -q ldconfig "$scratch/$script" || fail "$script calls ldconfig"
done

# The window's package holds the command line: the two never share a system.
[ "$(field Provides)" = "tessivo-cli (= $deb_version)" ] || fail "Provides: $(field Provides)"
[ "$(field Conflicts)" = tessivo-cli ] && [ "$(field Replaces)" = tessivo-cli ] ||
  fail "Conflicts: $(field Conflicts); Replaces: $(field Replaces)"

cli=$(dirname "$deb")/tessivo-cli_${deb_version}_$(dpkg --print-architecture).deb
[ -f "$cli" ] || fail "no $(basename "$cli") beside $(basename "$deb")"
[ "$(dpkg-deb -f "$cli" Package)" = tessivo-cli ] && [ "$(dpkg-deb -f "$cli" Version)" = "$deb_version" ] ||
  fail "the command line's package is $(dpkg-deb -f "$cli" Package) $(dpkg-deb -f "$cli" Version)"
cli_depends=$(dpkg-deb -f "$cli" Depends)
for lib in libc6 libcurl4; do [[ $cli_depends == *"$lib"* ]] || fail "tessivo-cli's Depends lacks $lib: $cli_depends"; done
! grep -Eq 'wx|gtk|gdk|atk|secret|x11' <<<"$cli_depends" || fail "tessivo-cli depends on the desktop: $cli_depends"
dpkg-deb -c "$cli" | awk '{print $NF}' >"$scratch/cli-files"
for f in ./usr/bin/tessivo-cli "./usr/$libdir/libtessivo_tools.so" "./usr/$libdir/libappstate.so" \
  "./usr/$libdir/libtessivo_i18n.so" "${catalogues[@]}" \
  ./usr/share/man/man1/tessivo-cli.1.gz ./usr/share/doc/tessivo-cli/copyright ./usr/share/doc/tessivo-cli/changelog.gz; do
  grep -qxF "$f" "$scratch/cli-files" || fail "$f is not in tessivo-cli"
done
! grep -Eq 'bin/tessivo$|libtesscore|libappstate_settings|libfaultpost|applications|icons' "$scratch/cli-files" || fail "the window's files are in tessivo-cli"
# Every file of the command line's package is in the window's, so one replaces the other whole.
grep -v '/$' "$scratch/cli-files" | while read -r f; do
  grep -qxF "$f" "$scratch/files" || [[ $f == ./usr/share/doc/tessivo-cli/* ]] || fail "$f is in tessivo-cli only"
done

lintian --pedantic --display-info --tag-display-limit 0 "$deb" "$cli" >"$scratch/lintian.txt" 2>&1 || true
cat "$scratch/lintian.txt"
! grep -q '^E: ' "$scratch/lintian.txt" || fail "lintian reports errors"
! grep -q '^W: ' "$scratch/lintian.txt" || fail "lintian reports warnings"
# Built with Debian's hardening flags: fortified calls, BIND_NOW, PIE, RELRO, stack protector.
! grep -q ' hardening-' "$scratch/lintian.txt" || fail "lintian finds binaries built without hardening"
echo "ok"
