# Shared by scripts/test and scripts/try.
setup_if_needed() {
  local stamp=build/.setup-done
  if [[ ! -f $stamp ]] || [[ scripts/setup -nt $stamp ]] || [[ tests/e2e/package-lock.json -nt $stamp ]]; then
    scripts/setup
    mkdir -p build && touch "$stamp"
  fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
