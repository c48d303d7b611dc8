# fit_study.tcl -- one fit for a batch row: a model fitted to one data
# file, its parameters and errors as results.
#
#   korva fit_study.tcl -data FILE ?-model cpm|cmh|dok? ?hym_fit options? -out DIR
#
# Options such as "-fit {sigmak hkb ms} -start {sigmai 20}" go to hym_fit.
# Writes DIR/results for the merged table: every parameter with its
# standard error, the rms residual, the iterations and whether the fit
# converged (a fit that did not converge is still a result, not a failure).

package require hymstudy
hym_traces off

proc main {argList} {
    set model cpm
    set data {}
    set out {}
    set options {}
    if {[llength $argList] % 2 != 0} {
        error "expected options in pairs of name and value"
    }
    foreach {option value} $argList {
        switch -- $option {
            -model {set model $value}
            -data {set data $value}
            -out {set out $value}
            default {lappend options $option $value}
        }
    }
    if {$data eq "" || $out eq ""} {
        error "expected -data FILE and -out DIR"
    }
    set fit [hym_fit $model $data {*}$options]
    set results {}
    foreach name {sigmai sigmak hkb s zeta ms} {
        if {[dict exists $fit $name]} {
            dict set results $name [dict get $fit $name]
            dict set results ${name}_err [dict get $fit ${name}_err]
        }
    }
    foreach name {rms iterations converged} {
        dict set results $name [dict get $fit $name]
    }
    file mkdir $out
    hymstudy::batch::results $out $results
    puts "$model fitted to $data: [dict remove $results]"
}

main $argv
