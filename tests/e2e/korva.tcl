# korva.tcl -- runs the built program for the end-to-end tests.
#
#   korva::run ?-env {NAME value ...}? ?-unsetenv {NAME ...}? ?-stdin text? arg ...
# gives a dict with code (exit status), stdout and stderr.

namespace eval korva {
    variable exe $::env(KORVA_EXE)
}

proc korva::run {args} {
    variable exe
    set env {}
    set unsetenv {}
    set stdin ""
    while {[lindex $args 0] in {-env -unsetenv -stdin}} {
        set args [lassign $args option value]
        set [string range $option 1 end] $value
    }
    set errFile [::tcltest::makeFile {} korva-run.stderr]
    set saved [array get ::env]
    array set ::env $env
    foreach name $unsetenv {
        unset -nocomplain ::env($name)
    }
    set code 0
    try {
        set out [exec -keepnewline $exe {*}$args << $stdin 2> $errFile]
    } trap CHILDSTATUS {out options} {
        set code [lindex [dict get $options -errorcode] 2]
        regsub {child process exited abnormally$} $out {} out
    } finally {
        # Element by element: unsetting the whole array would cut its link
        # to the process environment.
        foreach name [array names ::env] {
            if {![dict exists $saved $name]} {
                unset ::env($name)
            }
        }
        array set ::env $saved
    }
    set f [open $errFile]
    set err [read $f]
    close $f
    ::tcltest::removeFile korva-run.stderr
    return [dict create code $code stdout $out stderr $err]
}

# A display for window tests: Xvfb's, set up by the test runner. In CI a
# missing display is a failure, not a skip.
::tcltest::testConstraint display [expr {[info exists ::env(DISPLAY)] && $::env(DISPLAY) ne ""}]
if {![::tcltest::testConstraint display]} {
    if {[info exists ::env(CI)] && $::env(CI) eq "true"} {
        error "no display in CI: the window tests need Xvfb (xvfb-run)"
    }
    puts stderr "no display (install Xvfb): the window tests are skipped"
}
