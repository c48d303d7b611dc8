# shell_workloads.tcl -- the W1 and W2 workloads of hym_bench, driven
# through the shell's commands. Prints "<workload>/<model> <ms> <calls>"
# per line: the best of several runs, and the ApplyH calls of one run.
# The model "loop" is the same script with a do-nothing Tcl proc in place of
# the instance command: what the script costs without any C command. The
# workloads W1sweep and W2sweep give the same fields to one Sweep call; their
# lists are built before the clock starts, and made text as a script's would be.
#
#   korva bench/shell_workloads.tcl ?repeats? 2>/dev/null
#   korva bench/shell_workloads.tcl repeats workload model
# The second form runs one workload on one model repeats times and prints
# nothing: for counting instructions under valgrind.

set repeats [expr {$argc > 0 ? [lindex $argv 0] : 5}]

# Stands in for an instance command in the "loop" runs.
proc noModel {args} {}

proc W1 {m} {
    for {set H -199} {$H <= 199} {incr H} { $m ApplyH $H; $m GetIrrM; $m GetRevM }
    for {set H 198} {$H >= -199} {incr H -1} { $m ApplyH $H; $m GetIrrM; $m GetRevM }
}

proc W2 {m} {
    for {set i 0} {$i < 100} {incr i} {
        set Hr [expr {-150 + 300.0 * $i / 99}]
        $m ApplyH 199; $m GetIrrM; $m GetRevM
        $m ApplyH $Hr; $m GetIrrM; $m GetRevM
        for {set H [expr {$Hr + 1}]} {$H <= 199} {set H [expr {$H + 1}]} {
            $m ApplyH $H; $m GetIrrM; $m GetRevM
        }
    }
}

# The fields of W1 and W2 as lists, for Sweep.
proc W1fields {} {
    set fields {}
    for {set H -199} {$H <= 199} {incr H} { lappend fields $H }
    for {set H 198} {$H >= -199} {incr H -1} { lappend fields $H }
    return $fields
}

proc W2fields {} {
    set fields {}
    for {set i 0} {$i < 100} {incr i} {
        set Hr [expr {-150 + 300.0 * $i / 99}]
        lappend fields 199 $Hr
        for {set H [expr {$Hr + 1}]} {$H <= 199} {set H [expr {$H + 1}]} {
            lappend fields $H
        }
    }
    return $fields
}

# Counts the ApplyH calls of one run by wrapping the instance command.
proc calls {workload} {
    set ::count 0
    hym_scalar New m dok
    rename $m real_model
    proc $m {args} { if {[lindex $args 0] eq "ApplyH"} { incr ::count }; real_model {*}$args }
    $workload $m
    real_model Delete
    rename $m {}
    return $::count
}

if {$argc == 3} {
    lassign $argv repeats workload model
    for {set r 0} {$r < $repeats} {incr r} {
        hym_scalar New m $model
        $workload $m
        $m Delete
    }
    exit 0
}

foreach workload {W1 W2 W1sweep W2sweep} {
    if {[string match *sweep $workload]} {
        set base [string range $workload 0 1]
        set n [llength [${base}fields]]
        foreach model {cpm cmh dok} {
            set best Inf
            for {set r 0} {$r < $repeats} {incr r} {
                # A fresh list each time: its text is made inside the call.
                set fields [${base}fields]
                hym_scalar New m $model
                set t0 [clock microseconds]
                $m Sweep $fields
                set best [expr {min($best, ([clock microseconds] - $t0) / 1000.0)}]
                $m Delete
            }
            puts [format "%s/%s %.3f %d" $workload $model $best $n]
        }
        continue
    }
    set n [calls $workload]
    foreach model {loop cpm cmh dok} {
        set best Inf
        for {set r 0} {$r < $repeats} {incr r} {
            set t0 [clock microseconds]
            if {$model eq "loop"} {
                $workload noModel
                set best [expr {min($best, ([clock microseconds] - $t0) / 1000.0)}]
                continue
            }
            hym_scalar New m $model
            $workload $m
            $m Delete
            set best [expr {min($best, ([clock microseconds] - $t0) / 1000.0)}]
        }
        puts [format "%s/%s %.3f %d" $workload $model $best $n]
    }
}
