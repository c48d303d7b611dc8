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

# ---- sequences ------------------------------------------------------------

namespace eval ::hymstudy {
    # A field of a sequence and its reading take some 250 bytes in lists:
    # beyond this many, memory runs out long before the study ends.
    variable mostFields 1e7
}

proc ::hymstudy::TooMany {step count {level 1}} {
    variable mostFields
    return -code error -level [expr {$level + 1}] -errorcode {HYMSTUDY VALUE} \
            [format "expected a step that gives at most %g fields but got \"%s\" (%.3g fields,\
            more than memory holds)" $mostFields $step $count]
}

# Fields from $from to $to, both ends included, in equal steps of at most
# about $step: n = round(|to - from| / step) steps, each end exactly.
proc ::hymstudy::Ramp {from to step} {
    variable mostFields
    if {abs($to - $from) / $step > $mostFields} {
        TooMany $step [expr {abs($to - $from) / $step}] 2
    }
    set n [expr {max(1, int(round(abs($to - $from) / $step)))}]
    set fields {}
    for {set i 0} {$i <= $n} {incr i} {
        lappend fields [expr {$i == $n ? $to : $from + ($to - $from) * $i / double($n)}]
    }
    return $fields
}

# A one-branch sequence: the ramp from $from to $to with step $step.
proc ::hymstudy::ramp {from to step} {
    set from [Number $from "from"]
    set to [Number $to "to"]
    set step [Positive $step "step"]
    return [list [Ramp $from $to $step]]
}

# The major loop: up from -hmax to +hmax, then down again.
proc ::hymstudy::majorloop {hmax step} {
    set hmax [Positive $hmax "hmax"]
    set step [Positive $step "step"]
    return [list [Ramp -$hmax $hmax $step] [Ramp $hmax -$hmax $step]]
}

# A minor loop of half-width amplitude about center: down from
# center + amplitude to center - amplitude and up again. Reached from below,
# it closes where it started (return-point memory).
proc ::hymstudy::minorloop {amplitude step args} {
    set center 0
    set cycles 1
    Options "hymstudy::minorloop amplitude step ?-center H? ?-cycles n?" {*}$args
    set amplitude [Positive $amplitude "amplitude"]
    set step [Positive $step "step"]
    set center [Number $center "-center"]
    Expect {[string is entier -strict $cycles] && $cycles >= 1} "-cycles" \
            "an integer of at least 1" $cycles
    set upper [expr {$center + $amplitude}]
    set lower [expr {$center - $amplitude}]
    set result {}
    for {set i 0} {$i < $cycles} {incr i} {
        lappend result [Ramp $upper $lower $step] [Ramp $lower $upper $step]
    }
    return $result
}

# A degaussing sequence: turning points amplitude, -a1, a2, ... of
# alternating sign and decaying amplitude, ending at 0. Linear decay takes
# -cycles turning points; geometric decay multiplies by -factor until the
# amplitude is below -floor times the first. Without -step the sequence is
# one branch of turning points, with it one ramp per half-cycle.
proc ::hymstudy::degauss {amplitude args} {
    set decay linear
    set cycles 100
    set factor 0.9
    set floor 1e-6
    set step 0
    Options "hymstudy::degauss amplitude ?-decay linear|geometric? ?-cycles n? ?-factor f?\
            ?-floor f? ?-step H?" {*}$args
    set amplitude [Positive $amplitude "amplitude"]
    Expect {$decay in {linear geometric}} "-decay" "linear or geometric" $decay
    Expect {[string is entier -strict $cycles] && $cycles >= 1 && $cycles <= 100000000} \
            "-cycles" "an integer from 1 to 1e8" $cycles
    set factor [Number $factor "-factor" {$value > 0 && $value < 1} \
            "a number greater than 0 and less than 1"]
    set floor [Number $floor "-floor" {$value > 0 && $value < 1} \
            "a number greater than 0 and less than 1"]
    set step [Number $step "-step" {$value >= 0} "a finite number of at least 0"]
    # The count and the path's length first, so that nothing is built that
    # cannot fit.
    variable mostFields
    if {$decay eq "linear"} {
        set count $cycles
        set sum [expr {$amplitude * ($cycles + 1) / 2.0}]
    } else {
        set count [expr {floor(log($floor) / log($factor) + 1e-9) + 1}]
        Expect {$count <= 1e8} "-factor and -floor" \
                "values that give at most 1e8 turning points ([format %.3g $count] here)" \
                "$factor $floor"
        set sum [expr {$amplitude * (1 - $factor ** $count) / (1 - $factor)}]
    }
    # Between turning points of alternating sign the field travels both amplitudes.
    if {$step > 0 && 2 * $sum / $step + $count > $mostFields} {
        TooMany $step [expr {2 * $sum / $step + $count}]
    }
    set turns {}
    set sign 1.0
    if {$decay eq "linear"} {
        for {set k 0} {$k < $cycles} {incr k} {
            lappend turns [expr {$sign * $amplitude * ($cycles - $k) / double($cycles)}]
            set sign [expr {-$sign}]
        }
    } else {
        for {set a $amplitude} {$a >= $floor * $amplitude} {set a [expr {$a * $factor}]} {
            lappend turns [expr {$sign * $a}]
            set sign [expr {-$sign}]
        }
    }
    lappend turns 0.0
    if {$step == 0} {
        return [list $turns]
    }
    set result [list [list [lindex $turns 0]]]
    foreach from [lrange $turns 0 end-1] to [lrange $turns 1 end] {
        lappend result [Ramp $from $to $step]
    }
    return $result
}

# The reversal fields hrmin, hrmin + step, ... up to hrmax, and for each
# the FORC sequence: the saturating field, then up from Hr to hmax. Fields
# are hrmin + k*step, so a curve's fields meet the other reversal fields.
proc ::hymstudy::forcfields {hrmin hrmax hmax step saturate} {
    set hrmin [Number $hrmin "hrmin"]
    set hrmax [Number $hrmax "hrmax" "\$value >= $hrmin" "a finite number of at least hrmin"]
    set hmax [Number $hmax "hmax" "\$value >= $hrmax" "a finite number of at least hrmax"]
    set step [Positive $step "step"]
    set saturate [Number $saturate "saturate"]
    set result {}
    variable mostFields
    set n [expr {round(($hrmax - $hrmin) / $step)}]
    set top [expr {floor(($hmax - $hrmin) / $step + 1e-9)}]
    # Curve k holds top - k + 1 fields and its saturating field.
    set count [expr {($n + 1) * ($top + 2 - $n / 2.0)}]
    if {$count > $mostFields} {
        TooMany $step $count
    }
    set n [expr {int($n)}]
    set top [expr {int($top)}]
    for {set k 0} {$k <= $n} {incr k} {
        set fields {}
        for {set j $k} {$j <= $top} {incr j} {
            lappend fields [expr {$hrmin + $j * $step}]
        }
        lappend result [list $saturate] $fields
    }
    return $result
}

# The fields of a data file: its first column, one branch per block.
proc ::hymstudy::readsequence {path} {
    set result {}
    foreach block [dict get [read $path] blocks] {
        set fields {}
        foreach row $block {
            lappend fields [lindex $row 0]
        }
        lappend result $fields
    }
    return $result
}

# ---- running studies ------------------------------------------------------

# The sequence applied to a clone of model: for each branch its rows
# {H M irrM revM}, M the total magnetisation.
proc ::hymstudy::sweep {model sequence} {
    Config $model
    set total [llength $sequence]
    set clone [$model Clone]
    set traces [TracesOff]
    set result {}
    set progress [Progress::Start "sweep" $total branches]
    try {
        foreach branch $sequence {
            lappend result [Rows $clone $branch]
            Progress::Step $progress [llength $result]
        }
    } finally {
        hym_traces $traces
        Progress::Done $progress
        $clone Delete
    }
    return $result
}

proc ::hymstudy::Rows {model fields} {
    if {[catch {$model Sweep $fields} readings]} {
        return -code error -level 2 -errorcode {HYMSTUDY VALUE} "bad field sequence: $readings"
    }
    lassign $readings irr rev
    set rows {}
    foreach H $fields i $irr r $rev {
        lappend rows [list $H [expr {$i + $r}] $i $r]
    }
    return $rows
}

# The major loop and minor loops of a model: a list of {label rows}
# pairs, one per branch, the two branches of a loop under one label. Each minor loop of half-width A is reached from
# negative saturation, so that it closes at its upper end.
proc ::hymstudy::loops {model args} {
    set config [Config $model]
    set hmax [dict get $config maxfield]
    set step {}
    set minor {}
    Options "hymstudy::loops model ?-hmax H? ?-step H? ?-minor {A ...}?" {*}$args
    set hmax [Positive $hmax "-hmax"]
    if {$step eq ""} {
        set step [expr {$hmax / 200.0}]
    }
    set step [Positive $step "-step"]
    foreach A $minor {
        Positive $A "a minor loop's amplitude"
    }
    set clone [$model Clone]
    set traces [TracesOff]
    set result {}
    set progress [Progress::Start "loops" [expr {1 + [llength $minor]}] loops]
    try {
        lassign [majorloop $hmax $step] up down
        lappend result "major loop" [Rows $clone $up] "major loop" [Rows $clone $down]
        Progress::Step $progress 1
        foreach A $minor {
            $clone Sweep [list -$hmax $A]
            lassign [minorloop $A $step] falling rising
            lappend result "minor loop ±$A" [Rows $clone $falling] \
                    "minor loop ±$A" [Rows $clone $rising]
            Progress::Step $progress [expr {[llength $result] / 4}]
        }
    } finally {
        hym_traces $traces
        Progress::Done $progress
        $clone Delete
    }
    return $result
}

# First-order reversal curves of a model: from positive saturation down to
# each reversal field Hr on the grid hrmin, hrmin + step, ..., hrmax, then
# up along H = Hr, Hr + step, ... hmax. Gives {Hr {H ...} {M ...}} per curve,
# M the total magnetisation. With -file each curve is written as it is
# done; Ctrl+C stops after the curve under way, keeps the curves done in
# NAME.interrupted.EXT beside the file (a complete file of that name stays
# as it was), and ends the study with an error saying so.
proc ::hymstudy::forc {model args} {
    variable forcColumns
    variable forcUnits
    set config [Config $model]
    set hmax [dict get $config maxfield]
    set step {}
    set hrmin {}
    set hrmax {}
    set file {}
    set comment {}
    Options "hymstudy::forc model ?-step H? ?-hrmin H? ?-hrmax H? ?-hmax H? ?-file path?\
            ?-comment text?" {*}$args
    set hmax [Positive $hmax "-hmax"]
    if {$step eq ""} {
        set step [expr {$hmax / 100.0}]
    }
    set step [Positive $step "-step"]
    set hrmin [expr {$hrmin eq "" ? -$hmax : [Number $hrmin "-hrmin"]}]
    set hrmax [expr {$hrmax eq "" ? $hmax : [Number $hrmax "-hrmax"]}]
    Expect {$hrmin <= $hrmax && $hrmax <= $hmax} "-hrmin and -hrmax" \
            "-hrmin <= -hrmax <= -hmax ($hmax)" "$hrmin $hrmax"
    # A field at or above maxfield is positive saturation, whatever the history.
    set saturate [expr {max($hmax, [dict get $config maxfield])}]
    set sequence [forcfields $hrmin $hrmax $hmax $step $saturate]
    set total [expr {[llength $sequence] / 2}]
    if {$comment eq ""} {
        set comment "FORC set of [dict get $config model]: $config; step $step"
    }
    set writer {}
    if {$file ne ""} {
        set writer [Writer::Open $file $forcColumns $forcUnits $comment]
    }
    set clone [$model Clone]
    set traces [TracesOff]
    set curves {}
    set interrupted 0
    set progress [Progress::Start "FORC" $total curves]
    hym_interrupt watch
    try {
        foreach {saturation fields} $sequence {
            lassign [$clone Sweep [list {*}$saturation {*}$fields]] irr rev
            set ms {}
            foreach i [lrange $irr 1 end] r [lrange $rev 1 end] {
                lappend ms [expr {$i + $r}]
            }
            set curve [list [lindex $fields 0] $fields $ms]
            lappend curves $curve
            if {$writer ne ""} {
                Writer::Block $writer [CurveRows $curve]
            }
            Progress::Step $progress [llength $curves]
            if {[hym_interrupt pending] && [llength $curves] < $total} {
                set interrupted 1
                break
            }
        }
        if {$writer ne "" && $interrupted} {
            # The file of a complete set stays; the curves done go beside it.
            set partial [file rootname $file].interrupted[file extension $file]
            Writer::Block $writer {} \
                    "interrupted: [llength $curves] of $total reversal curves done"
            Writer::Close $writer -as $partial
            set writer {}
        } elseif {$writer ne ""} {
            Writer::Close $writer
            set writer {}
        }
    } finally {
        hym_traces $traces
        hym_interrupt release
        Progress::Done $progress
        $clone Delete
        if {$writer ne ""} {
            Writer::Abandon $writer
        }
    }
    if {$interrupted} {
        set kept [expr {$file eq "" ? "" : "; they are in $partial"}]
        return -code error -errorcode {HYMSTUDY INTERRUPTED} \
                "interrupted: [llength $curves] of $total reversal curves done$kept"
    }
    return $curves
}

proc ::hymstudy::CurveRows {curve} {
    lassign $curve hr hs ms
    set rows {}
    foreach h $hs m $ms {
        lappend rows [list $hr $h $m]
    }
    return $rows
}

# The FORC distribution of a set of curves (as forc or readforcs give
# them) on the regular grid they span, or on -grid {hr0 dhr nhr h0 dh nh}:
# a dict with grid, sf, rho and rho_err (one row of values per Hr, "NaN"
# where the distribution is undefined). -sf is the half-width of the square
# window in grid steps (fractional allowed); -edges mask leaves undefined a
# node whose window leaves the measured region, extrapolate fits wherever
# a quadratic fits; -extend 1 continues the curves below their reversal
# fields; -smoothing {sc0 sc1 sb0 sb1 lambda} smooths variably.
proc ::hymstudy::forcdiagram {curves args} {
    set sf 3
    set grid {}
    set edges mask
    set extend 0
    set smoothing {}
    Options "hymstudy::forcdiagram curves ?-sf N? ?-grid grid? ?-edges mask|extrapolate?\
            ?-extend bool? ?-smoothing {sc0 sc1 sb0 sb1 lambda}?" {*}$args
    Expect {[string is double -strict $sf] && $sf >= 1 && $sf < 5000} "-sf" \
            "a number from 1 to 5000 (the square of the fit is 2 SF + 1 points wide)" $sf
    set words [list -sf $sf -edges $edges -extend $extend -smoothing $smoothing]
    if {$grid ne ""} {
        lappend words -grid $grid
    }
    set diagram [hym_forc Distribution $curves {*}$words]
    dict set diagram edges $edges
    dict set diagram extend $extend
    dict set diagram smoothing $smoothing
    return $diagram
}

# The reversal curves of a data file: three columns Hr H M, two columns
# H M with one block per curve, or an instrument's FORC export (its
# calibration readings kept apart, the drift corrected by them unless
# -drift none). The other options correct and convert (docs/data.md).
proc ::hymstudy::readforcs {path args} {
    set words [ReadOptions "hymstudy::readforcs path" $args]
    set curves [WithProgress $path hym_forc ReadCurves $path {*}$words -warning warning]
    if {$warning ne ""} {
        puts stderr "warning: $warning"
    }
    return $curves
}

# A data file as a dict: file, columns (the header's names), blocks (each
# a list of rows of numbers), lines (the source line of each row), format,
# units ({field moment} when the file says them) and calibration (an
# instrument's calibration readings, {H M line} each). -nan names the
# columns (from 1) that may hold nan.
proc ::hymstudy::read {path args} {
    set words [ReadOptions "hymstudy::read path ?-nan columns?" $args -nan]
    return [WithProgress $path hym_datafile Read $path {*}$words]
}

# A reading that takes long shows how far it is (in MB of the file), and
# Ctrl+C stops it with an error saying so.
proc ::hymstudy::WithProgress {path args} {
    set size [expr {[catch {file size $path} bytes] ? 0 : $bytes}]
    set p [Progress::Start "reading [file tail $path]" [expr {max(1, round($size / 1e6))}] MB]
    hym_interrupt watch
    try {
        # In the caller's frame, where ReadCurves sets its -warning variable.
        return [uplevel 1 [list {*}$args -progress [list ::hymstudy::ReadProgress $p $path]]]
    } finally {
        hym_interrupt release
        Progress::Done $p
    }
}

proc ::hymstudy::ReadProgress {p path part} {
    if {[hym_interrupt pending]} {
        return -code error -errorcode {HYMSTUDY INTERRUPTED} "interrupted: reading \"$path\""
    }
    upvar #0 $p state
    if {$part ne ""} {
        Progress::Step $p [expr {round($part * $state(total))}]
    }
}

# The reading options of readforcs and read, checked, as hym_datafile
# words; extra names options of the one command.
proc ::hymstudy::ReadOptions {usage given args} {
    set names [list {*}$args -format -drift -first -units -slope -per]
    set usage "$usage ?-format f? ?-drift none|scale|offset? ?-first keep|drop?\
            ?-units {field moment}? ?-slope S|auto? ?-per {value unit}?"
    if {[llength $given] % 2 != 0} {
        return -code error -level 2 "wrong # args: should be \"$usage\""
    }
    foreach {name value} $given {
        if {$name ni $names} {
            return -code error -level 2 "unknown option \"$name\": should be \"$usage\""
        }
    }
    return $given
}

# ---- writing --------------------------------------------------------------

# The results of loops or sweep: columns H M irrM revM, a blank line
# between branches.
proc ::hymstudy::writeloops {path results args} {
    variable loopColumns
    variable loopUnits
    set comment "loops"
    Options "hymstudy::writeloops path results ?-comment text?" {*}$args
    # loops gives {label rows ...}, sweep a list of branches of rows: told
    # apart by what every element is, a label being text and no branch.
    set branches [lmap item $results {IsBranch $item}]
    if {0 ni $branches} {
        set blocks {}
        foreach rows $results {
            lappend blocks {} $rows
        }
    } elseif {[llength $results] % 2 == 0 && 0 ni [lmap {- rows} $branches {set rows}]} {
        set blocks $results
    } else {
        return -code error -errorcode {HYMSTUDY VALUE} "expected the results of\
                hymstudy::loops ({label rows ...}) or of hymstudy::sweep (branches of rows\
                {H M irrM revM}) but got [Excerpt $results]"
    }
    return [Writer::File $path $loopColumns $loopUnits $comment $blocks]
}

# Whether item is a branch of rows {H M irrM revM}.
proc ::hymstudy::IsBranch {item} {
    if {[catch {llength $item}]} {
        return 0
    }
    foreach row $item {
        if {[catch {llength $row} n] || $n != 4} {
            return 0
        }
    }
    return 1
}

# The start of a long text, for a message.
proc ::hymstudy::Excerpt {text {most 60}} {
    if {[string length $text] > $most} {
        return "\"[string range $text 0 $most-1]...\""
    }
    return "\"$text\""
}

# -units {field moment} names the units of measured curves (as read from
# an instrument's file) for the "# units:" line. -format micromag writes
# the instrument's own FORC export instead, with -calibration readings
# {H M ?line?} as hymstudy::read gives them.
proc ::hymstudy::writeforcs {path curves args} {
    variable forcColumns
    variable forcUnits
    set comment "FORC set"
    set units {}
    set format {}
    set calibration {}
    Options "hymstudy::writeforcs path curves ?-comment text? ?-units {field moment}?\
            ?-format columns|csv|micromag? ?-calibration readings?" {*}$args
    Expect {$format in {{} columns csv micromag}} "-format" "columns, csv or micromag" $format
    if {$format eq "micromag"} {
        set data [dict create columns $forcColumns units $units calibration $calibration \
                      blocks [lmap curve $curves {CurveRows $curve}]]
        if {[catch {hym_datafile Write $path $data -format micromag} message options]} {
            return -options [dict incr options -level] $message
        }
        return $path
    }
    if {$calibration ne ""} {
        return -code error -errorcode {HYMSTUDY VALUE} "expected -format micromag with\
                -calibration: only an instrument's file holds calibration readings"
    }
    set text [expr {$units eq "" ? $forcUnits
                    : [MeasuredUnits $units "Hr and H in %1\$s; M in %2\$s"]}]
    set blocks {}
    foreach curve $curves {
        lappend blocks {} [CurveRows $curve]
    }
    return [Writer::File $path $forcColumns $text $comment $blocks $format]
}

# The "# units:" text of measured data, from {field moment}.
proc ::hymstudy::MeasuredUnits {units template} {
    Expect {[llength $units] == 2} "-units" "{field moment}, as hymstudy::read gives them" $units
    return [format $template {*}$units]
}

# The diagram in the FORC domain H >= Hr, one block per Hr; every block
# ends at the same H, so plotting programs see a grid.
proc ::hymstudy::writediagram {path diagram args} {
    variable diagramColumns
    variable diagramUnits
    set comment "FORC diagram, SF [dict get $diagram sf]"
    foreach {key default text} {edges mask "edges %s" extend 0 "extended below Hr"
                                smoothing {} "variable smoothing {%s}"} {
        if {[dict exists $diagram $key] && [dict get $diagram $key] ne $default} {
            append comment ", [format $text [dict get $diagram $key]]"
        }
    }
    set units {}
    Options "hymstudy::writediagram path diagram ?-comment text? ?-units {field moment}?" {*}$args
    set text [expr {$units eq "" ? $diagramUnits
                    : [MeasuredUnits $units "Hr, H, Hc = (H - Hr)/2, Hu = (H + Hr)/2 in %1\$s;\
                       rho = -1/2 d2M/dHr dH in %2\$s/%1\$s^2, rho_err its standard error,\
                       nan where undefined"]}]
    set columns $diagramColumns
    if {![dict exists $diagram rho_err]} {
        set columns [lrange $columns 0 end-1]
    }
    # The rows are made in C++: in a script they cost more than the diagram.
    set data [Writer::Layout $columns $text $comment]
    foreach key {grid rho rho_err} {
        if {[dict exists $diagram $key]} {
            dict set data $key [dict get $diagram $key]
        }
    }
    if {[catch {hym_datafile Write $path $data} message options]} {
        return -options [dict incr options -level] $message
    }
    return $path
}

# A file written block by block, all or nothing: nothing is under path
# until Close (see hym_datafile Open), and on an error nothing is left.
namespace eval ::hymstudy::Writer {}

proc ::hymstudy::Writer::Layout {columns units comment} {
    return [dict create columns $columns units $units comment $comment]
}

proc ::hymstudy::Writer::Open {path columns units comment} {
    if {[catch {hym_datafile Open $path [Layout $columns $units $comment]} writer options]} {
        return -options [dict incr options -level] $writer
    }
    return $writer
}

proc ::hymstudy::Writer::Block {writer rows {label {}}} {
    hym_datafile Append $writer $rows $label
}

# A whole file from blocks given as {label rows ...} (a label may be
# empty); returns path. On an error nothing is left behind.
proc ::hymstudy::Writer::File {path columns units comment blocks {format {}}} {
    set data [Layout $columns $units $comment]
    foreach {label rows} $blocks {
        dict lappend data labels $label
        dict lappend data blocks $rows
    }
    if {![dict exists $data blocks]} {
        dict set data blocks {}
    }
    set words [expr {$format eq "" ? {} : [list -format $format]}]
    if {[catch {hym_datafile Write $path $data {*}$words} message options]} {
        return -options [dict incr options -level] $message
    }
    return $path
}

# The file complete under its name, or with -as under another.
proc ::hymstudy::Writer::Close {writer args} {
    hym_datafile Close $writer {*}$args
}

proc ::hymstudy::Writer::Abandon {writer} {
    hym_datafile Abandon $writer
}

# ---- progress -------------------------------------------------------------

# A study that runs for more than about a second shows how far it is: a
# line on stderr when stderr is a terminal, a bar in a window when the
# toolkit is loaded, nothing otherwise.
namespace eval ::hymstudy::Progress {
    variable count 0
    # Seconds before anything is shown, and between two updates.
    variable delay 1.0
    variable interval 0.2
}

proc ::hymstudy::Progress::Start {label total unit} {
    variable count
    set p [namespace current]::p[incr count]
    upvar #0 $p state
    array set state [list label $label total $total unit $unit \
            start [clock milliseconds] last 0 shown {} done 0]
    return $p
}

proc ::hymstudy::Progress::Where {} {
    if {[info commands ::tk] ne "" && [winfo exists .]} {
        return window
    }
    # Only a terminal channel has a -mode option.
    if {![catch {fconfigure stderr -mode}]} {
        return terminal
    }
    return {}
}

proc ::hymstudy::Progress::Step {p done {final 0}} {
    variable delay
    variable interval
    upvar #0 $p state
    set state(done) $done
    set now [clock milliseconds]
    set elapsed [expr {($now - $state(start)) / 1000.0}]
    if {!$final && ($elapsed < $delay || ($now - $state(last)) / 1000.0 < $interval)} {
        return
    }
    set state(last) $now
    if {$state(shown) eq ""} {
        set state(shown) [Where]
        if {$state(shown) eq ""} {
            set state(shown) none
        }
    }
    set rate [expr {$elapsed > 0 ? $done / $elapsed : 0}]
    set left [expr {$rate > 0 ? ($state(total) - $done) / $rate : 0}]
    set text [format "%s: %d/%d %s, %.3g %s/s, %s left" $state(label) $done $state(total) \
            $state(unit) $rate $state(unit) [Duration $left]]
    switch -- $state(shown) {
        terminal {
            puts -nonewline stderr "\r$text\033\[K"
            flush stderr
        }
        window {
            Bar $p $text
        }
    }
}

proc ::hymstudy::Progress::Duration {seconds} {
    set s [expr {int(ceil($seconds))}]
    if {$s < 60} {
        return "${s} s"
    }
    return [format "%d min %02d s" [expr {$s / 60}] [expr {$s % 60}]]
}

proc ::hymstudy::Progress::Bar {p text} {
    upvar #0 $p state
    set w .hymstudyProgress
    if {![winfo exists $w]} {
        toplevel $w
        wm title $w "$state(label) - progress"
        ttk::label $w.text -width 60
        ttk::progressbar $w.bar -length 360 -maximum 1.0
        pack $w.text $w.bar -side top -fill x -padx 12 -pady 6
    }
    $w.text configure -text $text
    $w.bar configure -value [expr {$state(total) > 0 ? double($state(done)) / $state(total) : 1}]
    update idletasks
    update
}

proc ::hymstudy::Progress::Done {p} {
    upvar #0 $p state
    if {![info exists state]} {
        return
    }
    switch -- $state(shown) {
        terminal {
            # The last count may have come between two updates.
            Step $p $state(done) 1
            puts stderr ""
        }
        window {
            destroy .hymstudyProgress
        }
    }
    unset state
}

# The pictures, in a file of their own.
source -encoding utf-8 [file join [file dirname [info script]] hymplot.tcl]
# Batch runs over a manifest, for Slurm and GNU parallel.
source -encoding utf-8 [file join [file dirname [info script]] hymbatch.tcl]
