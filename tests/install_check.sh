#!/bin/sh
# The install into a staging prefix: the program, its launcher, its icons and its software-centre
# description land where a Linux desktop looks for them, the desktop's own validators accept them,
# and their names agree with each other and with the program.
#
#   tests/install_check.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
id=com.kav.vavarazi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$stage/usr" >/dev/null
share=$stage/usr/share
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml

test -x "$stage/usr/bin/vavarazi" || fail "no bin/vavarazi"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2
  fail "appstreamcli refused $metainfo"
}
test -f "$share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"
for n in 16 24 32 48 64 128 256 512; do
  png=$share/icons/hicolor/${n}x${n}/apps/$id.png
  test -f "$png" || fail "no ${n}x${n} icon"
  size=$(/usr/bin/identify -format '%wx%h %m' "$png")
  test "$size" = "${n}x${n} PNG" || fail "$png is $size"
done

# The window's application id is the desktop file's name, its window class and its icon name.
grep -qx "Icon=$id" "$desktop" || fail "the desktop file names another icon"
grep -qx "StartupWMClass=$id" "$desktop" || fail "the desktop file names another window class"
grep -qx "Exec=vavarazi" "$desktop" || fail "the desktop file starts another program"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the description launches another file"
grep -q "<id>$id</id>" "$metainfo" || fail "the description has another id"
version=$("$stage/usr/bin/vavarazi" --version | sed 's/^vavarazi //')
grep -q "<release version=\"$version\"" "$metainfo" || fail "the description lists no release $version"
echo "install_check: ok ($(find "$stage/usr" -type f | wc -l) files, version $version)"
