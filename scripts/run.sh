#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool.
#   scripts/run.sh              COM1 is a simulated sensor on a pseudo-terminal
#   scripts/run.sh /dev/ttyUSB0 COM1 is that device: a real sensor
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPX_BUILD_TESTS=OFF
cmake --build build --target px95r72 px95r72-sim

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap cleanup EXIT INT TERM

if [ $# -ge 1 ]; then
  device="$1"
else
  # The simulator prints the device to open as its first line, then a line per exchange.
  log="$(mktemp -t px95r72-sim.XXXXXX)"
  build/px95r72-sim --paced >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    device="$(head -n 1 "$log")"
    [ -n "$device" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
  [ -n "$device" ] || { echo "The simulator did not start"; exit 1; }
  echo "Simulated sensor on $device"
fi

export PX95R72_COM1="$device"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb"
  xvfb-run -a -s "-screen 0 1024x768x24" build/px95r72
else
  build/px95r72
fi
