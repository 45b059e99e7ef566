#!/usr/bin/env bash
# Installs what the tests need on Debian (as root, only what is missing),
# then builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev strace valgrind)
missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

echo "== Linux build: unit and end-to-end tests"
cmake --preset default
cmake --build --preset default
ctest --preset default
