# shellcheck shell=bash
# Installing on Debian, as root, only what is missing, so that a second run
# installs nothing; sourced by the scripts. apt's own output goes to
# $install_log when that names a file, which then also says when nothing was
# missing.
#
#   add_architectures arm64 armhf   lets dpkg take packages of these machines
#   install_missing PACKAGE...      installs those not installed yet
#   $release_needs                  what tools/release.sh installs

# The release's compilers (the three Linux programs, the Windows one, the
# page), and dpkg-shlibdeps with the file command, which read the packages'
# dependencies. It also takes the arm64 and armhf C libraries, and git in a
# clone.
# shellcheck disable=SC2034 # read by tools/release.sh and tools/test.sh
release_needs="cmake ninja-build ccache g++ dpkg-dev file g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu
    g++-arm-linux-gnueabihf emscripten"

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
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    ((${#missing[@]})) || { [[ -z ${install_log:-} ]] || echo "nothing to install: $* installed already" >>"$install_log"; return 0; }
    echo "installing ${missing[*]}"
    # dpkg --configure -a first ends an install that an interrupt stopped.
    { { [[ -n $lists_read ]] || apt-get update; } && DEBIAN_FRONTEND=noninteractive dpkg --configure -a &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; } \
        >>"${install_log:-/dev/stdout}" 2>&1 || { [[ -n ${install_log:-} ]] && tail -n 20 "$install_log"; return 1; }
    lists_read=1
}
