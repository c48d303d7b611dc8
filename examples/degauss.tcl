# degauss.tcl -- demagnetising a model with a decaying alternating field.
#
#   korva examples/degauss.tcl ?-model cpm|cmh|dok? ?model options?
#                              ?-decay linear|geometric? ?-cycles n? ?-factor f?
#                              ?-step H? ?-out FILE? ?-plot FILE?
#
# From positive saturation the field alternates with an amplitude that
# decays from maxfield to 0, linearly over n turning points (default 100)
# or geometrically by the factor f (default 0.9) per turning point. The
# model integrates exactly unless the options say "-integration midpoint".
# Prints
# the magnetisation left at H = 0, writes the curve (step H, default a
# hundredth of maxfield) to FILE (default degauss.dat: columns H M irrM
# revM, a blank line between half-cycles) and, with -plot, draws it (PNG
# or PDF through gnuplot).

package require hymstudy
hym_traces off

proc fail {message} {
    puts stderr "degauss.tcl: $message"
    exit 1
}

proc main {argList} {
    set model cpm
    set out degauss.dat
    set plot {}
    set step {}
    set sequenceOptions {}
    set options {}
    if {[llength $argList] % 2 != 0} {
        fail "expected options in pairs of name and value"
    }
    foreach {option value} $argList {
        switch -- $option {
            -model {set model $value}
            -out {set out $value}
            -plot {set plot $value}
            -step {set step $value}
            -decay - -cycles - -factor {lappend sequenceOptions $option $value}
            default {lappend options $option $value}
        }
    }
    # Every argument is checked before anything is computed or written.
    if {$plot ne "" && [string tolower [file extension $plot]] ni {.png .pdf}} {
        fail "expected a picture name ending in .png or .pdf for -plot but got \"$plot\""
    }
    if {[catch {hym_scalar New m $model -integration exact {*}$options} message]} {
        fail $message
    }
    set maxfield [dict get [$m Configure] maxfield]
    if {$step eq ""} {
        set step [expr {$maxfield / 100.0}]
    }
    if {[catch {hymstudy::degauss $maxfield -step $step {*}$sequenceOptions} sequence]} {
        fail $sequence
    }
    set branches [hymstudy::sweep $m [linsert $sequence 0 [list $maxfield]]]
    set results {}
    foreach rows [lrange $branches 1 end] {
        lappend results $rows
    }
    hymstudy::writeloops $out $results -comment "degaussing of [$m Configure]"
    lassign [lindex $branches end end] H M irrM revM
    puts [format "%d half-cycles; at H = %g: M = %.6g (irrM %.6g, revM %.6g); curve: %s" \
            [expr {[llength $results] - 1}] $H $M $irrM $revM $out]
    if {$plot ne ""} {
        if {[catch {hymstudy::gnuplot loops $out $plot -title "degaussing of $model"} message]} {
            fail $message
        }
        puts "picture: $plot"
    }
}

main $argv
