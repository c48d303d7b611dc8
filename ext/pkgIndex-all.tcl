# pkgIndex.tcl -- makes the packages in the directories below this one known
# to a Tcl that searches only this directory's parent: Debian's Tcl looks in
# /usr/lib, and TCLLIBPATH may name <prefix>/lib.
apply {{dir} {
    foreach index [glob -nocomplain -directory $dir */pkgIndex.tcl] {
        apply {{dir} {source [file join $dir pkgIndex.tcl]}} [file dirname $index]
    }
}} $dir
