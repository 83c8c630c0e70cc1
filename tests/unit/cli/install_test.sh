#!/bin/sh
# The installation and the Debian package: cmake --install into a scratch
# root and cpack -G DEB, then the installed programs run from there, finding
# their libraries through RUNPATH alone, and the manual pages hold every
# option their --help names.
#   install_test.sh BUILD_DIR VERSION_TEXT
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected="usr/bin/ztq3071-sfp usr/bin/ztq3071-cli usr/bin/ztq3071-sim
usr/lib/ztq3071/libvisa.so usr/lib/ztq3071/libztq3071.so
usr/share/man/man1/ztq3071-sfp.1 usr/share/man/man1/ztq3071-cli.1 usr/share/man/man1/ztq3071-sim.1
usr/share/applications/ztq3071-sfp.desktop usr/share/icons/hicolor/32x32/apps/ztq3071-sfp.png"

# Runs the installed programs under ROOT with nothing of the build tree in reach.
check_root() {
  root=$1 what=$2
  for f in $expected; do [ -f "$root/$f" ] || fail "$what lacks /$f"; done
  out=$(env -u LD_LIBRARY_PATH -u ZTQ3071_VISA -u ZTQ3071_DRIVER "$root/usr/bin/ztq3071-cli" --version)
  [ "$out" = "ztq3071-cli $version" ] || fail "$what: ztq3071-cli --version says '$out'"
  out=$(env -u LD_LIBRARY_PATH "$root/usr/bin/ztq3071-sfp" --version)
  [ "$out" = "ztq3071-sfp $version" ] || fail "$what: ztq3071-sfp --version says '$out'"
  "$root/usr/bin/ztq3071-sim" --help >/dev/null || fail "$what: ztq3071-sim --help"
  # scan --all lists what the VISA library reads from its table: the
  # installed libvisa.so was found and loaded.
  printf 'VXI0::24::INSTR 127.0.0.1:1 intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24\n' > "$scratch/table"
  out=$(env -u LD_LIBRARY_PATH -u ZTQ3071_VISA -u ZTQ3071_DRIVER ZTVISA_RESOURCES="$scratch/table" \
        "$root/usr/bin/ztq3071-cli" scan --all 2>&1) || fail "$what: scan --all: $out"
  case $out in VXI0::24::INSTR*) ;; *) fail "$what: scan --all did not reach the installed VISA: $out" ;; esac
  # The driver library names no VISA library and no path to one: it binds its
  # vi* calls at run time to the VISA of the process, whatever its name.
  if command -v ldd >/dev/null; then
    if ldd "$root/usr/lib/ztq3071/libztq3071.so" | grep -q "libvisa"; then
      fail "$what: libztq3071.so needs a library named libvisa.so"
    fi
  fi
  for program in ztq3071-sfp ztq3071-cli ztq3071-sim; do
    page="$root/usr/share/man/man1/$program.1"
    for option in $("$root/usr/bin/$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -q -- "$(echo "$option" | sed 's/-/\\\\-/g')" "$page" || fail "$what: $program.1 lacks $option"
    done
  done
}

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
check_root "$scratch/root" "cmake --install"

(cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in $expected; do echo "$contents" | grep -q " \./$f\$" || fail "the package lacks /$f"; done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || fail "the package does not depend on Qt Widgets"
dpkg-deb -x "$deb" "$scratch/deb"
check_root "$scratch/deb" "the package"
echo "install and package: ok"
