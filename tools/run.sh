#!/usr/bin/env bash
# Builds the program (installing the compiler and CMake first where they are
# missing, on Debian, as root) and starts it on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for package in cmake g++ make; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec build/release/column-minima
