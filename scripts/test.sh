#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test: unit, handler, serial line, simulator and whole-window tests. Before them, the Debian
# package is built from a Release build and checked (scripts/check-package.sh), so that ctest's
# summary stays the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPX_SANITIZE=ON
cmake --build build-test
scripts/check-package.sh
ctest --test-dir build-test --output-on-failure --timeout 300
