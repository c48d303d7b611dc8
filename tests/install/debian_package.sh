#!/usr/bin/env bash
# debian_package.sh BUILD_DIR
#
# Builds the Debian package with cpack and checks it without installing it:
# every dependency is a Debian package (the ones of this machine that the
# program links), the files a user needs are in it where the program, Tcl
# and CMake look for them, and lintian finds no error and no warning in it. tests/install/clean_root.sh installs it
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
            ./usr/share/doc/korva/copyright ./usr/share/doc/korva/changelog.gz \
            ./usr/include/korva/hym_cpm.h ./usr/lib/cmake/korva/korvaConfig.cmake; do
    grep -Fq " $path" <<<"$contents" || fail "$path is not in the package"
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "$(zcat <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/korva/changelog.gz) |
                     sed -n 's/^ -- \(.*>\)  .*/\1/p' | head -1)" ] ||
    fail "the changelog is not signed by the maintainer $maintainer"

command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps tests installs it)"
lintian --fail-on error,warning "$deb" >lintian.log 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' lintian.log)"
echo "debian package: $deb, Maintainer: $maintainer, Depends: $depends; lintian clean"
