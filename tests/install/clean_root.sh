#!/usr/bin/env bash
# clean_root.sh BUILD_DIR ?SUITE?
#
# Installs the Debian package that debian_package.sh made in BUILD_DIR into a
# new, minimal Debian system (mmdebstrap, default suite bookworm), with
# apt-get install as a user would, so only Debian's own packages come with
# it; then, inside it, runs an installed example from /tmp and, with tcl8.6
# added (a recommendation of the package, which this root leaves out),
# loads hym into tclsh8.6. Needs root, mmdebstrap and the Debian archive; takes about
# a minute, so tests/run-all leaves it out.
set -euo pipefail
build=$(cd "$1" && pwd)
suite=${2:-bookworm}
deb=$(cd "$build" && ls korva_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "clean root: no korva_*.deb in $build (run debian_package.sh)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "clean root: mmdebstrap is not installed" >&2; exit 1; }
root=$build/clean-root
rm -rf "$root"

check_example='cd /tmp && korva /usr/share/doc/korva/examples/loops.tcl out 2>/dev/null &&
               test -s out/cpm.dat && test -s out/cmh.dat && test -s out/dok.dat &&
               echo "clean root: korva ran the example: $(ls out)"'
check_tclsh='printf "%s\n" "package require hym" "hym_scalar New m cpm" "\$m ApplyH 120" \
                 "puts [list [package present Kc] [\$m GetIrrM]]" >/tmp/m.tcl &&
             tclsh8.6 /tmp/m.tcl 2>/dev/null | tee /tmp/m.out &&
             test "$(cat /tmp/m.out)" = "1.2.0.0 0.99825430574010299" &&
             echo "clean root: tclsh8.6 loaded hym"'

mmdebstrap --variant=apt --quiet \
    --customize-hook="copy-in $build/$deb /tmp" \
    --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$deb" \
    --customize-hook="chroot \"\$1\" sh -c '$check_example'" \
    --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q tcl8.6" \
    --customize-hook="chroot \"\$1\" sh -c '$check_tclsh'" \
    "$suite" "$root"
rm -rf "$root"
echo "clean root: $deb installs and runs in a new $suite system"
