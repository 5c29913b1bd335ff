#!/usr/bin/env bash
# Builds the Windows program's libraries from Debian's own source packages with
# MinGW-w64, once, into a cache folder keyed by their versions:
#   ${TESSIVO_CACHE:-~/.cache/tessivo}/mingw-<key>
# and prints that folder. A folder is used only when it is complete and every file
# in it still matches the manifest written when it was finished: one that does not
# match is removed and built again; one without a manifest (an interrupted build)
# is finished first, each library not marked done being built again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The versions taken from the archive. Changing one, the compiler or the recipe
# revision gives a new cache folder.
wx_version=3.2.2+dfsg-2
curl_version=7.88.1-10+deb12u15
openssl_version=3.0.20-1~deb12u2
zlib_version=1:1.2.13.dfsg-1
pugixml_version=1.13-0.2
fmt_version=9.1.0+ds1-2
spdlog_version=1:1.10.0+ds-0.4
httplib_version=0.11.4+ds-1+deb12u1
recipe=4

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=${JOBS:-$(nproc)}
root=${TESSIVO_CACHE:-$HOME/.cache/tessivo}

# nlohmann-json's headers and GoogleTest's sources come from the installed packages.
hdr_versions=$(dpkg-query -W -f='${Package}=${Version} ' nlohmann-json3-dev googletest)
key=$(printf '%s\n' "$recipe" "$wx_version" "$curl_version" "$openssl_version" "$zlib_version" \
  "$pugixml_version" "$fmt_version" "$spdlog_version" "$httplib_version" "$hdr_versions" "$($cxx --version | head -1)" |
  sha256sum | cut -c1-16)
# Built in place: wx-config and the CMake files hold their own folder's path.
prefix=$root/mingw-$key

# Each line carries the seconds since the script began, so a log shows each library's time.
log() { echo "windows-deps: [$SECONDS s] $*" >&2; }

if [ -f "$prefix/manifest.sha256" ]; then
  if (cd "$prefix" && sha256sum --quiet --strict -c manifest.sha256 >/dev/null 2>&1); then
    echo "$prefix"
    exit 0
  fi
  log "$prefix does not match its manifest; building it again"
  rm -rf "$prefix"
fi
mkdir -p "$prefix/.stamps" "$prefix/src"
export PATH="$prefix/bin:$PATH"

# Debian's source package, unpacked with its patches; the archive's deb-src line
# is added once if the machine has none.
fetch() {
  local pkg=$1 version=$2 dir=$prefix/src/$1
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    if ! (cd "$dir" && apt-get source -qq --download-only "$pkg=$version" >/dev/null 2>&1); then
      if [ "$(id -u)" -ne 0 ]; then
        log "cannot fetch the source of $pkg $version (run as root once to enable the archive's source lines)"
        exit 1
      fi
      if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
          >/etc/apt/sources.list.d/debian-src.sources
      fi
      apt-get update -qq
      (cd "$dir" && apt-get source -qq --download-only "$pkg=$version" >/dev/null)
    fi
    (cd "$dir" && dpkg-source --no-check -x ./*.dsc tree >/dev/null)
    touch "$dir/.unpacked"
  fi
  echo "$dir/tree"
}

done_() { touch "$prefix/.stamps/$1"; }
built() { [ -f "$prefix/.stamps/$1" ]; }

cmake_dep() {  # source dir, build dir, options…
  local src=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DTESSIVO_MINGW_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
    { tail -30 "$build.log" >&2; exit 1; }
  cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 && cmake --install "$build" >>"$build.log" 2>&1 ||
    { tail -30 "$build.log" >&2; exit 1; }
}

start=$SECONDS
if ! built zlib; then
  log "zlib $zlib_version"
  src=$(fetch zlib "$zlib_version")
  # Debian's tarball has no Windows makefile; the library is these files.
  objs=$prefix/src/zlib-obj
  rm -rf "$objs" && mkdir -p "$objs"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
    trees uncompr zutil; do
    "$cc" -O2 -c "$src/$f.c" -o "$objs/$f.o"
  done
  rm -f "$objs/libz.a" && $host-ar rcs "$objs/libz.a" "$objs"/*.o
  install -D -m644 "$objs/libz.a" "$prefix/lib/libz.a"
  install -D -m644 -t "$prefix/include" "$src/zlib.h" "$src/zconf.h"
  done_ zlib
fi

if ! built pugixml; then
  log "pugixml $pugixml_version"
  src=$(fetch pugixml "$pugixml_version")
  cmake_dep "$src" "$prefix/src/pugixml-build" -DPUGIXML_BUILD_TESTS=OFF
  done_ pugixml
fi

if ! built googletest; then
  log "googletest (installed sources)"
  cmake_dep /usr/src/googletest "$prefix/src/googletest-build" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF
  done_ googletest
fi

# spdlog as one DLL (with fmt inside): the program's DLLs must log through one
# registry, or the error reporter would never see what the others log.
if ! built fmt; then
  log "fmt $fmt_version"
  src=$(fetch fmtlib "$fmt_version")
  cmake_dep "$src" "$prefix/src/fmt-build" -DFMT_DOC=OFF -DFMT_TEST=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  done_ fmt
fi

if ! built spdlog; then
  log "spdlog $spdlog_version (DLL)"
  src=$(fetch spdlog "$spdlog_version")
  cmake_dep "$src" "$prefix/src/spdlog-build" -DSPDLOG_BUILD_SHARED=ON -DSPDLOG_FMT_EXTERNAL=ON \
    -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
  done_ spdlog
fi

if ! built openssl; then
  log "OpenSSL $openssl_version"
  src=$(fetch openssl "$openssl_version")
  # Schannel carries the program's TLS; OpenSSL serves its hashes, signatures and
  # the fakes' TLS servers, so the old and national ciphers are left out.
  (cd "$src" && ./Configure mingw64 no-shared no-tests no-legacy no-engine no-comp no-srp no-dtls \
      no-ssl3 no-aria no-bf no-camellia no-cast no-idea no-md4 no-mdc2 no-rc2 no-rc4 no-rc5 no-seed \
      no-sm2 no-sm3 no-sm4 no-whirlpool no-cms no-ts --prefix="$prefix" --libdir=lib \
      CC="$cc" AR=$host-ar RANLIB=$host-ranlib RC=$host-windres >"$prefix/src/openssl.log" 2>&1 &&
    make -j"$jobs" build_libs >>"$prefix/src/openssl.log" 2>&1 &&
    make install_dev >>"$prefix/src/openssl.log" 2>&1) || { tail -30 "$prefix/src/openssl.log" >&2; exit 1; }
  done_ openssl
fi

if ! built curl; then
  log "curl $curl_version (Schannel)"
  src=$(fetch curl "$curl_version")
  cmake_dep "$src" "$prefix/src/curl-build" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DENABLE_UNICODE=OFF -DCURL_STATIC_CRT=OFF
  done_ curl
fi

if ! built wxwidgets; then
  # DLLs: the program and its own DLLs must share one wx (one wxTheApp, one event loop).
  log "wxWidgets $wx_version (MSW DLLs, the parts the program uses)"
  src=$(fetch wxwidgets3.2 "$wx_version")
  build=$prefix/src/wx-build
  rm -rf "$build" && mkdir -p "$build"
  # Debian's tarball leaves out the bundled image and XML libraries: none is needed.
  (cd "$build" && "$src/configure" --host=$host --build=x86_64-pc-linux-gnu --prefix="$prefix" \
      CC="$cc" CXX="$cxx" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
      --enable-shared --with-msw --with-zlib=sys --with-regex=builtin --without-libpng \
      --without-libjpeg --without-libtiff --without-expat --without-liblzma --without-opengl \
      --disable-xrc --disable-html --disable-aui --disable-propgrid --disable-ribbon \
      --disable-richtext --disable-stc --disable-webview --disable-mediactrl --disable-sound \
      --disable-svg --disable-debugreport --disable-sockets --disable-url --disable-fs_inet \
      --disable-webrequest --disable-ipc --disable-fswatcher --disable-joystick --disable-dialupman \
      --disable-docview --disable-mdi --disable-printarch --disable-postscript --disable-help \
      --disable-htmlhelp --disable-grid --disable-calendar --disable-datepick --disable-timepick \
      --disable-animatectrl --disable-wizarddlg --disable-splash --disable-treelist \
      --enable-precomp-headers >"$prefix/src/wx.log" 2>&1 &&
    make -j"$jobs" >>"$prefix/src/wx.log" 2>&1 && make install >>"$prefix/src/wx.log" 2>&1) ||
    { tail -40 "$prefix/src/wx.log" >&2; exit 1; }
  done_ wxwidgets
fi

# The fakes' HTTP servers: Debian's package splits the library in two; its
# source has the one header that holds it all.
if ! built httplib; then
  log "cpp-httplib $httplib_version (one header)"
  src=$(fetch cpp-httplib "$httplib_version")
  install -D -m644 "$src/httplib.h" "$prefix/include/httplib.h"
  done_ httplib
fi

if ! built headers; then
  log "nlohmann-json from the installed package"
  rm -rf "${prefix:?}/include/nlohmann" && cp -r /usr/include/nlohmann "$prefix/include/"
  done_ headers
fi

# The sources and build trees are not part of the cache.
rm -rf "$prefix/src" "$prefix/.stamps"
(cd "$prefix" && find . -type f -print0 | sort -z | xargs -0 sha256sum >"$root/.manifest-$key" &&
  mv "$root/.manifest-$key" manifest.sha256)
log "built $prefix in $((SECONDS - start)) s"
echo "$prefix"
