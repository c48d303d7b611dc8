#!/usr/bin/env bash
# debian_package.sh BUILD_DIR
#
# Builds the Debian package with cpack and checks it without installing it:
# every dependency is a Debian package (the ones of this machine that the
# program links), and the files a user needs are in it where the program,
# Tcl and CMake look for them. tests/install/clean_root.sh installs it
# into a new Debian system.
set -euo pipefail
build=$(cd "$1" && pwd)

fail() {
    echo "debian package: $*" >&2
    exit 1
}

cd "$build"
rm -f korva_*.deb
cpack -G DEB >cpack.log 2>&1 || fail "cpack failed: $(tail -20 cpack.log)"
deb=$(ls korva_*.deb)
[ "$deb" = "korva_1.2.0.0_$(dpkg --print-architecture).deb" ] || fail "unexpected file $deb"

depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no dependencies recorded"
# Each one a package that Debian's own archive gave this machine.
names=()
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
    name=$(awk '{print $1}' <<<"$entry")
    names+=("$name")
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
        fail "dependency $name is not a Debian package of this system"
done
for library in libtcl8.6 libtk8.6 libstdc++6 libc6; do
    printf '%s\n' "${names[@]}" | grep -Fxq "$library" || fail "$library missing from: $depends"
done

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/korva ./usr/lib/ext/pkgIndex.tcl ./usr/lib/ext/kc1.2.0.0/kc.tcl \
            ./usr/lib/ext/kc1.2.0.0/pkgIndex.tcl ./usr/lib/ext/kc1.2.0.0/libkorva.so \
            "./usr/lib/ext/kc1.2.0.0/libhym.so -> libkorva.so" \
            ./usr/share/man/man1/korva.1.gz ./usr/share/doc/korva/examples/loops.tcl \
            ./usr/include/korva/hym_cpm.h ./usr/lib/cmake/korva/korvaConfig.cmake; do
    grep -Fq " $path" <<<"$contents" || fail "$path is not in the package"
done
echo "debian package: $deb, Depends: $depends"
