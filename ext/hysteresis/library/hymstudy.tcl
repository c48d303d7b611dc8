# hymstudy.tcl -- hysteresis studies built on the hym models: field
# sequences, loops, first-order reversal curves (FORCs) and their
# distribution, data files, and progress while they run.
#
#   package require hymstudy
#   hym_scalar New m cpm -integration exact
#   set forcs [hymstudy::forc $m -step 2]
#   hymstudy::writediagram forc.dat [hymstudy::forcdiagram $forcs -sf 3]
#
# A sequence is a list of branches, a branch a list of fields. The studies
# work on a clone of the model they are given, which is left as it was, with
# the models' trace lines off while they run.
# Data files are whitespace columns with a "#" header naming the columns,
# one blank line between curves, numbers as "%.17g"; or, for a file name
# ending in ".csv", comma-separated values with a header row.

package require Tcl 8.6
# One release for the program and its packages.
package provide hymstudy [package require hym]

namespace eval ::hymstudy {
    # hymstudy::read is left out: imported, it would clash with Tcl's read.
    namespace export ramp majorloop minorloop degauss forcfields readsequence \
        sweep loops forc forcdiagram readforcs writeloops writeforcs writediagram

    # Column names and units of the files the studies write.
    variable loopColumns {H M irrM revM}
    variable forcColumns {Hr H M}
    variable diagramColumns {Hr H Hc Hu rho rho_err}
    variable loopUnits "H in the field unit of the model's parameters;\
            M = irrM + revM, irrM and revM relative to saturation"
    variable forcUnits "Hr and H in the field unit of the model's parameters;\
            M relative to saturation"
    variable diagramUnits "Hr, H, Hc = (H - Hr)/2, Hu = (H + Hr)/2 in the field unit;\
            rho = -1/2 d2M/dHr dH in 1/field^2, rho_err its standard error from the local\
            fit's residuals, nan where undefined"
}

# ---- argument checks ------------------------------------------------------

# Parses "-name value" pairs of args into the caller's variables named after
# the options (without the dash), which hold their defaults. The options are
# those that usage, the command's usage text, names as "?-name ...?"; no
# other variable of the caller can be set.
proc ::hymstudy::Options {usage args} {
    if {[llength $args] % 2 != 0} {
        return -code error -level 2 "wrong # args: should be \"$usage\""
    }
    set known [regexp -all -inline {\?-[[:alnum:]]+} $usage]
    foreach {option value} $args {
        set name [string range $option 1 end]
        if {"?$option" ni $known || ![uplevel 1 [list info exists $name]]} {
            return -code error -level 2 "unknown option \"$option\": should be \"$usage\""
        }
        upvar 1 $name var
        set var $value
    }
}

# Errors a user can cause name the argument and what it should be.
proc ::hymstudy::Expect {condition what expected value} {
    if {![uplevel 1 [list expr $condition]]} {
        return -code error -level 2 -errorcode {HYMSTUDY VALUE} \
                "expected $expected for $what but got \"$value\""
    }
}

proc ::hymstudy::IsFinite {value} {
    return [expr {[string is double -strict $value] && $value == $value
                  && abs($value) <= 1.7976931348623157e308}]
}

proc ::hymstudy::Number {value what {condition {}} {expected "a finite number"}} {
    if {![IsFinite $value] || ($condition ne "" && ![expr $condition])} {
        return -code error -level 2 -errorcode {HYMSTUDY VALUE} \
                "expected $expected for $what but got \"$value\""
    }
    return [expr {double($value)}]
}

# A name from a user or a directory as a path that open, exec and gnuplot
# take for a file and nothing else: "|" and "<" start pipelines, exec reads
# ">", "<", "|" and "2>" as redirections, and a leading "-" is an option.
proc ::hymstudy::PlainPath {path} {
    if {[file pathtype $path] eq "relative"} {
        return ./$path
    }
    return $path
}

proc ::hymstudy::Positive {value what} {
    tailcall Number $value $what {$value > 0} "a finite number greater than 0"
}

# The studies run their own clones of a model: their trace lines (one per
# reading) would bury the study's output, so they are off while it runs;
# the result is the state to restore.
proc ::hymstudy::TracesOff {} {
    set was [hym_traces]
    hym_traces off
    return $was
}

# The model's parameters, and a check that it is a model at all.
proc ::hymstudy::Config {model} {
    if {[catch {$model Configure} config]} {
        return -code error -level 2 -errorcode {HYMSTUDY VALUE} \
                "expected a model made by \"hym_scalar New\" but got \"$model\""
    }
    return $config
}

# ---- progress -------------------------------------------------------------

# A study that runs for more than about a second shows how far it is, in a
# window when the toolkit is loaded, else on stderr when that is a terminal,
# through the reporter hym_progress. Steps that are commands of hym taking
# -progress (they call it with the parts done and in all) run through
# Counted: label and unit for the display, message, formatted with the
# parts done and in all, the error when Ctrl+C stops the step.
proc ::hymstudy::Counted {label unit message args} {
    set p [hym_progress Start $label 0 $unit -interrupt 1]
    try {
        return [uplevel 1 [list {*}$args -progress [list ::hymstudy::Counting $p $message]]]
    } finally {
        hym_progress Done $p
    }
}

proc ::hymstudy::Counting {p message done total} {
    if {![hym_progress Step $p $done $total]} {
        return -code error -errorcode {HYMSTUDY INTERRUPTED} [format $message $done $total]
    }
}

# Field sequences, the studies run on a model, and their data files.
source -encoding utf-8 [file join [file dirname [info script]] hymsequences.tcl]
source -encoding utf-8 [file join [file dirname [info script]] hymruns.tcl]
source -encoding utf-8 [file join [file dirname [info script]] hymio.tcl]
# The pictures, in a file of their own.
source -encoding utf-8 [file join [file dirname [info script]] hymplot.tcl]
# Batch runs over a manifest, for Slurm and GNU parallel.
source -encoding utf-8 [file join [file dirname [info script]] hymbatch.tcl]
