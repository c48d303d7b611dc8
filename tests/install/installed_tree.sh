#!/usr/bin/env bash
# installed_tree.sh BUILD_DIR SOURCE_DIR WORK_DIR
#
# Installs the build into a fresh prefix and uses it as a user would, from
# another directory: korva runs an installed example, stock tclsh8.6 loads
# the packages through TCLLIBPATH and computes what korva computes, and the
# C++ example is built against the installed model library and gives, to
# the bit, the numbers of the same chain of models driven by a korva script.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
rm -rf "$3"
mkdir -p "$3"
work=$(cd "$3" && pwd)
prefix=$work/prefix

fail() {
    echo "installed tree: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in bin/korva lib/ext/pkgIndex.tcl lib/ext/kc1.2.0.0/kc.tcl \
            lib/ext/kc1.2.0.0/pkgIndex.tcl lib/ext/kc1.2.0.0/libkorva.so \
            lib/ext/kc1.2.0.0/libkc.so lib/ext/kc1.2.0.0/libnb.so lib/ext/kc1.2.0.0/libhym.so \
            share/man/man1/korva.1.gz share/doc/korva/README.md share/doc/korva/docs/models.md \
            share/doc/korva/examples/loops.tcl share/doc/korva/examples/cpp/elements.cpp \
            include/korva/hym_cpm.h include/korva/hym_scalar.h include/korva/hym_ja.h \
            include/korva/hym_datafile.h lib/cmake/korva/korvaConfig.cmake; do
    [ -e "$prefix/$file" ] || fail "$file is missing"
done
# The documents' links to each other and to their pictures hold where they are installed.
doc=$prefix/share/doc/korva
for page in "$doc"/README.md "$doc"/docs/*.md; do
    for link in $(grep -oE '\]\([^)#]+' "$page" | sed 's/^](//' | grep -v '^[a-z]*:'); do
        [ -e "$(dirname "$page")/$link" ] || fail "${page#"$prefix"/} links to $link, which is not installed"
    done
done
zcat "$prefix/share/man/man1/korva.1.gz" >"$work/korva.1"
grep -q '^\.TH KORVA 1 .*korva 1\.2\.0\.0' "$work/korva.1" ||
    fail "the manual page does not name the release"
# The manual page tells every option that -help lists.
"$prefix/bin/korva" -help >"$work/help.out" || fail "korva -help failed"
options=$(grep -oE '(^|[ ,])-(-|[a-z]+)' "$work/help.out" | tr -d ' ,' | sort -u)
[ "$(wc -w <<<"$options")" -ge 12 ] || fail "korva -help listed only: $options"
for option in $options; do
    grep -Fq -- "${option//-/\\-}" "$work/korva.1" || fail "the manual page lacks $option"
done

cd "$work"
unset KC_LIBRARY TCLLIBPATH DISPLAY

# An example, run from a directory that is neither the build nor the prefix.
"$prefix/bin/korva" "$prefix/share/doc/korva/examples/loops.tcl" loops >example.out 2>example.err ||
    fail "the installed example failed: $(cat example.err)"
for model in cpm cmh dok; do
    [ -s "loops/$model.dat" ] || fail "the example wrote no loops/$model.dat"
done

model='
    package require hym
    hym_scalar New m cmh -maxfield 180
    foreach h {120 -40 75 -160 10} { $m ApplyH $h; lappend out [$m GetIrrM] [$m GetRevM] }
    puts [list [package present Kc] [package present Nb] $out]
'
echo "$model" >model.tcl
"$prefix/bin/korva" model.tcl >korva.out 2>/dev/null || fail "korva could not run the model"
TCLLIBPATH=$prefix/lib tclsh8.6 model.tcl >tclsh.out 2>tclsh.err ||
    fail "tclsh8.6 could not load the installed packages: $(cat tclsh.err)"
cmp -s korva.out tclsh.out || fail "tclsh8.6 gave $(cat tclsh.out), korva $(cat korva.out)"

# The C++ consumer against the installed tree only.
cmake -S "$source/examples/cpp" -B elements -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >elements-configure.log ||
    fail "the C++ example did not configure: $(cat elements-configure.log)"
cmake --build elements >elements-build.log 2>&1 ||
    fail "the C++ example did not build: $(cat elements-build.log)"
./elements/elements 5 30 >elements.out 2>/dev/null || fail "the C++ example failed"
cat >chain.tcl <<'TCL'
set count 5
for {set e 0} {$e < $count} {incr e} {
    hym_scalar New chain($e) cpm
}
for {set step 0} {$step < 30} {incr step} {
    set drive [expr {180.0 * sin(0.3 * $step) * exp(-0.02 * $step)}]
    set sum 0.0
    for {set e 0} {$e < $count} {incr e} {
        $chain($e) ApplyH [expr {$drive * (1.0 - 0.5 * $e / $count)}]
        set sum [expr {$sum + [$chain($e) GetIrrM]}]
    }
    puts [format "%.17g %.17g" $drive [expr {$sum / $count}]]
}
TCL
"$prefix/bin/korva" chain.tcl >chain.out 2>/dev/null || fail "korva could not run the chain"
[ "$(wc -l <elements.out)" -eq 30 ] || fail "the C++ example printed $(wc -l <elements.out) lines"
cmp -s elements.out chain.out || fail "the C++ example and korva differ: $(diff elements.out chain.out | head -4)"
# The data library: the C++ example converts an instrument's file as korva does.
printf '%s\r\n' "MicroMag 2900/3900 Data File (Series 0013)" "First-order reversal curves" \
    "Units of measure: cgs" "HCal           = +5.000000E+03" "" "+5.000000E+03,+2.000000E-02" "" \
    "-1.000000E+02,+1.000000E-02" "+1.000000E+02,+1.100000E-02" "" "+5.000000E+03,+2.100000E-02" "" \
    "+0.000000E+00,+1.000000E-02" "" "MicroMag 2900/3900 Data File ends" >sample.frc
./elements/datafile sample.frc converted.dat >datafile.out 2>&1 ||
    fail "the data example failed: $(cat datafile.out)"
cat >convert.tcl <<'TCL'
package require hymstudy
set table [hymstudy::read sample.frc]
hym_datafile Write expected.dat [dict create columns [dict get $table columns] \
    blocks [dict get $table blocks] units "H in Oe; M in emu" \
    comment "converted from sample.frc ([dict get $table format])"]
TCL
"$prefix/bin/korva" convert.tcl >/dev/null 2>&1 || fail "korva could not convert the sample"
[ "$(cat datafile.out)" = "3 rows in 2 blocks, 2 calibration readings" ] ||
    fail "the data example said: $(cat datafile.out)"
cmp -s converted.dat expected.dat ||
    fail "the data example and korva differ: $(diff converted.dat expected.dat | head -4)"
echo "installed tree: complete; korva, tclsh8.6 and the C++ examples agree"
