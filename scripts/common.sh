# Shared by the scripts: configure and build one tree.
# usage: quarn_build <build-dir> [cmake args...]
quarn_build() {
    local dir=$1
    shift
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$QUARN_ROOT" -B "$dir" "${generator[@]}" "$@"
    else
        cmake -S "$QUARN_ROOT" -B "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" --parallel "$(nproc)"
}
