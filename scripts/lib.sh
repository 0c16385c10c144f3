# Shared by the project's scripts: package installation and the build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the packages of scripts/packages.txt that are missing, through
# apt-get as root or through sudo; names them when neither is possible.
ensure_packages() {
    local missing=() pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done <"$ROOT/scripts/packages.txt"
    ((${#missing[@]} == 0)) && return 0

    echo "Installing missing packages: ${missing[*]}"
    local run=()
    if [[ $(id -u) -eq 0 ]]; then
        run=()
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        run=(sudo)
    elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
        run=(sudo)
    else
        echo "error: these packages are missing and cannot be installed without root:" >&2
        echo "  ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${run[@]}" apt-get update -q || true
    if ! "${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
        echo "error: apt-get could not install: ${missing[*]}" >&2
        return 1
    fi
}

# configure_tree DIR [cmake options...]: configures DIR once (RelWithDebInfo
# unless the options say otherwise); later calls only pass the options on.
configure_tree() {
    local dir="$1"
    shift
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        # Ninja where it is installed (scripts/packages.txt has it); a tree
        # configured before with another generator keeps its own.
        local generator=()
        command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
        cmake -S "$ROOT" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    else
        cmake "$dir" "$@" >/dev/null
    fi
}

# clang_tree DIR: DIR is to be built with clang; a tree that an earlier run
# configured with another compiler is started afresh.
clang_tree() {
    local dir="$1"
    if [[ -f "$dir/CMakeCache.txt" ]] &&
        ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt"; then
        echo "$dir was configured with another compiler; starting it afresh"
        rm -rf "$dir"
    fi
}

# compile_tree DIR [target...]: builds the targets (everything when none are
# named) incrementally, on every core.
compile_tree() {
    local dir="$1"
    shift
    local targets=()
    (($# > 0)) && targets=(--target "$@")
    cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}

# The fuzz tree's options (scripts/test, scripts/fuzz, scripts/lint): clang,
# libFuzzer's hooks, -O1 and line tables, as libFuzzer's documentation builds.
fuzz_tree_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")

# test_jobs [PER_CORE]: how many tests CTest runs at once. Most tests wait on
# line time (a pty at 9600 baud, a peer's reply, a broker), using a tenth of a
# core or less, so several share a core: PER_CORE a core (default 3), at
# least 4, at most 24.
test_jobs() {
    local n=$((${1:-3} * $(nproc)))
    ((n < 4)) && n=4
    ((n > 24)) && n=24
    echo "$n"
}

# build DIR [cmake options...]: configures once, then builds incrementally.
build_tree() {
    local dir="$1"
    shift
    configure_tree "$dir" "$@" && compile_tree "$dir"
}

# sanitizer_env REPORT_DIR: options for programs built with CORVANE_SANITIZE.
# Every report, also one from a child process such as the simulator, goes to a
# file REPORT_DIR/report.<pid> and stops the program that made it; a run is
# clean only when REPORT_DIR stays empty. (One name for both: in clang's
# combined runtime the last options parsed decide the file of every report.)
sanitizer_env() {
    local reports="$1"
    mkdir -p "$reports"
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/report"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
    export LSAN_OPTIONS="print_suppressions=0:suppressions=$ROOT/scripts/lsan.supp"
}
