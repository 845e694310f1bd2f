#!/usr/bin/env bash
# Builds the Debian package from a Release build in a scratch folder and checks it without
# installing it: its control fields, its maintainer scripts, the files at their paths, the
# extracted tool's and px95r72-cli's --version, that px95r72-cli needs no GUI library, its manual
# page and completion, the service's systemd unit (and its sandbox's exposure) and example conf,
# and the desktop entry and AppStream metadata against their validators.
#   scripts/check-package.sh            build folder build-package
#   PX_PACKAGE_BUILD=DIR scripts/check-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build="${PX_PACKAGE_BUILD:-build-package}"
root="$(mktemp -d -t px95r72-package.XXXXXX)"
trap 'rm -rf "$root"' EXIT

fail() { echo "Package check FAILED: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# The one application id: the desktop entry's file name in packaging/.
desktops=(packaging/*.desktop)
[ ${#desktops[@]} -eq 1 ] || fail "expected one desktop entry in packaging/, found ${#desktops[@]}"
id="$(basename "${desktops[0]}" .desktop)"

# Only what goes into the package: the tool and its chart plugin, px95r72-cli with its manual
# page and completion, the simulator and the icons.
step "Release build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPX_BUILD_TESTS=OFF \
  -DPX_BUILD_BENCHMARKS=OFF -DPX_SANITIZE=OFF >/dev/null
cmake --build "$build" --target px95r72 px95r72-trendchart px95r72-cli px95r72-sim px_icons px_cli_docs_files
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

step "cpack -G DEB"
rm -f "$build"/px95r72_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; fail "cpack"; }
debs=("$build"/px95r72_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no px95r72_${version}_*.deb in $build"
deb="${debs[0]}"

step "dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = px95r72 ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)', project $version"
depends="$(field Depends)"
names="$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')" # "libc6 (>= 2.34)" -> libc6
for dep in fonts-wqy-microhei qt6-translations-l10n libc6 libstdc++6 libqt6core6 libqt6gui6 \
  libqt6widgets6 libqt6serialport6 libqt6charts6 libmosquitto1; do
  grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done
# The tool loads Qt's Chinese texts from there; the package it depends on is what puts it there.
qt_zh=/usr/share/qt6/translations/qtbase_zh_CN.qm
grep -qxF "$qt_zh" <<<"$(dpkg -L qt6-translations-l10n 2>/dev/null || true)" ||
  fail "qt6-translations-l10n (installed by scripts/setup.sh) does not hold $qt_zh"
# px95r72-cli's completion needs bash-completion to be loaded at all.
recommends="$(field Recommends)"
grep -qx bash-completion <<<"$(tr ',' '\n' <<<"$recommends" | sed 's/^ *//; s/ .*//')" ||
  fail "Recommends lacks bash-completion: $recommends"
[ -n "$(field Description)" ] || fail "no description"

step "maintainer scripts"
control="$root/DEBIAN"
dpkg-deb -e "$deb" "$control"
# prerm stops the watch services, postinst starts them again after an upgrade, postrm tells
# systemd the unit is gone: executable POSIX sh that stops at the first error.
for script in prerm postinst postrm; do
  path="$control/$script"
  [ -f "$path" ] || fail "no $script in the package"
  [ -x "$path" ] || fail "$script is not executable"
  [ "$(head -n 1 "$path")" = "#!/bin/sh" ] || fail "$script does not start with #!/bin/sh"
  grep -qx 'set -e' "$path" || fail "$script does not set -e"
  sh -n "$path" || fail "$script: sh -n"
  shellcheck --shell=sh "$path" || fail "$script: shellcheck"
  echo "   $script"
done
# The chart plugin in /usr/lib/px95r72 is private: no script or trigger runs ldconfig for it.
ldconfig_calls="$(grep -l ldconfig "$control"/* | sed 's#.*/##' | tr '\n' ' ' || true)"
[ -z "$ldconfig_calls" ] || fail "ldconfig in $ldconfig_calls"
rm -rf "$control"

step "dpkg-deb -x into $root"
dpkg-deb -x "$deb" "$root"
outside="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -Ev '^\./(usr/?.*)?$' || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"
share="$root/usr/share"
expect() { # path, then what `file` must say of it
  [ -f "$1" ] || fail "missing ${1#"$root"}"
  file -b "$1" | grep -q "$2" || fail "${1#"$root"} is $(file -b "$1"), not $2"
  echo "   ${1#"$root"}"
}
expect "$root/usr/bin/px95r72" "ELF 64-bit LSB pie executable"
expect "$root/usr/bin/px95r72-sim" "ELF 64-bit LSB pie executable"
expect "$root/usr/bin/px95r72-cli" "ELF 64-bit LSB pie executable"
expect "$share/man/man1/px95r72-cli.1.gz" "gzip compressed data"
expect "$share/bash-completion/completions/px95r72-cli" "text"
# The chart plugin, where the tool looks for it (../lib/px95r72 from its bin folder). The tool
# itself does not link Qt Charts: the plugin brings it when the chart is first opened, and the
# plugin's libraries and symbols all resolve.
plugin="$root/usr/lib/px95r72/px95r72-trendchart.so"
expect "$plugin" "ELF 64-bit LSB shared object"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
! needed "$root/usr/bin/px95r72" | grep -q '^libQt6Charts' || fail "the tool links Qt Charts"
needed "$plugin" | grep -q '^libQt6Charts' || fail "the chart plugin does not link Qt Charts"
unresolved="$(ldd -r "$plugin" 2>&1 | grep -E 'not found|undefined symbol' || true)"
[ -z "$unresolved" ] || fail "the chart plugin does not resolve: $unresolved"
expect "$share/applications/$id.desktop" "text"
expect "$share/metainfo/$id.metainfo.xml" "XML"
expect "$share/icons/hicolor/scalable/apps/$id.svg" "SVG"
for size in 16 22 24 32 48 64 128 256; do
  expect "$share/icons/hicolor/${size}x${size}/apps/$id.png" "PNG image data, $size x $size,"
done
expect "$share/doc/px95r72/copyright" "text"
unit="$root/usr/lib/systemd/system/px95r72-watch@.service"
expect "$unit" "text"
expect "$share/doc/px95r72/watch.conf.example" "text"
modules="$root/usr/lib/modules-load.d/px95r72.conf"
expect "$modules" "text"
grep -q '^License: GPL-3.0-or-later' "$share/doc/px95r72/copyright" || fail "copyright licence"

step "one id for the desktop entry, the icon and the metadata"
desktop="$share/applications/$id.desktop"
metainfo="$share/metainfo/$id.metainfo.xml"
grep -qx "Icon=$id" "$desktop" || fail "desktop entry Icon is not $id"
grep -qx "Exec=px95r72" "$desktop" || fail "desktop entry does not start px95r72"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $id.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "metainfo licence"
newest="$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)"
[ "$newest" = "$version" ] || fail "newest release in the metainfo is '$newest', project $version"

step "the extracted tool runs"
printed="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/px95r72" --version)"
echo "   $printed"
[ "$printed" = "px95r72 $version" ] || fail "--version printed '$printed'"
"$root/usr/bin/px95r72-sim" --help >/dev/null || fail "px95r72-sim --help"

step "px95r72-cli runs without a display and needs no GUI library"
printed="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/px95r72-cli" --version)"
echo "   $printed"
[ "$printed" = "px95r72-cli $version" ] || fail "px95r72-cli --version printed '$printed'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/px95r72-cli" ports |
  grep -q '^Serial ports of this system:' || fail "px95r72-cli ports"
needed="$(needed "$root/usr/bin/px95r72-cli")"
echo "   needs: $(tr '\n' ' ' <<<"$needed")"
for lib in libQt6Core libQt6SerialPort; do
  grep -q "^$lib\." <<<"$needed" || fail "px95r72-cli does not link $lib"
done
if grep -Eq '^libQt6(Gui|Widgets|Charts)\.' <<<"$needed"; then
  fail "px95r72-cli links a GUI library: $needed"
fi
zcat "$share/man/man1/px95r72-cli.1.gz" | grep -q '^\.TH PX95R72\\-CLI 1 ' || fail "manual page"
bash -n "$share/bash-completion/completions/px95r72-cli" || fail "bash completion syntax"

step "the service: px95r72-watch@.service runs the packaged px95r72-cli, with MQTT"
grep -Eq '^libmosquitto\.so\.1$' <<<"$needed" || fail "px95r72-cli does not link libmosquitto"
grep -qx 'ExecStart=/usr/bin/px95r72-cli watch $PX95R72_WATCH_OPTIONS' "$unit" ||
  fail "the unit's ExecStart is not px95r72-cli watch \$PX95R72_WATCH_OPTIONS"
grep -q '^PX95R72_WATCH_OPTIONS="--port ' "$share/doc/px95r72/watch.conf.example" ||
  fail "the example conf sets no PX95R72_WATCH_OPTIONS"
# systemd checks an instance of the template, its command the extracted one (the manual page is
# not installed here; systemd itself need not run).
units="$(mktemp -d -t px95r72-unit.XXXXXX)"
instance="$units/px95r72-watch@ttyUSB0.service"
sed "s#/usr/bin/px95r72-cli#$root/usr/bin/px95r72-cli#" "$unit" >"$instance"
report="$(systemd-analyze verify --man=no "$instance" 2>&1)" ||
  { rm -rf "$units"; echo "$report"; fail "systemd-analyze verify"; }
# It reports unknown keys and unreadable values without failing.
[ -z "$report" ] || { rm -rf "$units"; echo "$report"; fail "systemd-analyze verify"; }
# The sandbox: systemd's rating of the instance's exposure, from 0 (none) to 10, at most 3.0
# (--threshold counts tenths). --offline reads the file, not a running systemd.
set +e
report="$(systemd-analyze security --offline=true --threshold=30 "$instance" 2>&1)"
status=$?
set -e
rm -rf "$units"
exposure="$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")"
[ -n "$exposure" ] || { echo "$report"; fail "systemd-analyze security rated nothing"; }
echo "   exposure $exposure (at most 3.0)"
[ "$status" -eq 0 ] || { echo "$report"; fail "the service's exposure is $exposure, above 3.0"; }
# The USB serial drivers, loaded at boot so that the unit's DeviceAllow=char-ttyUSB and
# char-ttyACM find their names in /proc/devices even before an adapter is plugged in.
for module in usbserial cdc_acm; do
  grep -qx "$module" "$modules" || fail "modules-load.d/px95r72.conf does not load $module"
done

step "desktop-file-validate"
# Not a word from it: errors, warnings and hints (two main categories, say) alike.
report="$(desktop-file-validate "$desktop" 2>&1)" || { echo "$report"; fail "desktop-file-validate"; }
[ -z "$report" ] || { echo "$report"; fail "desktop-file-validate"; }

step "appstreamcli validate --no-net"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

echo "Package check passed: $(basename "$deb") (px95r72 $version)"
