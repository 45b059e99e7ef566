#!/usr/bin/env bash
# The release's checks that Debian's own tools make, after tools/release.sh,
# one a call (each a test of the release's, tests/CMakeLists.txt):
#   lintian        no tag on the source package and the three packages but
#                  those debian/ overrides, each with its reason
#   autopkgtest    debian/tests against the amd64 package, in a throwaway
#                  testbed made from sbuild's chroot
#   reproducible   the packages built twice by reprotest from the unpacked
#                  source tarball, the second time under every variation
#                  this machine can make, and the zip, the page and the
#                  tarball likewise under those that apply to them; the
#                  first builds of these are the release's own files too
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/install.sh
read -r version _ < <(cmake -P cmake/changelog.cmake)
debian=build/debian packages=build/packages
name=column-minima_$version-1

check_lintian() {
    local changes=("$debian/${name}_source.changes" "$debian/sbuild/${name}_amd64.changes"
        "$debian/${name}_arm64.changes" "$debian/${name}_armhf.changes") output
    output=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "${changes[@]}" 2>&1 |
        grep -v '^running with root privileges is not recommended!$') || true
    [[ -z $output ]] || { echo "$output"; return 1; }
    echo "lintian: no tag on ${changes[*]}"
}

check_autopkgtest() {
    rm -rf "$debian/autopkgtest"
    autopkgtest --setup-commands='apt-get update' --output-dir="$debian/autopkgtest" \
        "$packages/${name}_amd64.deb" "$debian/column-minima-$version/" \
        -- unshare --release bookworm --arch amd64 --tarball "$sbuild_chroot"
}

# reprotest (0.7.23) runs sudo as "sudo -h localhost", which sudo 1.9.13
# refuses unless the host is the machine's own name: the host is always
# this machine, so a sudo of its own, first on reprotest's PATH, drops it.
sudo_without_host() {
    mkdir -p "$1"
    # shellcheck disable=SC2016 # the lines of a script
    printf '%s\n' '#!/bin/sh' '[ "$1" = -h ] && [ "$2" = localhost ] && shift 2' 'exec /usr/bin/sudo "$@"' >"$1/sudo"
    chmod +x "$1/sudo"
}

# Builds with reprotest in $1 (a folder of build/reprotest/) what command
# $2 makes of the unpacked source tarball, artifacts $3, under the
# variations that follow; on a mismatch it shows diffoscope's report and
# names the files that differ. The build starts beside the sources, where
# the user it runs as may write what dpkg-buildpackage writes.
reprotest_build() {
    local work=build/reprotest/$1 command=$2 artifacts=$3
    shift 3
    rm -rf "$work" && mkdir -p "$work/sources"
    tar -xzf "$packages/column-minima-$version.tar.gz" -C "$work/sources"
    if ! PATH=$PWD/build/reprotest/bin:$PATH reprotest --verbosity=1 --store-dir="$work/store" "$@" \
        -c "cd column-minima-$version && $command" "$work/sources" "$artifacts"; then
        (cd "$work/store/control" && find . -type f | while read -r file; do
            cmp -s "$file" "../experiment-1/$file" || echo "differs: ${file##*/}"
        done)
        return 1
    fi
}

check_reproducible() {
    local user=column-minima-build variations=(--vary=domain_host.use_sudo=1) made file
    sudo_without_host build/reprotest/bin
    # The user the second build runs as, there only while they run.
    id -u "$user" >/dev/null 2>&1 || useradd --system --user-group --no-create-home --home-dir /nonexistent "$user"
    # shellcheck disable=SC2064 # the user named now
    trap "userdel $user" EXIT
    variations+=("--vary=user_group.available+=$user:$user")
    # reprotest's other locale.
    locale -a | grep -qx et_EE.utf8 || localedef -i et_EE -f UTF-8 et_EE.UTF-8
    if [[ ! -c /dev/fuse ]]; then
        echo "not varied: fileordering: this machine has no /dev/fuse, which disorderfs needs"
        variations+=(--vary=-fileordering)
    fi
    made=$(reprotest_build debs "DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --no-sign -b" "*.deb" \
        "${variations[@]}" 2>&1) || { echo "$made"; return 1; }
    grep -i "variation\|^No differences\|^Reproduction" <<<"$made"
    # The zip and the page are built from Debian's cross compiler and
    # emscripten, whose caches are in home: home is not varied, nor the
    # user, nor the order of files, which only the packages' build reads.
    made=$(reprotest_build files "bash tools/release.sh files" "column-minima-$version/build/packages/*" \
        --variations=-all,+time,+timezone,+locales,+umask,+build_path,+environment,+exec_path,+aslr,+num_cpus,+kernel \
        2>&1) || { echo "$made"; return 1; }
    grep -i "variation\|^No differences\|^Reproduction" <<<"$made"
    for file in "build/reprotest/files/store/control/source-root/column-minima-$version/build/packages"/*; do
        cmp "$file" "$packages/${file##*/}" || { echo "the release's ${file##*/} is not the one built from its sources"; return 1; }
    done
    echo "the zip, the page and the tarball built from the tarball are the release's"
}

"check_$1"
