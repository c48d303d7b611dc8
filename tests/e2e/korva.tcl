# korva.tcl -- runs the built program for the end-to-end tests.
#
#   korva::run ?-env {NAME value ...}? ?-unsetenv {NAME ...}? ?-stdin text?
#              ?-timeout ms? ?-prefix command? arg ...
# (standard input is a file holding text, or the null device without -stdin)
# gives a dict with code (exit status, or "timeout" when the program had to
# be killed), stdout, stderr, and boxes: the texts of the error boxes the
# program showed on the display, which the runner answers with Return as a
# user would, so that a panic cannot wait for ever.
#
#   korva::start ?option ...? arg ...   korva::processOf run   korva::output run
#   korva::finish run ?ms? ?poll?      korva::kill run
# do the same in steps, for tests that work with the program's windows while
# it runs; korva::x runs an X client (xdotool, xprop, ...) on the display.
#
# Programs started in any other way get no display: a panic there shows its
# text on standard error only and ends at once.
#
# KORVA_LAUNCHER, when set, names the words that start the program (wine for
# a Windows build): its boxes are then the system's message boxes, which
# publish no text, so a box is noted by its title; they take only real key
# presses; and the toolkit's own warning boxes are answered too.

namespace eval korva {
    variable exe $::env(KORVA_EXE)
    # Sourced once per test file, all in one process: the display is read
    # before the first file takes it out of the environment.
    variable display
    if {![info exists display]} {
        set display [expr {[info exists ::env(DISPLAY)] ? $::env(DISPLAY) : ""}]
    }
    unset -nocomplain ::env(DISPLAY)
    variable xdotool [expr {[auto_execok xdotool] ne ""}]
    variable count
    if {![info exists count]} {
        set count 0
    }
    variable launcher [expr {[info exists ::env(KORVA_LAUNCHER)] ? $::env(KORVA_LAUNCHER) : ""}]
    variable boxTitle [expr {$launcher eq "" ? {^KORVA Error$}
                             : {^(KORVA Error|Error in startup script|application-specific initialization failed)$}}]
}

# Runs an X client on the tests' display; gives its output.
proc korva::x {args} {
    variable display
    return [exec env DISPLAY=$display {*}$args]
}

proc korva::start {args} {
    variable exe
    variable launcher
    variable display
    variable count
    set env {}
    set unsetenv {}
    # No -stdin: the null device, as a start from the desktop gives. A
    # launcher's program keeps its own rule, so it gets the empty file.
    set input [expr {$launcher eq "" ? [list < /dev/null] : [list << ""]}]
    set timeout 120000
    # Words run before the program, which they must exec in the end.
    set prefix {}
    while {[lindex $args 0] in {-env -unsetenv -stdin -timeout -prefix}} {
        set args [lassign $args option value]
        set [string range $option 1 end] $value
        if {$option eq "-stdin"} {
            set input [list << $value]
        }
    }
    if {$display ne ""} {
        set env [list DISPLAY $display {*}$env]
    }
    set run [namespace current]::run[incr count]
    upvar #0 $run state
    set state(errFile) [::tcltest::makeFile {} korva-run$count.stderr]
    set state(timeout) $timeout
    set saved [array get ::env]
    array set ::env $env
    foreach name $unsetenv {
        unset -nocomplain ::env($name)
    }
    try {
        set state(chan) [open |[list {*}$prefix {*}$launcher $exe {*}$args {*}$input 2> $state(errFile)] r]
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
    set state(pid) [pid $state(chan)]
    set state(out) ""
    set state(eof) 0
    set state(boxes) {}
    set state(answered) {}
    fconfigure $state(chan) -blocking 0
    fileevent $state(chan) readable [list korva::Read $run]
    return $run
}

proc korva::Read {run} {
    upvar #0 $run state
    append state(out) [read $state(chan)]
    if {[eof $state(chan)]} {
        fileevent $state(chan) readable {}
        set state(eof) 1
    }
}

proc korva::processOf {run} {
    upvar #0 $run state
    return $state(pid)
}

# What the program has written to stdout so far; events are served first.
proc korva::output {run} {
    upvar #0 $run state
    update
    return $state(out)
}

# Waits until the program has ended, at most ms milliseconds (the run's
# -timeout by default), then kills it; every 100 ms meanwhile it evaluates
# poll with the run appended. Gives the dict of korva::run.
proc korva::finish {run {ms ""} {poll {}}} {
    upvar #0 $run state
    if {$ms eq ""} {
        set ms $state(timeout)
    }
    set deadline [expr {[clock milliseconds] + $ms}]
    set timedOut 0
    while {!$state(eof)} {
        if {[clock milliseconds] >= $deadline} {
            set timedOut 1
            catch {exec kill -KILL $state(pid)}
            break
        }
        set tick [after 100 [list set ${run}(tick) 1]]
        vwait ${run}
        after cancel $tick
        if {!$state(eof) && $poll ne ""} {
            {*}$poll $run
        }
    }
    fileevent $state(chan) readable {}
    fconfigure $state(chan) -blocking 1
    if {!$timedOut} {
        append state(out) [read $state(chan)]
    }
    set code 0
    try {
        close $state(chan)
    } trap CHILDSTATUS {- options} {
        set code [lindex [dict get $options -errorcode] 2]
    } trap CHILDKILLED {- options} {
        set code "killed [lindex [dict get $options -errorcode] 2]"
    }
    if {$timedOut} {
        set code timeout
    }
    set f [open $state(errFile)]
    set err [read $f]
    close $f
    ::tcltest::removeFile [file tail $state(errFile)]
    set result [dict create code $code stdout $state(out) stderr $err boxes $state(boxes)]
    unset state
    return $result
}

# Ends a run that is still going; a run already finished is left alone.
proc korva::kill {run} {
    upvar #0 $run state
    if {[info exists state]} {
        return [finish $run 0]
    }
}

# The error boxes a process shows, as window ids.
proc korva::boxes {pid} {
    variable xdotool
    variable boxTitle
    if {!$xdotool || [catch {x xdotool search --all --pid $pid --name $boxTitle} windows]} {
        return {}
    }
    return $windows
}

# The text an error box shows.
proc korva::boxText {window} {
    set line [x xprop -id $window -notype _KORVA_ERROR_TEXT]
    if {![regexp {^_KORVA_ERROR_TEXT = "(.*)"$} $line -> quoted]} {
        return -code error "no error box text on window $window: $line"
    }
    # xprop writes the text with C escapes, which Tcl reads the same way.
    return [subst -nocommands -novariables $quoted]
}

# Answers each error box of the run as a user would, and notes its text.
proc korva::AnswerBoxes {run} {
    variable launcher
    upvar #0 $run state
    foreach window [boxes $state(pid)] {
        if {$launcher eq ""} {
            catch {lappend state(boxes) [boxText $window]}
            catch {x xdotool key --window $window Return}
            continue
        }
        # Noted once, though a press that came too early means another.
        if {$window ni $state(answered) && ![catch {x xdotool getwindowname $window} title]} {
            lappend state(answered) $window
            lappend state(boxes) $title
        }
        # A key sent to a window rather than typed would stay held down, in
        # Wine's eyes, into the next box.
        catch {x timeout 10 xdotool windowfocus --sync $window key Return}
    }
}

proc korva::run {args} {
    return [finish [start {*}$args] "" korva::AnswerBoxesAndLetGo]
}

# A box goes on the key's press; xdotool then fails to send the release to
# the window that is gone, and the key would stay down for every later box,
# which it would dismiss at once.
proc korva::AnswerBoxesAndLetGo {run} {
    upvar #0 $run state
    set before [llength $state(boxes)]
    AnswerBoxes $run
    if {[llength $state(boxes)] > $before} {
        catch {x xdotool keyup Return}
    }
}

# A display for window tests: Xvfb's, set up by the test runner. In CI a
# missing display is a failure, not a skip.
::tcltest::testConstraint display [expr {$korva::display ne ""}]
if {![::tcltest::testConstraint display]} {
    if {[info exists ::env(CI)] && $::env(CI) eq "true"} {
        error "no display in CI: the window tests need Xvfb (xvfb-run)"
    }
    puts stderr "no display (install Xvfb): the window tests are skipped"
}
