# make_samples.tcl -- measured-looking major loops for the fits manifest:
# samples/s1.dat ... s4.dat, each the loop of a cpm model of its own
# (coercive fields, spreads and saturation differ) scaled to its saturation
# magnetisation, with a small repeatable ripple standing for the noise of
# an instrument.
#
#   korva make_samples.tcl ?DIR?      (default: samples in the current directory,
#                                      where fits.tsv looks for them)

package require hymstudy
hym_traces off

set dir [expr {$argc > 0 ? [lindex $argv 0] : "samples"}]
file mkdir $dir
# Name, hkb, sigmak, sigmai, ms.
foreach {name hkb sigmak sigmai ms} {
    s1 40 8 15 2.5
    s2 55 12 20 3.0
    s3 70 10 25 1.8
    s4 90 15 20 4.2
} {
    hym_scalar New m cpm -maxfield 400 -hkb $hkb -sigmak $sigmak -sigmai $sigmai \
            -integration exact
    $m ApplyH 400
    set blocks {}
    set k 0
    foreach sign {-1 1} {
        set fields {}
        for {set i 0} {$i < 60} {incr i} {
            lappend fields [expr {-$sign * 180 + $sign * 360.0 * $i / 59}]
        }
        set rows {}
        foreach h $fields irrM [lindex [$m Sweep $fields] 0] {
            lappend rows [list $h [expr {$ms * $irrM + 0.002 * $ms * sin(0.7 * [incr k])}]]
        }
        lappend blocks {} $rows
    }
    $m Delete
    hymstudy::Writer::File [file join $dir $name.dat] {H M} "H in A/m; M in kA/m" \
            "major loop of sample $name" $blocks
    puts [file join $dir $name.dat]
}
