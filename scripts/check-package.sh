#!/usr/bin/env bash
# Checks the Debian package that package.sh made (or the one named by the first argument): lintian
# finds no error in it, its desktop entry and AppStream metadata pass their validators, and
# unpacked into a throwaway root its files are where a desktop looks for them, with the desktop
# entry starting the packaged program. Needs the packages of setup-debian.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

RELEASE_BUILD_DIR=build/release
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$RELEASE_BUILD_DIR/CMakeCache.txt"; }
app_id=$(cache_value QOR_APP_ID)
scheme=$(cache_value QOR_SCHEME)
version=$(cache_value QOR_VERSION)
if [ $# -gt 0 ]; then
  deb=$1
else
  deb=$(ls -t "$RELEASE_BUILD_DIR"/*.deb | head -n 1)
fi

failed=0
check() {
  if ! "$@"; then
    failed=1
  fi
}
problem() {
  echo "check-package: $*" >&2
  failed=1
}

echo "check-package: $deb"
# Errors fail the run; warnings are shown. lintian warns when run as root, which CI does.
check lintian --fail-on error --display-info "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

entry=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
for file in "$entry" "$metainfo"; do
  if [ ! -f "$file" ]; then
    echo "check-package: FAILED: the package lacks ${file#"$root"}" >&2
    exit 1
  fi
done

check desktop-file-validate "$entry"
check appstreamcli validate --no-net "$metainfo"

# The desktop entry starts the packaged program, under the packaged icon, for the scheme's links.
key() { sed -n "s/^$1=//p" "$entry"; }
read -r program _ <<<"$(key Exec)"
case "$program" in
  /usr/bin/*) [ -x "$root$program" ] || problem "Exec names $program, which the package lacks" ;;
  *) problem "Exec names $program, not a program in /usr/bin" ;;
esac
# The program loads its web-process extension from ../lib/qor-club-desktop/web-extensions.
[ -f "$root/usr/lib/qor-club-desktop/web-extensions/libqor-navigation-guard.so" ] ||
  problem "the web-process extension is not where the program loads it from"
[ "$(key Icon)" = "$app_id" ] || problem "Icon is $(key Icon), not $app_id"
[ "$(key StartupWMClass)" = "$app_id" ] || problem "StartupWMClass is not $app_id"
[ "$(key MimeType)" = "x-scheme-handler/$scheme;" ] || problem "MimeType is $(key MimeType)"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  problem "the metadata does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || problem "the metadata lacks release $version"

# The icon in the theme's sizes, each drawn at its folder's size.
icons=0
for icon in "$root"/usr/share/icons/hicolor/*/apps/"$app_id".png; do
  [ -f "$icon" ] || break
  icons=$((icons + 1))
  size=$(basename "$(dirname "$(dirname "$icon")")")
  actual=$(identify -format '%wx%h' "$icon")
  [ "$actual" = "$size" ] || problem "${icon#"$root"} is $actual"
done
[ "$icons" -gt 0 ] || problem "no hicolor icon named $app_id"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$app_id.png" ] ||
  problem "no 48x48 icon, the size every icon theme must have"
scalable=$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg
[ -f "$scalable" ] && rsvg-convert -w 16 -h 16 "$scalable" >/dev/null ||
  problem "no scalable icon that draws"

if [ "$failed" -ne 0 ]; then
  echo "check-package: FAILED" >&2
  exit 1
fi
echo "check-package: passed ($icons icon sizes)"
