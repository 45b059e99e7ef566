#!/usr/bin/env bash
# Prints the project's source files, one path a line from the top folder,
# in a fixed order: the files git tracks, or in a tree without git (such as
# an unpacked source tarball) every file but those under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -e .git ]] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
else
    find . -path ./build -prune -o -type f -print | sed 's|^\./||'
fi | LC_ALL=C sort
