# shellcheck shell=bash
# Installing on Debian, as root, only what is missing, so that a second run
# installs nothing; sourced by the scripts. apt's own output goes to
# $install_log when that names a file, which then also says when nothing was
# missing.
#
#   add_architectures arm64 armhf   lets dpkg take packages of these machines
#   install_missing [--OPTION] PACKAGE...
#                                   installs those not installed yet, apt-get
#                                   taking the options
#   subordinate_ids                 gives root the user and group ids that
#                                   sbuild, mmdebstrap and autopkgtest map
#                                   into their user namespaces
#   $release_needs, $debian_needs   what tools/release.sh installs
#   make_sbuild_chroot              makes $sbuild_chroot where it is missing
#   $sbuild_chroot                  sbuild's and autopkgtest's chroot

# The release's compilers (the three Linux programs, the Windows one, the
# page), and dpkg-shlibdeps with the file command, which read the packages'
# dependencies. It also takes the arm64 and armhf C libraries, and git in a
# clone.
# shellcheck disable=SC2034 # read by tools/release.sh and tools/test.sh
release_needs="cmake ninja-build ccache g++ dpkg-dev file g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu
    g++-arm-linux-gnueabihf emscripten"
# The source package's tools, installed without what they only recommend:
# debhelper, which builds it; Debian's cross compilers; sbuild, which builds
# it in a chroot that mmdebstrap makes, both in user namespaces (uidmap).
# shellcheck disable=SC2034 # read by tools/release.sh and tools/test.sh
debian_needs="debhelper crossbuild-essential-arm64 crossbuild-essential-armhf sbuild mmdebstrap uidmap"
# shellcheck disable=SC2034 # read by tools/release.sh and the release's checks
sbuild_chroot=${XDG_CACHE_HOME:-$HOME/.cache}/sbuild/bookworm-amd64.tar

# apt's lists are read once a run (a shell and the shells it starts after),
# and again once dpkg takes another machine's packages, which they then lack.
lists_read=

add_architectures() {
    local architecture
    for architecture in "$@"; do
        dpkg --print-foreign-architectures | grep -qx "$architecture" ||
            { dpkg --add-architecture "$architecture" && lists_read=; }
    done
}

install_missing() {
    local missing=() options=() package
    for package in "$@"; do
        [[ $package == -* ]] && { options+=("$package"); continue; }
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    ((${#missing[@]})) || { [[ -z ${install_log:-} ]] || echo "nothing to install: $* installed already" >>"$install_log"; return 0; }
    echo "installing ${missing[*]}"
    # dpkg --configure -a first ends an install that an interrupt stopped.
    { { [[ -n $lists_read ]] || apt-get update; } && DEBIAN_FRONTEND=noninteractive dpkg --configure -a &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y "${options[@]}" "${missing[@]}"; } \
        >>"${install_log:-/dev/stdout}" 2>&1 || { [[ -n ${install_log:-} ]] && tail -n 20 "$install_log"; return 1; }
    lists_read=1
}

subordinate_ids() {
    local file
    for file in /etc/subuid /etc/subgid; do
        grep -qs "^root:" "$file" || echo "root:100000:65536" >>"$file"
    done
}

# sbuild's chroot, in which autopkgtest's testbeds start too: Debian's
# essential packages and build-essential alone, made once a machine where
# sbuild looks for it.
make_sbuild_chroot() {
    [[ -s $sbuild_chroot ]] && return 0
    mkdir -p "${sbuild_chroot%/*}" &&
        mmdebstrap --variant=buildd --mode=unshare --format=tar bookworm "$sbuild_chroot.part" &&
        mv "$sbuild_chroot.part" "$sbuild_chroot"
}
