// kc_libscripts.cpp -- the texts of the library search procedures.
//
// They are script procedures, not C, so that a script can call them for
// its own packages and a user can read what the program searched. They use
// only the interpreter's built-in commands, as nothing else is loaded yet.
#include "kc_libscripts.h"

// The direct absolute form of a name: the directory part is entered and the
// current directory read back, so "." and ".." in it, and links above its
// last directory, are resolved (the interpreter's pwd keeps a link that is
// the last directory entered); the last component is kept as given. Results are cached per directory.
// The longest enterable prefix of a missing directory is resolved and the
// rest appended unchanged.
const char* const Kc_DirectPathnameScript = R"tcl(
proc Kc_DirectPathname {pathname} {
    global Kc_DirectPathnameCache
    set dir [file dirname $pathname]
    set rest [file tail $pathname]
    if {$rest eq "." || $rest eq ".."} {
        set dir [file join $dir $rest]
        set rest ""
    }
    # pwd gives an empty name rather than an error once the current
    # directory has been removed.
    set noCwd "the current directory no longer exists"
    if {[file pathtype $dir] eq "absolute"} {
        set index $dir
    } elseif {[catch {pwd} msg] || $msg eq ""} {
        if {$msg eq ""} {
            set msg $noCwd
        }
        return -code error "Can't determine pathname for\n\t$pathname:\n\t$msg"
    } else {
        set index [file join $msg $dir]
    }
    if {[info exists Kc_DirectPathnameCache($index)]} {
        return [file join $Kc_DirectPathnameCache($index) $rest]
    }
    if {[catch {pwd} here] || $here eq ""} {
        if {$here eq ""} {
            set here $noCwd
        }
        return -code error "Can't determine pathname for\n\t$pathname:\n\t$here"
    }
    while {[catch {cd $dir} msg]} {
        set last [file tail $dir]
        switch -exact -- $last {
            "" {
                set Kc_DirectPathnameCache($index) $dir
                return [file join $dir $rest]
            }
            . {
            }
            .. {
                set parent [file dirname [Kc_DirectPathname [file dirname $dir]]]
                set Kc_DirectPathnameCache($index) $parent
                return [file join $parent $rest]
            }
            default {
                set rest [file join $last $rest]
            }
        }
        set up [file dirname $dir]
        if {$up eq $dir} {
            # Nothing left to strip: not even the current directory can be
            # entered, and trying again would never end.
            return -code error "Can't determine pathname for\n\t$pathname:\n\t$msg"
        }
        set dir $up
        set index [file dirname $index]
    }
    catch {set Kc_DirectPathnameCache($index) [pwd]}
    cd $here
    if {![info exists Kc_DirectPathnameCache($index)]} {
        set Kc_DirectPathnameCache($index) [Kc_DirectPathname $dir]
    }
    return [file join $Kc_DirectPathnameCache($index) $rest]
}
)tcl";

// Appends dir to the caller's list variable listref when it is a readable
// directory whose direct form the list does not hold yet.
const char* const Kc_AppendUniqueReadableDirectoryScript = R"tcl(
proc Kc_AppendUniqueReadableDirectory {listref dir} {
    upvar 1 $listref list
    if {[file isdirectory $dir] && [file readable $dir]} {
        if {![info exists list]} {
            return -code error "can't read \"$listref\": no such variable"
        }
        set dir [Kc_DirectPathname $dir]
        if {[lsearch -exact $list $dir] < 0} {
            lappend list $dir
        }
    }
    return
}
)tcl";

// The candidate library directories of a package, first choice first.
const char* const Kc_ScriptPathScript = R"tcl(
proc Kc_ScriptPath {Pkg ver} {
    global env
    set pkg [string tolower $Pkg]
    set path {}

    # The user's explicit choice wins over everything the program guesses.
    set envName [string toupper $Pkg]_LIBRARY
    if {[info exists env($envName)]} {
        Kc_AppendUniqueReadableDirectory path $env($envName)
    }

    # A directory that a script, or an earlier search, has settled on.
    upvar #0 ${pkg}_library libDir
    if {[info exists libDir]} {
        Kc_AppendUniqueReadableDirectory path $libDir
    }

    # <prefix>/bin/<program> keeps the libraries in <prefix>/lib/ext: the
    # layout of the build tree and of an installed tree alike.
    set parDir [file dirname [file dirname [Kc_DirectPathname [info nameofexecutable]]]]
    Kc_AppendUniqueReadableDirectory path [file join $parDir lib ext $pkg$ver]

    # A program built two levels below a development tree that keeps each
    # package's scripts in ext/, with or without the version in the name.
    set ggparDir [file dirname [file dirname $parDir]]
    Kc_AppendUniqueReadableDirectory path [file join $ggparDir ext $pkg$ver]
    Kc_AppendUniqueReadableDirectory path [file join $ggparDir ext $pkg]

    # An unpacked distribution with the scripts beside bin/ or in libtcl/.
    Kc_AppendUniqueReadableDirectory path $parDir
    Kc_AppendUniqueReadableDirectory path [file join $parDir libtcl]

    return $path
}
)tcl";

// Sources <pkg>.tcl from the first candidate directory that has it readable,
// leaving that directory in the global <pkg>_library.
const char* const Kc_InitScriptScript = R"tcl(
proc Kc_InitScript {Pkg ver} {
    set pkg [string tolower $Pkg]
    upvar #0 ${pkg}_library libDir
    set dirs [Kc_ScriptPath $Pkg $ver]
    foreach libDir $dirs {
        set file [file join $libDir $pkg.tcl]
        if {[file isfile $file] && [file readable $file]} {
            uplevel #0 [list source $file]
            return
        }
    }
    set msg "\nCan't find the '$Pkg' initialization script, $pkg.tcl,"
    append msg "\nin the following directories:\n\n"
    append msg [join $dirs \n] "\n\n"
    append msg "$Pkg probably hasn't been " "installed properly.\n\n"
    append msg "Either (re-)install $Pkg, " "or set the environment variable "
    append msg [string toupper $Pkg]_LIBRARY "\nto the name "
    append msg "of a directory containing $pkg.tcl."
    return -code error $msg
}
)tcl";

const char* const Kc_LibraryScripts[] = {
    Kc_DirectPathnameScript,
    Kc_AppendUniqueReadableDirectoryScript,
    Kc_ScriptPathScript,
    Kc_InitScriptScript,
};

const int Kc_LibraryScriptCount =
    static_cast<int>(sizeof Kc_LibraryScripts / sizeof Kc_LibraryScripts[0]);
