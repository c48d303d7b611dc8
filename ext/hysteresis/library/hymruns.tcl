# hymruns.tcl -- studies run on a model: sweeps, loops, first-order
# reversal curves and their distribution.
#
# The hymstudy package sources it from hymstudy.tcl.

# ---- running studies ------------------------------------------------------

# The sequence applied to a clone of model: for each branch its rows
# {H M irrM revM}, M the total magnetisation.
proc ::hymstudy::sweep {model sequence} {
    Config $model
    set total [llength $sequence]
    set clone [$model Clone]
    set traces [TracesOff]
    set result {}
    set progress [hym_progress Start "sweep" $total branches]
    try {
        foreach branch $sequence {
            lappend result [Rows $clone $branch]
            hym_progress Step $progress [llength $result]
        }
    } finally {
        hym_traces $traces
        hym_progress Done $progress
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
    set progress [hym_progress Start "loops" [expr {1 + [llength $minor]}] loops]
    try {
        lassign [majorloop $hmax $step] up down
        lappend result "major loop" [Rows $clone $up] "major loop" [Rows $clone $down]
        hym_progress Step $progress 1
        foreach A $minor {
            $clone Sweep [list -$hmax $A]
            lassign [minorloop $A $step] falling rising
            lappend result "minor loop ±$A" [Rows $clone $falling] \
                    "minor loop ±$A" [Rows $clone $rising]
            hym_progress Step $progress [expr {[llength $result] / 4}]
        }
    } finally {
        hym_traces $traces
        hym_progress Done $progress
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
    set progress [hym_progress Start "FORC" $total curves -interrupt 1]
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
            if {![hym_progress Step $progress [llength $curves]] && [llength $curves] < $total} {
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
        hym_progress Done $progress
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
    set diagram [Counted "FORC diagram" rows "interrupted: %d of %d rows of the FORC diagram done" \
            hym_forc Distribution $curves {*}$words]
    dict set diagram edges $edges
    dict set diagram extend $extend
    dict set diagram smoothing $smoothing
    return $diagram
}
