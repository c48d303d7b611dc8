# data_writers.tcl -- rows per second of a 201 x 201 FORC diagram written
# by hymstudy::writediagram (rows made and printed in C++) and by the
# script writer it replaced (rows made in the script, each number through
# format %.17g), on the same diagram; best of several runs.
#
#   korva bench/data_writers.tcl ?runs?     (default 5)
package require hymstudy
hym_traces off

# The script writer as it was, for the comparison only.
namespace eval old {}
proc old::writediagram {path diagram} {
    lassign [dict get $diagram grid] hr0 dhr nhr h0 dh nh
    set chan [open $path.part w]
    fconfigure $chan -translation lf -encoding utf-8
    puts $chan "# FORC diagram\n# units: as in the benchmark\n# Hr H Hc Hu rho rho_err"
    set i 0
    foreach row [dict get $diagram rho] errs [dict get $diagram rho_err] {
        set hr [expr {$hr0 + $i * $dhr}]
        set text {}
        set j 0
        foreach rho $row err $errs {
            set h [expr {$h0 + $j * $dh}]
            incr j
            if {$h < $hr - 1e-9 * max($dh, $dhr)} {
                continue
            }
            set fields {}
            foreach value [list $hr $h [expr {($h - $hr) / 2}] [expr {($h + $hr) / 2}] $rho $err] {
                lappend fields [if {[string equal $value NaN]} {string cat nan} {format %.17g $value}]
            }
            append text [join $fields] \n
        }
        if {$i > 0} {
            puts $chan ""
        }
        puts -nonewline $chan $text
        incr i
    }
    close $chan
    file rename -force $path.part $path
}

proc best {runs script} {
    set best Inf
    for {set k 0} {$k < $runs} {incr k} {
        set t [lindex [uplevel 1 [list time $script]] 0]
        set best [expr {min($best, $t)}]
    }
    return $best
}

set runs [expr {[llength $argv] > 0 ? [lindex $argv 0] : 5}]
hym_scalar New model cpm
set diagram [hymstudy::forcdiagram [hymstudy::forc $model -step 2] -sf 3]
lassign [dict get $diagram grid] - - nhr - - nh
set dir [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] data_writers.[pid]]
file mkdir $dir
set new [best $runs {hymstudy::writediagram [file join $dir new.dat] $diagram}]
set old [best $runs {old::writediagram [file join $dir old.dat] $diagram}]
set rows [llength [concat {*}[dict get [hymstudy::read [file join $dir new.dat] -nan {5 6}] blocks]]]
set f [open [file join $dir new.dat]]; set a [read $f]; close $f
set f [open [file join $dir old.dat]]; set b [read $f]; close $f
# The same rows to the byte below the header lines.
if {[regsub -all -line {^#.*\n} $a {}] ne [regsub -all -line {^#.*\n} $b {}]} {
    error "the two writers wrote different rows"
}
puts [format "%d x %d diagram, %d rows of 6 numbers" $nhr $nh $rows]
foreach {name us} [list "hymstudy::writediagram" $new "the script writer" $old] {
    puts [format "%-24s %8.1f ms  %9.0f rows/s" $name [expr {$us / 1e3}] [expr {$rows / ($us / 1e6)}]]
}
puts [format "ratio: %.1f times faster" [expr {$old / $new}]]
file delete -force $dir
