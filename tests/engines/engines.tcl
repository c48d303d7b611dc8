# engines.tcl -- what the tests against the batch engines share: spare
# loopback ports, daemons started and stopped by process id, waiting, the
# example manifests run on this machine alone for reference.
source [file join [file dirname [file dirname [file normalize [info script]]]] e2e batchrun.tcl]

namespace eval engines {
    # The program under test; these tests need no display.
    variable exe $::env(KORVA_EXE)
    variable examples [file join $batchrun::root examples batch]
    variable daemons {}
    variable manifests {}
}

# The engines run as root here (sshd's privilege separation, slurmd), and
# in CI a missing engine is a failure, not a skip.
proc engines::need {constraint what programs} {
    set missing [lmap program $programs {
        expr {[auto_execok $program] ne "" || [file executable $program] ? [continue] : $program}
    }]
    set root [expr {[exec id -u] == 0}]
    set ok [expr {$missing eq "" && $root}]
    if {!$ok} {
        set why [expr {$missing ne "" ? "missing [join $missing {, }]" : "not run as root"}]
        if {[info exists ::env(CI)] && $::env(CI) eq "true"} {
            error "$what: $why (tools/install-deps tests installs them)"
        }
        puts stderr "$what: $why: its tests are skipped"
    }
    ::tcltest::testConstraint $constraint $ok
    return $ok
}

# A loopback port that nothing listens on now.
proc engines::sparePort {} {
    set server [socket -server {apply {{chan args} {close $chan}}} -myaddr 127.0.0.1 0]
    set port [lindex [fconfigure $server -sockname] 2]
    close $server
    return $port
}

# Runs a command line (a list, no shell); gives {status stdout stderr}.
proc engines::sh {args} {
    set err [file join [::tcltest::temporaryDirectory] engines-[pid].stderr]
    set status 0
    if {[catch {exec {*}$args 2> $err} out options]} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    set text [batchrun::read $err]
    file delete $err
    return [list $status $out $text]
}

# Starts a daemon that stays in the foreground, its output to log; it is
# stopped by stopAll, by its process id.
proc engines::start {log args} {
    variable daemons
    set pid [exec {*}$args >& $log &]
    lappend daemons $pid
    return $pid
}

proc engines::alive {pid} {
    if {[catch {open /proc/$pid/stat} chan]} {
        return 0
    }
    set stat [read $chan]
    close $chan
    # A zombie has ended; the field after the command's name is its state.
    return [expr {![regexp {\) Z } $stat]}]
}

# Stops the daemons started, the last first: TERM, then KILL after 10 s.
proc engines::stopAll {} {
    variable daemons
    foreach pid [lreverse $daemons] {
        catch {exec kill -TERM $pid}
        set deadline [expr {[clock milliseconds] + 10000}]
        while {[alive $pid] && [clock milliseconds] < $deadline} {
            after 50
        }
        if {[alive $pid]} {
            catch {exec kill -KILL $pid}
        }
    }
    set daemons {}
    # Reaps them.
    catch {exec true}
}

# Evaluates script in the caller every 100 ms until it is true, at most
# seconds; gives whether it became true.
proc engines::waitFor {seconds script} {
    set deadline [expr {[clock milliseconds] + 1000 * $seconds}]
    while {[clock milliseconds] < $deadline} {
        if {[uplevel 1 [list expr $script]]} {
            return 1
        }
        after 100
    }
    return [uplevel 1 [list expr $script]]
}

# The batch command's words, for an engine's command line.
proc engines::batch {args} {
    return [list $engines::exe $batchrun::front {*}$args]
}

# The merged table of a manifest run on this machine alone, row by row,
# without provenance; made once per test file.
proc engines::reference {manifest study dir} {
    variable manifests
    if {![dict exists $manifests $manifest]} {
        set out [file join $dir reference-[file rootname [file tail $manifest]]]
        file delete -force $out
        set count [string trim [lindex [sh {*}[batch count $manifest]] 1]]
        sh {*}[batch run -out $out $manifest 1-$count $study]
        sh {*}[batch merge $manifest $out]
        set table [batchrun::table [file join $out merged.tsv]]
        # A reference that failed would match an engine's run that failed alike.
        set status [lsearch -exact [lindex $table 0] status]
        foreach row [lrange $table 1 end] {
            if {[lindex $row $status] ne "done"} {
                error "the reference run of $manifest did not do row [lindex $row 0]"
            }
        }
        dict set manifests $manifest $table
    }
    return [dict get $manifests $manifest]
}

# "same" when the merged table of out matches the reference row for row,
# else the table.
proc engines::check {manifest study out dir} {
    sh {*}[batch merge $manifest $out]
    set table [batchrun::table [file join $out merged.tsv]]
    return [expr {$table eq [reference $manifest $study $dir] ? "same" : $table}]
}

# The task of each done row's meta file, in the order of the rows.
proc engines::tasks {manifest out} {
    set count [string trim [lindex [sh {*}[batch count $manifest]] 1]]
    set tasks {}
    for {set n 1} {$n <= $count} {incr n} {
        set found {}
        foreach meta [glob -nocomplain -directory $out */meta] {
            if {[string match *.failed [file tail [file dirname $meta]]]} {
                continue
            }
            set pairs [batchrun::read $meta]
            if {[dict get $pairs row] == $n} {
                lappend found [dict get $pairs task]
            }
        }
        lappend tasks $found
    }
    return $tasks
}

# A copy of the fits manifest with the data file of one sample replaced.
proc engines::fitsWith {path sample data} {
    variable examples
    set text [batchrun::read [file join $examples fits.tsv]]
    return [batchrun::write $path [regsub -line "^($sample\t)samples/$sample.dat" $text "\\1$data"]]
}
