# forc_study.tcl -- one FORC study for a batch row: a model's reversal
# curves, their FORC diagram and the diagram's peak as results.
#
#   korva forc_study.tcl ?-model cpm|cmh|dok? ?model options? ?-step H? ?-sf N? -out DIR
#
# Writes DIR/forcs.dat and DIR/diagram.dat as examples/forc.tcl does, and
# DIR/results for the merged table: the number of curves, the diagram's
# peak rho and where it lies (Hc, Hu). Model options such as "-hkb 40
# -integration exact" go to "hym_scalar New".

package require hymstudy
hym_traces off

proc main {argList} {
    set model cpm
    set step {}
    set sf 3
    set out {}
    set options {}
    if {[llength $argList] % 2 != 0} {
        error "expected options in pairs of name and value"
    }
    foreach {option value} $argList {
        switch -- $option {
            -model {set model $value}
            -step {set step $value}
            -sf {set sf $value}
            -out {set out $value}
            default {lappend options $option $value}
        }
    }
    if {$out eq ""} {
        error "no output directory: give -out DIR"
    }
    hym_scalar New m $model {*}$options
    set words [expr {$step eq "" ? {} : [list -step $step]}]
    file mkdir $out
    set curves [hymstudy::forc $m {*}$words -file [file join $out forcs.dat]]
    set diagram [hymstudy::forcdiagram $curves -sf $sf]
    hymstudy::writediagram [file join $out diagram.dat] $diagram \
            -comment "FORC diagram of [$m Configure], SF $sf"

    # The peak over the nodes where the distribution is defined.
    lassign [dict get $diagram grid] hr0 dhr nhr h0 dh nh
    set peak {}
    set i 0
    foreach row [dict get $diagram rho] {
        set j 0
        foreach rho $row {
            if {$rho ne "NaN" && ($peak eq "" || $rho > [lindex $peak 0])} {
                set peak [list $rho [expr {$hr0 + $i * $dhr}] [expr {$h0 + $j * $dh}]]
            }
            incr j
        }
        incr i
    }
    lassign $peak rho hr h
    set hc [format %.17g [expr {($h - $hr) / 2}]]
    set hu [format %.17g [expr {($h + $hr) / 2}]]
    hymstudy::batch::results $out [dict create curves [llength $curves] \
            peak_rho $rho peak_hc $hc peak_hu $hu]
    puts "[llength $curves] curves, peak rho $rho at Hc $hc, Hu $hu"
}

main $argv
