# batchrun.tcl -- helpers of the batch tests: manifests, a quick study
# script, the runner's command words, reading the merged table.
package require hymstudy

namespace eval batchrun {
    variable root [file dirname [file dirname [file dirname [file normalize [info script]]]]]
    variable front [file join $root examples batch.tcl]
    # A study that takes -x, -label, -fail, -sleep and -pidfile: it writes
    # its words and its results and exits with 3 when -fail is 1; with
    # -pidfile it writes its process id there, then sleeps -sleep ms.
    variable study {
        package require hymstudy
        set options [dict create -fail 0 -sleep 0 -label {} -x 0]
        foreach {name value} $argv {
            dict set options $name $value
        }
        set out [dict get $options -out]
        set f [open [file join $out words] w]
        puts -nonewline $f $argv
        close $f
        if {[dict exists $options -pidfile]} {
            set f [open [dict get $options -pidfile] w]
            puts $f [pid]
            close $f
        }
        after [dict get $options -sleep]
        if {[dict get $options -fail]} {
            puts stderr "failed on purpose"
            exit 3
        }
        set x [dict get $options -x]
        hymstudy::batch::results $out [dict create twice [expr {2 * $x}] \
                third [format %.17g [expr {$x / 3.0}]] label [dict get $options -label]]
        puts "study of [dict get $options -label] done"
    }
}

# Writes text to path; gives the path.
proc batchrun::write {path text} {
    set f [open $path w]
    fconfigure $f -encoding utf-8
    puts -nonewline $f $text
    close $f
    return $path
}

proc batchrun::read {path} {
    set f [open $path]
    fconfigure $f -encoding utf-8
    set text [::read $f]
    close $f
    return $text
}

# A manifest of lists of fields, the header first, as TSV (CSV for .csv).
proc batchrun::manifest {path rows} {
    package require csv
    set csv [string equal [file extension $path] .csv]
    set text ""
    foreach row $rows {
        append text [expr {$csv ? [::csv::join $row] : [join $row \t]}] \n
    }
    return [write $path $text]
}

# The quick study, written into dir.
proc batchrun::study {dir} {
    variable study
    return [write [file join $dir study.tcl] $study]
}

# A TSV table as a list of rows of fields, without the provenance columns,
# which differ from one run to the next.
proc batchrun::table {path} {
    set lines [split [string trimright [read $path] \n] \n]
    set columns [split [lindex $lines 0] \t]
    set provenance [lsearch -exact $columns host]
    set rows {}
    foreach line $lines {
        lappend rows [lrange [split $line \t] 0 $provenance-1]
    }
    return $rows
}

# The entries of a directory, sorted, hidden ones too.
proc batchrun::entries {dir} {
    return [lsort [lmap path [glob -nocomplain -directory $dir * .?*] {
        expr {[file tail $path] eq ".." ? [continue] : [file tail $path]}
    }]]
}
