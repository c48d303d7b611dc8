#!/usr/bin/env bash
# installer.sh SETUP DIST VERSION -- the installer as a user meets it: run
# silently (/S) in a fresh Wine prefix, it installs the tree DIST under
# Program Files with the Start-menu entry and the .tcl files' entry; an
# example runs from the installed copy; the uninstaller then leaves nothing
# of it behind.
set -euo pipefail
setup=$1 dist=$2 version=$3
fail() { echo "installer.sh: $*" >&2; exit 1; }
[ "$setup" -nt "$dist/bin/korva.exe" ] ||
  fail "$setup is missing or older than $dist/bin/korva.exe: tests/run-windows makes it"

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'wineserver -k 2> /dev/null || true; rm -rf "$WINEPREFIX" "$work"' EXIT
wineboot -i > /dev/null 2>&1

wine "$setup" /S
wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/KORVA $version"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KORVA"
verb='HKLM\Software\Classes\SystemFileAssociations\.tcl\shell\korva'
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller in $installed"
diff -r -x uninstall.exe "$dist" "$installed" || fail "the installed tree differs from $dist"
[ -f "$menu/KORVA console.lnk" ] || fail "no \"KORVA console\" in the Start menu"
wine reg query "$verb" /ve | grep -q "Run with KORVA" || fail "no \"Run with KORVA\" for .tcl files"
wine reg query "$verb\\command" /ve | grep -qF "\\KORVA $version\\bin\\korva.exe\" \"%1\"" ||
  fail "the .tcl entry does not run the installed korva.exe"

# The example writes its loops where it is run.
(cd "$work" && wine "$installed/bin/korva.exe" "$installed/share/doc/korva/examples/loops.tcl" out \
   > loops.log 2>&1) || { cat "$work/loops.log" >&2; fail "loops.tcl from the installed copy failed"; }
for model in cpm cmh dok; do
  grep -q '^# H M' "$work/out/$model.dat" || fail "loops.tcl wrote no $model.dat"
done

wine "$installed/uninstall.exe" /S
wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -n 5)"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
if wine reg query "$verb" > /dev/null 2>&1; then
  fail "the uninstaller left the .tcl entry"
fi
echo "installed, ran loops.tcl, uninstalled: $setup"
