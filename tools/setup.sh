# Shared set-up of ./run and ./test: install what is missing from Debian's
# archive, then configure and build into build/. Sourced, not run.

SFP_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
  libbenchmark-dev libqcustomplot-dev xvfb xauth fonts-dejavu-core fonts-liberation python3-pyvisa python3-pyvisa-py python3-numpy
  locales libtirpc-dev rpcsvc-proto rpcbind lxi-tools iproute2"

# Asked for by ./test --fuzz: clang and its libFuzzer runtime.
SFP_FUZZ_PACKAGES="clang libclang-rt-14-dev"

# sfp_install_missing [EXTRA_PACKAGES]
sfp_install_missing() {
  local missing=()
  for p in $SFP_PACKAGES ${1:-}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# sfp_build ROOT [TARGET...]: configures once, then builds the targets (all by
# default). SFP_BUILD_DIR names another build directory, SFP_CMAKE_FLAGS adds
# options to its configuration (for example -DSFP_SANITIZE=ON).
sfp_build() {
  local root="$1"; shift
  local build="${SFP_BUILD_DIR:-$root/build}"
  if [ ! -f "$build/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" -G Ninja ${SFP_CMAKE_FLAGS:-} || return 1
  fi
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$build" -j "$(nproc)" "${targets[@]}" || return 1
}
