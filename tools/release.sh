#!/usr/bin/env bash
# Makes the whole release in build/packages/, installing what it needs on
# Debian first (as root, only what is missing):
#
#   column-minima_<version>_amd64.deb   64-bit PC Linux (Debian, Ubuntu)
#   column-minima_<version>_arm64.deb   64-bit ARM Linux (Raspberry Pi OS 64-bit...)
#   column-minima_<version>_armhf.deb   32-bit ARM Linux (Raspberry Pi OS 32-bit)
#   column-minima-<version>-win64.zip   64-bit Windows
#   column-minima-<version>-web.html    one page, for any browser
#   column-minima-<version>.tar.gz      the sources, under column-minima-<version>/
#   SHA256SUMS                          the checksums of the six, for sha256sum -c
#
# Every file carries the date of the newest changelog entry, root as its
# owner and a fixed order, so the same sources give the same bytes in any
# folder. Each package is a CMake workflow (CMakePresets.json); each step's
# output is kept in build/logs/release/.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install.sh

packages=build/packages
logs=build/logs/release
mkdir -p "$logs"
install_log=$logs/install.log
: >"$install_log"
# Files get the same permissions whoever runs this.
umask 022

# One step: a line saying what it does, its output in its log, and the end
# of that log should it fail.
step() {
    local title=$1 log=$logs/$2.log
    shift 2
    echo "-- $title"
    if ! "$@" >"$log" 2>&1; then
        tail -n 30 "$log"
        echo "release: $title failed; the whole output is in $log" >&2
        exit 1
    fi
}

# dpkg-shlibdeps finds the Depends of an ARM program in that machine's C
# library, installed through Debian's multiarch; git lists a clone's files.
add_architectures arm64 armhf
install_missing cmake ninja-build ccache g++ dpkg-dev g++-mingw-w64-x86-64-posix \
    g++-aarch64-linux-gnu g++-arm-linux-gnueabihf libc6:arm64 libc6:armhf emscripten
[[ ! -e .git ]] || install_missing git

rm -rf "$packages"
for package in deb arm64-deb armhf-deb windows-zip; do
    step "making $package" "$package" cmake --workflow --preset "$package"
done
rm -rf "$packages/_CPack_Packages"

# The sources: the files git tracks (in this folder whoever owns it, so that
# root may release a user's clone), or in a tree without git (an unpacked
# source tarball) every file but those under build/, under one folder.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
epoch=$(cmake -P cmake/source_date_epoch.cmake)
source_files() {
    if [[ -e .git ]]; then
        git -c safe.directory="$PWD" ls-files
    else
        find . -path ./build -prune -o -type f -print | sed 's|^\./||'
    fi | LC_ALL=C sort
}
source_tarball() {
    source_files | tar --create --verbatim-files-from --files-from=- \
        --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mode=a+rX,u+w,go-w \
        --mtime="@$epoch" --transform="s|^|column-minima-$version/|" |
        gzip -9 --no-name >"$packages/column-minima-$version.tar.gz"
}
step "packing the sources" sources source_tarball
# The page, as the web build makes it.
step "making the page" web-page cmake --workflow --preset web-page
cp build/web/column-minima.html "$packages/column-minima-$version-web.html"

(cd "$packages" && sha256sum -- *.deb *.zip *.tar.gz *.html >SHA256SUMS)
echo "-- the release, in $packages/:"
cat "$packages/SHA256SUMS"
