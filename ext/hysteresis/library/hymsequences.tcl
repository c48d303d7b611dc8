# hymsequences.tcl -- field sequences of the studies: ramps, major and
# minor loops, degaussing, the fields of FORCs, and a file's fields.
#
# The hymstudy package sources it from hymstudy.tcl.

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
