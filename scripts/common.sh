# Shared by scripts/run and scripts/test: install what is missing, configure, build.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${KORVALITE_BUILD_DIR:-$ROOT/build}
# -noreset: by default the server resets when its last client leaves and
# drops a client that connects during the reset ("could not connect to
# display"); between short tests the suite's display is often empty.
XVFB_ARGS=(-a -s "-screen 0 1920x1080x24 -noreset")

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages [list file]: installs the packages of the list (default
# scripts/packages.txt) that are not installed yet.
install_packages() {
    local list=${1:-$ROOT/scripts/packages.txt}
    local wanted missing=()
    mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    # The cache is keyed on paths relative to the checkout, so a fresh clone in
    # another folder reuses what earlier builds compiled.
    export CCACHE_BASEDIR="$ROOT"
    export CCACHE_NOHASHDIR=true
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-15G}
    # With the main-thread checks: a call of a main-thread-only entry from
    # another thread ends the program or the test there, naming the function.
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALITE_THREAD_CHECKS=ON
    cmake --build "$BUILD_DIR"
}

# in_private_network command...: runs the command in a network namespace of
# its own with only the loopback interface up, when the machine allows it
# (unprivileged user namespaces or root): no other program of the machine
# can then reach its sockets nor hold the ports it binds (Art-Net's 6454).
# Elsewhere, or with KORVALITE_SHARED_NETWORK set, the command runs as it
# is. The X server that xvfb-run starts inside sits in the same namespace as
# its clients. The Art-Net tests and the preferences dialog's test move into
# a network of their own by themselves as well.
in_private_network() {
    if [ -z "${KORVALITE_SHARED_NETWORK:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null \
        && unshare --net --map-root-user true 2>/dev/null; then
        unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' sh "$@"
    else
        echo "No private network here: running beside the machine's other programs"
        "$@"
    fi
}
