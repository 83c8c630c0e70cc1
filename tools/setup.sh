# Shared set-up of ./run and ./test: install what is missing from Debian's
# archive, then configure and build into build/. Sourced, not run.

SFP_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
  libqcustomplot-dev xvfb xauth fonts-dejavu-core fonts-liberation python3-pyvisa python3-pyvisa-py python3-numpy libx11-dev
  locales libtirpc-dev rpcsvc-proto lxi-tools iproute2 libhdf5-dev qt6-svg-dev python3-h5py python3-pandas
  dpkg-dev file"

# Asked for by ./test --sanitize and ./test --fuzz: clang and its runtimes.
SFP_FUZZ_PACKAGES="clang libclang-rt-14-dev"
# The clang tree of ./test --sanitize and ./test --fuzz: sanitizers, libFuzzer's
# coverage everywhere (the fuzz programs link its main), no benchmarks.
SFP_ASAN_CMAKE_FLAGS="-DSFP_SANITIZE=ON -DSFP_FUZZ=ON -DSFP_BENCH=OFF"

# sfp_install_missing [EXTRA_PACKAGES]
sfp_install_missing() {
  local missing=()
  for p in $SFP_PACKAGES ${1:-}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  local rpcbind=0
  dpkg-query -W -f='${Status}' rpcbind 2>/dev/null | grep -q "install ok installed" || rpcbind=1
  [ ${#missing[@]} -eq 0 ] && [ $rpcbind -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq || return 1
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
  fi
  [ $rpcbind -eq 0 ] || sfp_install_rpcbind "$sudo"
}

# sfp_install_rpcbind SUDO: the VXI-11 tests need only the rpcbind binary (each
# runs one of its own in private namespaces). Its package would start a
# portmapper at once and enable it on TCP and UDP port 111 of every interface
# from then on: installed here with service starts refused (policy-rc.d, unless
# the machine has its own), and its units disabled again afterwards. An rpcbind
# installed before is left as it is.
sfp_install_rpcbind() {
  local sudo="$1" policy=/usr/sbin/policy-rc.d ours=0 rc=0
  echo "Installing: rpcbind (binary only: its service is neither started nor enabled)"
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Written by the soft front panel set-up while it installs rpcbind.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy" && ours=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends rpcbind || rc=1
  [ $ours -eq 1 ] && $sudo rm -f "$policy"
  if command -v systemctl >/dev/null 2>&1; then
    $sudo systemctl disable --now rpcbind.socket rpcbind.service >/dev/null 2>&1 || true
  fi
  return $rc
}

# sfp_build ROOT [TARGET...]: configures once, then builds the targets (all by
# default). SFP_BUILD_DIR names another build directory, SFP_CMAKE_FLAGS adds
# options to its configuration (for example -DSFP_SANITIZE=ON).
sfp_build() {
  local root="$1"; shift
  local build="${SFP_BUILD_DIR:-$root/build}"
  # SFP_WERROR=1 or 0 sets the warnings-as-errors option; unset leaves it.
  local werror=()
  case "${SFP_WERROR:-}" in
    1) werror=(-DSFP_WERROR=ON) ;;
    0) werror=(-DSFP_WERROR=OFF) ;;
  esac
  if [ ! -f "$build/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" -G Ninja ${SFP_CMAKE_FLAGS:-} "${werror[@]}" || return 1
  elif [ ${#werror[@]} -gt 0 ]; then
    cmake "$build" "${werror[@]}" >/dev/null || return 1
  fi
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$build" -j "$(nproc)" "${targets[@]}" || return 1
}
