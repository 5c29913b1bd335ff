#!/usr/bin/env bash
# Makes po/tessivo.pot, the template every translation starts from, out of the
# texts marked in the program's sources: _() and N_() (platform/i18n/tr.h, and
# wx's _() in the window), wxTRANSLATE, wxPLURAL and wxGETTEXT_IN_CONTEXT. The
# file holds no date, so the same sources always give the same bytes.
#   scripts/pot.sh           rewrites po/tessivo.pot
#   scripts/pot.sh --check   fails, showing the difference, when po/tessivo.pot is not current
# Needs xgettext (Debian's gettext).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[ "${1:-}" = --check ] && check=1
export LC_ALL=C  # the file order, and xgettext's own messages, the same everywhere

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's own code; the tests', the benchmarks' and the installer's helper
# have nothing a user of the program reads.
find appstate cli faultpost platform program tesscore tools -type f \( -name '*.cpp' -o -name '*.h' \) |
  sort >"$work/sources"
xgettext --language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file --force-po \
  --package-name=Tessivo --copyright-holder=Corvalen \
  --keyword --keyword=_ --keyword=N_ --keyword=wxTRANSLATE --keyword=wxPLURAL:1,2 \
  --keyword=wxGETTEXT_IN_CONTEXT:1c,2 \
  --files-from="$work/sources" --output="$work/raw.pot"
sed '/^"POT-Creation-Date: /d' "$work/raw.pot" >"$work/tessivo.pot"

if [ $check = 1 ]; then
  if ! cmp -s "$work/tessivo.pot" po/tessivo.pot; then
    diff -u po/tessivo.pot "$work/tessivo.pot" || true
    echo "po/tessivo.pot is not what the sources give: run scripts/pot.sh (or the pot target) and commit it" >&2
    exit 1
  fi
  exit 0
fi
cp "$work/tessivo.pot" po/tessivo.pot
