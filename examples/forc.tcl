# forc.tcl -- first-order reversal curves of a model and their FORC diagram.
#
#   korva examples/forc.tcl ?-model cpm|cmh|dok? ?model options? ?-step H? ?-sf N?
#                           -out DIR ?-plot FILE?
#   korva examples/forc.tcl -data FILE ?-sf N? -out DIR ?-plot FILE?
#
# Computes the reversal curves with field step H (default: a hundredth of
# the model's maxfield) and writes them to DIR/forcs.dat (columns Hr H M);
# then the FORC diagram with smoothing factor N (default 3) to
# DIR/diagram.dat (columns Hr H Hc Hu rho rho_err; -sf may be fractional;
# -edges extrapolate, -extend 1 and -smoothing {sc0 sc1 sb0 sb1 lambda} go
# to hymstudy::forcdiagram). With -data the curves are read
# from FILE instead (three columns Hr H M, two columns H M with a blank
# line after each curve, or an instrument's FORC export as it comes, its
# drift corrected by its calibration readings: see docs/data.md). Model options go to "hym_scalar New", for
# example "-hkb 40"; the model integrates exactly unless they hold
# "-integration midpoint" (the FORC diagram takes second differences of M,
# and exact integration holds whatever the field unit). -plot FILE draws the diagram: PNG
# or PDF through gnuplot (a FILE.gp script is left beside it), PostScript
# or SVG through the toolkit; with data in named units (an instrument's
# file) the units go into diagram.dat and the picture's labels. Ctrl+C
# stops after the curve under way; the curves done go to
# DIR/forcs.interrupted.dat. Ctrl+C while reading, while computing the
# diagram or while writing it stops at once and leaves no partial file.
# Either way a line on stderr says what was interrupted, and the exit
# status is 130.

package require hymstudy
hym_traces off

proc usage {} {
    return "usage: korva [file tail [info script]] ?-model cpm|cmh|dok? ?model options?\
            ?-step H? ?-sf N? -out DIR ?-plot FILE?\n   or: korva [file tail [info script]]\
            -data FILE ?-sf N? -out DIR ?-plot FILE?"
}

# options, when given, are those of the error: one of Ctrl+C ends with
# 130, as a shell expects of a program it interrupted.
proc fail {message {options {}}} {
    puts stderr "forc.tcl: $message"
    if {[dict exists $options -errorcode]
        && [dict get $options -errorcode] eq {HYMSTUDY INTERRUPTED}} {
        exit 130
    }
    exit 1
}

# The picture of the diagram, through gnuplot or the toolkit.
proc picture {diagram data path title} {
    if {[string tolower [file extension $path]] in {.png .pdf}} {
        hymstudy::gnuplot diagram $data $path -title $title
        return
    }
    package require Tk
    wm title . "KORVA: $title"
    canvas .c -width 820 -height 640 -background white -highlightthickness 0
    pack .c -fill both -expand 1
    update
    hymstudy::plotdiagram .c $diagram -title $title
    update
    hymstudy::savepicture .c $path
}

proc main {argList} {
    set model cpm
    set step {}
    set sf 3
    set diagramOptions {}
    set out {}
    set plot {}
    set data {}
    set options {}
    if {[llength $argList] % 2 != 0} {
        fail "expected options in pairs of name and value\n[usage]"
    }
    foreach {option value} $argList {
        switch -- $option {
            -model {set model $value}
            -step {set step $value}
            -sf {set sf $value}
            -out {set out $value}
            -plot {set plot $value}
            -data {set data $value}
            -edges - -extend - -smoothing {lappend diagramOptions $option $value}
            default {lappend options $option $value}
        }
    }
    if {$out eq ""} {
        fail "no output directory: give -out DIR\n[usage]"
    }
    if {$data ne "" && ($options ne "" || $step ne "")} {
        fail "-data reads the curves, so model options and -step do not apply\n[usage]"
    }
    # Every argument is checked before anything is written.
    if {![string is double -strict $sf] || !($sf >= 1)} {
        fail "expected a number of at least 1 for -sf but got \"$sf\""
    }
    if {$plot ne "" && [string tolower [file extension $plot]] ni {.png .pdf .ps .eps .svg}} {
        fail "expected a picture name ending in .png, .pdf, .ps, .eps or .svg for -plot\
                but got \"$plot\""
    }
    set units {}
    if {$data ne ""} {
        if {[catch {hymstudy::readforcs $data} curves options]} {
            fail $curves $options
        }
        # An instrument's file says its units; they go into what is written.
        if {[catch {hymstudy::read $data} table options]} {
            fail $table $options
        }
        set units [dict get $table units]
        set title "FORC diagram of [file tail $data]"
        set comment "FORC diagram of $data"
    } else {
        if {[catch {hym_scalar New m $model -integration exact {*}$options} message]} {
            fail $message
        }
        set words [expr {$step eq "" ? {} : [list -step $step]}]
        set title "FORC diagram of $model"
        set comment "FORC diagram of [$m Configure]"
        if {$step ne "" && !([string is double -strict $step] && $step > 0
                             && $step < [dict get [$m Configure] maxfield])} {
            fail "expected a field step greater than 0 and less than maxfield for -step\
                    but got \"$step\""
        }
    }
    file mkdir $out
    set forcFile [file join $out forcs.dat]
    set diagramFile [file join $out diagram.dat]
    if {$data eq ""} {
        set started [clock milliseconds]
        if {[catch {hymstudy::forc $m {*}$words -file $forcFile} curves options]} {
            fail $curves $options
        }
        puts [format "%d reversal curves in %.2f s: %s" [llength $curves] \
                [expr {([clock milliseconds] - $started) / 1000.0}] $forcFile]
    }
    set started [clock milliseconds]
    if {[catch {hymstudy::forcdiagram $curves -sf $sf {*}$diagramOptions} diagram options]} {
        fail $diagram $options
    }
    set seconds [expr {([clock milliseconds] - $started) / 1000.0}]
    lassign [dict get $diagram grid] - - nhr - - nh
    # The units go with the diagram into its file and its pictures.
    if {$units ne ""} {
        dict set diagram units $units
    }
    if {[catch {hymstudy::writediagram $diagramFile $diagram -comment "$comment, SF $sf"} \
                message options]} {
        fail $message $options
    }
    puts [format "FORC diagram of %d x %d nodes, SF %s, in %.2f s: %s" $nhr $nh $sf \
            $seconds $diagramFile]
    if {$plot ne ""} {
        if {[catch {picture $diagram $diagramFile $plot $title} message]} {
            fail $message
        }
        puts "picture: $plot"
    }
    exit 0
}

main $argv
