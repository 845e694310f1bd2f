#!/usr/bin/env bash
# Installs what the project needs from Debian 12's packages, and only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config     # build
  qt6-base-dev qt6-serialport-dev      # Qt 6 Widgets and SerialPort
  qt6-charts-dev libqt6opengl6-dev     # Qt Charts for the trend (its CMake package needs OpenGL)
  libgtest-dev libgmock-dev            # tests
  libbenchmark-dev                     # benchmarks (opt-in build)
  xvfb xauth                           # a display where none is present
  fonts-wqy-microhei                   # Chinese captions
  mbpoll                               # independent MODBUS master for the simulator's test
  qt6-svg-dev                          # the icon file's test renders the SVG
  dpkg-dev file                        # the package: cpack's dependency scan (dpkg-shlibdeps)
  desktop-file-utils appstream         # validators of the desktop entry and AppStream metadata
  libmosquitto-dev                     # the MQTT publisher's client library (found by pkg-config)
  mosquitto                            # the broker the MQTT tests start on loopback themselves
  openssl                              # the MQTT tests' certificates for mqtts://
  systemd                              # systemd-analyze checks the service's unit (not started)
  libmodbus-dev                        # the tests' libmodbus RTU slave (tests/peers, pkg-config)
  python3-pymodbus                     # the tests' pymodbus RTU slave, run by /usr/bin/python3
  python3-serial                       # pyserial, which opens the pseudo-terminal for pymodbus
  python3-serial-asyncio               # pymodbus's serial server needs it (only recommended)
  qt6-translations-l10n                # Qt's own texts in Chinese, a dependency of the package
  strace                               # the service's test holds its command to the unit's sandbox
  shellcheck                           # the package's maintainer scripts, checked as POSIX sh
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
# The broker's package would start it as a system service; the tests start their own on a port of
# their own, so no service is started while installing (policy-rc.d's 101: "action forbidden").
# A policy already in place is the machine's and stays as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
# Nor at the next boot, where systemd would start what the package enabled.
if [[ " ${missing[*]} " == *" mosquitto "* ]] && command -v systemctl >/dev/null; then
  $sudo systemctl disable mosquitto >/dev/null 2>&1 || true
fi
