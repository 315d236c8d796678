# shellcheck shell=bash
# Sourced by scripts/run, scripts/test and .ci/run: the Debian packages the project needs and a
# function that installs those that are missing. Not meant to be run by itself.

# Build: compiler and CMake, JUCE 7 from Debian (its modules package pulls in the X11, ALSA,
# FreeType, GTK and codec headers JUCE compiles against), the codec libraries we link ourselves,
# GoogleTest and Google Benchmark. Checks: lv2ls (lilv-utils) lists the built LV2 bundle, and a
# second LV2 host is built on lilv and the LV2 headers (liblilv-dev, lv2-dev); Xvfb
# and fonts for anything that needs a display, one of them (Droid Sans Fallback, the small one)
# with the Chinese and Japanese characters that names may hold. Clang with its runtimes: the
# address-sanitizer build, which also builds the libFuzzer targets.
TRUBAXON_DEBIAN_PACKAGES=(
    cmake make g++ pkg-config
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev
    libfftw3-dev
    libfreetype-dev libasound2-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libgtest-dev googletest libbenchmark-dev
    lilv-utils liblilv-dev lv2-dev
    xvfb xauth fonts-dejavu-core fonts-droid-fallback fontconfig-config
    clang libclang-rt-14-dev
)

trubaxon_missing_packages() {
    local p
    for p in "${TRUBAXON_DEBIAN_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$p"
        fi
    done
}

# Installs only what is absent, so a second run does no package work at all.
trubaxon_install_missing_packages() {
    local missing
    mapfile -t missing < <(trubaxon_missing_packages)
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "error: missing packages (${missing[*]}) and not root; install them first" >&2
            return 1
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Parallel build jobs: TRUBAXON_JOBS, else the number of cores.
trubaxon_jobs() {
    echo "${TRUBAXON_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# Points HOME and the XDG folders at a private folder, so that the plug-in's per-user folders
# never land in the real user's home. Use it only for running our programs, not for the build
# (the compiler cache lives in the real home).
trubaxon_private_home() {
    local home="$1"
    mkdir -p "$home"
    export HOME="$home"
    export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
           XDG_CACHE_HOME="$home/.cache" XDG_DOCUMENTS_DIR="$home/Documents"
}

# The address + undefined-behaviour sanitizer build, with clang so that the libFuzzer targets come
# out of the same build (scripts/sanitize and scripts/fuzz share it). -O1 with line tables only:
# the sanitizers' usual level, and JUCE's large module files build well over twice as fast.
trubaxon_configure_asan() {
    local root="$1" build="$2"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTRUBAXON_SANITIZE=address -DTRUBAXON_FUZZ=ON \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
        -DTRUBAXON_BUILD_BENCH=OFF -DTRUBAXON_BUILD_TOOLS=OFF >/dev/null
}
