#!/usr/bin/env bash
# Builds the program (installing the compiler and CMake first where they are
# missing, on Debian, as root) and starts it on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install.sh

install_missing cmake g++ ninja-build
echo "-- configuring the release build (build/release)"
cmake --preset release >/dev/null
echo "-- building column-minima"
cmake --build --preset release
echo "-- starting build/release/column-minima"
exec build/release/column-minima
