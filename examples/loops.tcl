# loops.tcl -- major loop and minor loops of the three hysteresis models.
#
#   korva examples/loops.tcl ?outdir?
#
# Writes <outdir>/cpm.dat, cmh.dat and dok.dat (outdir defaults to "loops"):
# columns H, irrM, revM separated by blanks, "#" comment lines, and a blank
# line between branches, as numpy.loadtxt and gnuplot read them. The models'
# stderr traces are switched off; "hym_traces on" would show them.

hym_traces off
set outdir [expr {$argc > 0 ? [lindex $argv 0] : "loops"}]
file mkdir $outdir

# Fields from $from to $to in steps of $step (the sign is taken from the ends).
proc fields {from to step} {
    set n [expr {int(round(abs($to - $from) / double($step)))}]
    set result {}
    for {set i 0} {$i <= $n} {incr i} {
        lappend result [expr {$from + ($to - $from) * $i / double($n)}]
    }
    return $result
}

# Drives the model through the fields and writes one line per field.
proc branch {chan model fieldList} {
    incr ::points [llength $fieldList]
    foreach H $fieldList {
        $model ApplyH $H
        puts $chan [format "%12.6g %22.15e %22.15e" $H [$model GetIrrM] [$model GetRevM]]
    }
    puts $chan ""
}

# name, options, field range and step, minor loops as {upper lower} pairs
set models {
    cpm {}                                                   199 1   {{80 20} {60 0} {120 -40}}
    cmh {-sigmai 1 -sigmak 0.5 -hkb 2 -maxfield 10 -interval 1e-3 -s 0.5 -zeta 1}
                                                             9.5 0.05 {{3 1} {2.5 -0.5} {4 -2}}
    dok {}                                                   199 1   {{80 20} {60 0} {120 -40}}
}

foreach {name options range step minors} $models {
    hym_scalar New m $name {*}$options
    set path [file join $outdir $name.dat]
    set chan [open $path w]
    set ::points 0
    puts $chan "# $name model, options: [expr {$options eq {} ? {defaults} : $options}]"
    puts $chan "# major loop, then minor loops between the pairs [join $minors {, }]"
    puts $chan [format "#%11s %22s %22s" H irrM revM]
    branch $chan $m [fields -$range $range $step]
    branch $chan $m [fields $range -$range $step]
    foreach pair $minors {
        lassign $pair upper lower
        branch $chan $m [fields -$range $upper $step]
        branch $chan $m [fields $upper $lower $step]
        branch $chan $m [fields $lower $upper $step]
    }
    close $chan
    puts "$name: wrote $::points points to $path"
    $m Delete
}
