# run.tcl -- runs chosen files of Tcl's and Tk's own test suites with korva
# and with the reference shells (tclsh8.6, wish8.6), one process per file
# and shell under a time limit, the toolkit's files each on a virtual
# display of their own, and fails when korva does worse on a file than the
# reference: a test that fails with korva and not with the reference, a
# test that passes with the reference and not with korva, or a file that
# does not run to its end. differences.tcl lists the known differences,
# each with its reason.
#
#   tclsh8.6 run.tcl -korva path -tcl tcl-source -tk tk-source
#                    ?-jobs n? ?-timeout seconds? ?-logs dir? ?-only file ...?
#
# Each run's output is kept in the log directory as <suite>-<file>.<shell>.log.

namespace eval suites {
    variable here [file dirname [file normalize [info script]]]
    # {suite file}: the directory of a file is that of the all.tcl it runs under.
    variable files {
        tcl main.test tcl basic.test tcl chanio.test tcl io.test tcl encoding.test
        tcl cmdIL.test tcl unixInit.test tcl exec.test
        tk bind.test tk entry.test tk text.test tk grid.test tk ttk/ttk.test
    }
    variable reference {tcl tclsh8.6 tk wish8.6}
    variable options [dict create -korva "" -tcl "" -tk "" -jobs 6 -timeout 300 \
                          -logs [file join [pwd] tcltk-suites] -only {}]
    variable running 0
    variable queue {}
    variable results [dict create]
}

proc suites::usage {} {
    puts stderr "usage: run.tcl -korva path -tcl tcl-source -tk tk-source\
        ?-jobs n? ?-timeout seconds? ?-logs dir? ?-only file ...?"
    exit 2
}

# The command of one run; its working and temporary directory is work.
proc suites::command {suite file shell work} {
    variable options
    set root [file join [dict get $options -$suite] tests]
    set dir [file join $root [file dirname $file]]
    # Subdirectories have all.tcl files of their own, run only for their files.
    set aside [expr {[file dirname $file] eq "." ? [list -asidefromdir *] : {}}]
    set words [list timeout -k 10 [dict get $options -timeout] \
                   {*}[expr {$suite eq "tk" ? [list xvfb-run -a -s "-screen 0 1024x768x24"] : {}}] \
                   $shell [file join $dir all.tcl] -file [file tail $file] \
                   -tmpdir $work {*}$aside -verbose bps]
    return $words
}

proc suites::start {suite file shell} {
    variable options
    variable running
    set name [string map {/ _} $suite-[file rootname $file]].[file tail $shell]
    set work [file join [dict get $options -logs] $name.work]
    file delete -force $work
    file mkdir $work
    set log [file join [dict get $options -logs] $name.log]
    set cmd [command $suite $file $shell $work]
    # Children of the files (exec, open |...) inherit this directory.
    set chan [open |[list sh -c {cd "$0" && log=$1 && shift && exec "$@" </dev/null >"$log" 2>&1} $work $log \
                         {*}[lrange $cmd 0 end]] r]
    incr running
    fileevent $chan readable [list [namespace current]::done $chan $suite $file $shell $log $work]
}

proc suites::done {chan suite file shell log work} {
    variable running
    variable results
    read $chan
    if {![eof $chan]} {
        return
    }
    fconfigure $chan -blocking 1
    set status 0
    try {
        close $chan
    } trap CHILDSTATUS {- options} {
        set status [lindex [dict get $options -errorcode] 2]
    }
    dict set results $suite $file $shell [parse $log $status]
    file delete -force $work
    incr running -1
    next
}

proc suites::next {} {
    variable queue
    variable running
    variable options
    while {$running < [dict get $options -jobs] && [llength $queue] > 0} {
        set queue [lassign $queue job]
        start {*}$job
    }
    if {$running == 0 && [llength $queue] == 0} {
        set [namespace current]::finished 1
    }
}

# What a run's output says: counts of the summary line (none when the file
# did not run to its end), and the tests that passed, failed and were skipped.
proc suites::parse {log status} {
    # A run that could not even start leaves no log: it counts as not run to
    # its end, rather than stopping the runner with every other run waiting.
    set text ""
    if {![catch {open $log} f]} {
        fconfigure $f -encoding iso8859-1
        set text [read $f]
        close $f
    }
    set summary {}
    regexp {all\.tcl:\s+Total\s+(\d+)\s+Passed\s+(\d+)\s+Skipped\s+(\d+)\s+Failed\s+(\d+)} \
        $text -> total passed skipped failed
    if {[info exists total]} {
        set summary [list total $total passed $passed skipped $skipped failed $failed]
    }
    set tests [dict create]
    foreach {- name} [regexp -all -inline -line {^\+\+\+\+ (\S+) PASSED} $text] {
        dict set tests $name passed
    }
    foreach {- name} [regexp -all -inline -line {^\+\+\+\+ (\S+) SKIPPED:} $text] {
        dict set tests $name skipped
    }
    foreach {- name} [regexp -all -inline -line {^==== (\S+) FAILED$} $text] {
        dict set tests $name failed
    }
    # A file that stops on an error of its own is named by the test driver.
    set fileErrors [regexp -all -line {^Test files exiting with errors:} $text]
    return [dict create status $status summary $summary tests $tests fileErrors $fileErrors]
}

# The known differences: {suite file test reason}, a test * covering
# the whole file's summary.
proc suites::differences {} {
    variable here
    set f [open [file join $here differences.tcl]]
    set known [dict create]
    set text [regsub -all -line {^\s*#.*$} [read $f] {}]
    foreach {suite file test reason} $text {
        dict set known $suite $file $test $reason
    }
    close $f
    return $known
}

# The lines that say where korva does worse than the reference on a file.
proc suites::compare {suite file korva reference known} {
    set worse {}
    set listed [expr {[dict exists $known $suite $file] ? [dict get $known $suite $file] : {}}]
    set ran [expr {[dict get $korva summary] ne ""}]
    if {[dict get $reference summary] eq ""} {
        lappend worse "the reference did not run to the end ([dict get $reference status])"
    }
    if {!$ran && ![dict exists $listed *]} {
        lappend worse "did not run to its end (status [dict get $korva status])"
    }
    if {[dict get $korva fileErrors] > [dict get $reference fileErrors] && ![dict exists $listed *]} {
        lappend worse "the file stopped on an error of its own"
    }
    set kt [dict get $korva tests]
    set rt [dict get $reference tests]
    dict for {name state} $rt {
        set mine [expr {[dict exists $kt $name] ? [dict get $kt $name] : "not run"}]
        if {$state eq "passed" && $mine ne "passed" && ![dict exists $listed $name]} {
            lappend worse "$name: passed with the reference, $mine with korva"
        }
    }
    dict for {name state} $kt {
        set theirs [expr {[dict exists $rt $name] ? [dict get $rt $name] : "not run"}]
        if {$state eq "failed" && $theirs ni {failed passed} && ![dict exists $listed $name]} {
            lappend worse "$name: failed with korva, $theirs with the reference"
        }
    }
    return $worse
}

# What became of the listed differences of a file: each still there, or
# gone (then its line in differences.tcl can go too).
proc suites::listed {suite file korva reference known} {
    set lines {}
    if {![dict exists $known $suite $file]} {
        return $lines
    }
    dict for {name reason} [dict get $known $suite $file] {
        if {$name eq "*"} {
            continue
        }
        set states [lmap run [list $korva $reference] {
            set tests [dict get $run tests]
            expr {[dict exists $tests $name] ? [dict get $tests $name] : "not run"}
        }]
        if {[lindex $states 0] eq [lindex $states 1]} {
            lappend lines "listed, but the same now: $name"
        } else {
            lappend lines "known: $name ([join $states " with korva, "] with the reference)"
        }
    }
    return $lines
}

proc suites::count {run key} {
    set summary [dict get $run summary]
    return [expr {$summary eq "" ? "-" : [dict get $summary $key]}]
}

proc suites::main {argv} {
    variable options
    variable files
    variable reference
    variable queue
    variable results
    if {[llength $argv] % 2} {
        usage
    }
    foreach {option value} $argv {
        if {![dict exists $options $option]} {
            usage
        }
        dict set options $option $value
    }
    foreach option {-korva -tcl -tk} {
        if {[dict get $options $option] eq ""} {
            usage
        }
    }
    # Each run changes into its own directory, so every path must be absolute.
    foreach option {-korva -logs -tcl -tk} {
        dict set options $option [file normalize [dict get $options $option]]
    }
    file mkdir [dict get $options -logs]
    set chosen {}
    foreach {suite file} $files {
        if {[dict get $options -only] eq "" || $file in [dict get $options -only]} {
            lappend chosen $suite $file
        }
    }
    # The toolkit's files are the slowest: they go first.
    foreach first {tk tcl} {
        foreach {suite file} $chosen {
            if {$suite eq $first} {
                lappend queue [list $suite $file [dict get $options -korva]] \
                              [list $suite $file [dict get $reference $suite]]
            }
        }
    }
    set started [clock seconds]
    next
    vwait [namespace current]::finished
    set known [differences]
    set failed 0
    puts [format "%-16s %22s %22s" "" "korva pass/skip/fail" "reference pass/skip/fail"]
    foreach {suite file} $chosen {
        set korva [dict get $results $suite $file [dict get $options -korva]]
        set ref [dict get $results $suite $file [dict get $reference $suite]]
        puts [format "%-16s %22s %22s" $file \
                  [join [lmap key {passed skipped failed} {count $korva $key}] /] \
                  [join [lmap key {passed skipped failed} {count $ref $key}] /]]
        foreach line [compare $suite $file $korva $ref $known] {
            puts "    WORSE: $line"
            set failed 1
        }
        foreach line [listed $suite $file $korva $ref $known] {
            puts "    $line"
        }
    }
    puts "[expr {[clock seconds] - $started}] s; logs in [dict get $options -logs]"
    exit $failed
}

suites::main $argv
