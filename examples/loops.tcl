# loops.tcl -- major loop and minor loops of the three hysteresis models.
#
#   korva examples/loops.tcl ?outdir?
#
# Writes <outdir>/cpm.dat, cmh.dat and dok.dat (outdir defaults to "loops"):
# columns H, M = irrM + revM, irrM and revM separated by blanks, "#"
# comment lines naming the columns and each loop, and a blank line between
# branches, as numpy.loadtxt and gnuplot read them. The models' stderr
# traces are switched off; "hym_traces on" would show them.

package require hymstudy
hym_traces off
set outdir [expr {$argc > 0 ? [lindex $argv 0] : "loops"}]
file mkdir $outdir

# name, options, field range and step, half-widths of the symmetric minor loops
set models {
    cpm {}                                                    199 1    {30 50 80}
    cmh {-sigmai 1 -sigmak 0.5 -hkb 2 -maxfield 10 -interval 1e-3 -s 0.5 -zeta 1}
                                                              9.5 0.05 {1.5 2.5 4}
    dok {}                                                    199 1    {30 50 80}
}

foreach {name options range step minors} $models {
    hym_scalar New m $name {*}$options
    set loops [hymstudy::loops $m -hmax $range -step $step -minor $minors]
    set path [file join $outdir $name.dat]
    hymstudy::writeloops $path $loops -comment "$name model, options:\
            [expr {$options eq {} ? {defaults} : $options}]\nmajor loop, then minor loops\
            of half-width [join $minors {, }]"
    set points 0
    foreach {label rows} $loops {
        incr points [llength $rows]
    }
    puts "$name: wrote $points points to $path"
    $m Delete
}
