#!/usr/bin/env bash
# Makes the whole release in build/packages/, installing what it needs on
# Debian first (as root, only what is missing): the files README.md lists
# under "Which file to take", and their checksums in SHA256SUMS, for
# sha256sum -c.
#
# The Debian packages come from the source package (debian/), whose
# .orig.tar.gz is the release's source tarball, unpacked and built in
# build/debian/: the amd64 package by sbuild in a clean chroot of Debian's
# essential packages and build-essential (Build-Depends proven), the arm64
# and armhf ones cross-built here with dpkg-buildpackage -a, and the amd64
# one here too, for the release's checks to hold equal to sbuild's.
#
# Every file carries the date of debian/changelog's newest entry, root as
# its owner and a fixed order, so the same sources give the same bytes in
# any folder. Each step's output is kept in build/logs/release/.
#
# With the argument "files", it makes the zip, the page and the source
# tarball alone, without installing anything: the release's checks build
# them so, twice, to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install.sh

packages=build/packages
debian=build/debian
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
if [[ ${1:-} != files ]]; then
    add_architectures arm64 armhf
    # shellcheck disable=SC2086 # one package a word
    install_missing $release_needs libc6:arm64 libc6:armhf
    # shellcheck disable=SC2086 # one package a word
    install_missing --no-install-recommends $debian_needs
    [[ ! -e .git ]] || install_missing git
    subordinate_ids
fi

read -r version epoch < <(cmake -P cmake/changelog.cmake)
rm -rf "$packages" "$debian"
mkdir -p "$packages" "$debian"

step "making the Windows zip" windows-zip cmake --workflow --preset windows-zip
rm -rf "$packages/_CPack_Packages"
# The page, as the web build makes it.
step "making the page" web-page cmake --workflow --preset web-page
cp build/web/column-minima.html "$packages/column-minima-$version-web.html"

# The sources: the files git tracks (in this folder whoever owns it, so that
# root may release a user's clone), or in a tree without git (an unpacked
# source tarball) every file but those under build/ and the compiled Python
# that configuring the page's tests leaves, under one folder.
source_files() {
    if [[ -e .git ]]; then
        git -c safe.directory="$PWD" ls-files
    else
        find . \( -path ./build -o -name __pycache__ \) -prune -o -type f -print | sed 's|^\./||'
    fi | LC_ALL=C sort
}
source_tarball() {
    source_files | tar --create --verbatim-files-from --files-from=- \
        --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mode=a+rX,u+w,go-w \
        --mtime="@$epoch" --transform="s|^|column-minima-$version/|" |
        gzip -9 --no-name >"$packages/column-minima-$version.tar.gz"
}
step "packing the sources" sources source_tarball
[[ ${1:-} != files ]] || exit 0

# The source package: the tarball as its .orig.tar.gz, unpacked beside it.
tree=$debian/column-minima-$version
cp "$packages/column-minima-$version.tar.gz" "$debian/column-minima_$version.orig.tar.gz"
tar -xzf "$debian/column-minima_$version.orig.tar.gz" -C "$debian"
in_tree() { (cd "$tree" && "$@"); }
# Here, without the unit tests' GoogleTest (the nocheck profile): sbuild's
# build of it runs them.
step "making the source package" source-package in_tree dpkg-buildpackage --build=source --build-profiles=nocheck --no-sign

[[ -s $sbuild_chroot ]] || step "making sbuild's chroot" chroot make_sbuild_chroot
mkdir -p "$debian/sbuild"
in_sbuild() { (cd "$debian/sbuild" && "$@"); }
step "building the amd64 package in a clean chroot (sbuild)" sbuild in_sbuild sbuild --chroot-mode=unshare \
    --chroot="$sbuild_chroot" --dist=bookworm --arch=amd64 --no-run-lintian --no-run-autopkgtest \
    --no-run-piuparts --no-apt-upgrade --no-apt-distupgrade "../column-minima_$version-1.dsc"

# Built here, without the tests: amd64, which the checks hold equal to
# sbuild's, and the ARM packages cross-built.
export DEB_BUILD_OPTIONS=nocheck
step "building the amd64 package here" amd64 in_tree dpkg-buildpackage --build=binary --build-profiles=nocheck --no-sign
for architecture in arm64 armhf; do
    step "cross-building the $architecture package" "$architecture" \
        in_tree dpkg-buildpackage --build=any --host-arch="$architecture" --build-profiles=cross,nocheck --no-sign
done

cp "$debian/sbuild/column-minima_$version-1_amd64.deb" "$debian/column-minima_$version-1_arm64.deb" \
    "$debian/column-minima_$version-1_armhf.deb" "$debian/column-minima_$version-1.dsc" \
    "$debian/column-minima_$version-1.debian.tar.xz" "$packages/"
(cd "$packages" && sha256sum -- *.deb *.dsc *.debian.tar.xz *.zip "column-minima-$version.tar.gz" *.html >SHA256SUMS)
echo "-- the release, in $packages/:"
cat "$packages/SHA256SUMS"
