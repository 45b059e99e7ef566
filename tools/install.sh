# shellcheck shell=bash
# Installing what a script needs on Debian, as root; sourced by the tools.
# Only what is missing is installed, so a second run installs nothing.
#
#   add_architectures arm64 armhf   lets dpkg take packages of these machines
#   install_missing PACKAGE...      installs those not installed yet
#
# apt's own output goes to $install_log when that names a file.

install_log=${install_log:-}

add_architectures() {
    local architecture
    for architecture in "$@"; do
        if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            echo "adding the $architecture architecture to dpkg"
            dpkg --add-architecture "$architecture"
        fi
    done
}

install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "installing ${missing[*]}"
    if [[ -n $install_log ]]; then
        { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; } \
            >"$install_log" 2>&1 || { tail -n 20 "$install_log"; return 1; }
    else
        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    fi
}
