# hymbatch.tcl -- many runs of one study script over a manifest, one row
# per task, for a batch engine (Slurm job arrays, GNU parallel) to start.
#
#   hymstudy::batch run ?-out DIR? ?-chunk N? MANIFEST ROWS SCRIPT ?arg ...?
#   hymstudy::batch pending ?-chunk N? ?-array|-numbers? MANIFEST OUT
#   hymstudy::batch merge MANIFEST OUT ?TABLE?
#   hymstudy::batch count ?-chunk N? MANIFEST
#
# A manifest is a TSV file (CSV when its name ends in .csv) with a header
# line; each row is a task, its id column the name of the task's output
# directory, its other columns "-name value" options of the study script,
# which also gets "-out DIR". A row's directory appears under OUT only
# when its script succeeded, complete with a meta file; a failed row's is
# OUT/<id>.failed. Each subcommand returns the process's exit status.

namespace eval ::hymstudy::batch {
    # Subcommand, procedure, usage.
    variable commands {
        run     Run     "run ?-out DIR? ?-chunk N? MANIFEST ROWS SCRIPT ?arg ...?"
        pending Pending "pending ?-chunk N? ?-array|-numbers? MANIFEST OUT"
        merge   Merge   "merge MANIFEST OUT ?TABLE?"
        count   Count   "count ?-chunk N? MANIFEST"
    }
    # The engines' task index, in the order they are looked for.
    variable engines {
        slurm    SLURM_ARRAY_TASK_ID
        parallel PARALLEL_SEQ
        plain    TASK_INDEX
    }
    # The meta keys that say where and when a row ran rather than what it
    # computed; they end the merged table.
    variable provenance {host engine task start end seconds exit version program script
        script_sha256}
    # Started by run in a process of its own for each row.
    variable child [file join [file dirname [file normalize [info script]]] hymbatchrun.tcl]
    variable idPattern {^[A-Za-z0-9][A-Za-z0-9._-]*$}
    variable namePattern {^[A-Za-z][A-Za-z0-9_]*$}
}

# Runs a subcommand with the words of a command line; gives the exit status.
proc ::hymstudy::batch {args} {
    variable batch::commands
    set names [lmap {name proc usage} $commands {set name}]
    if {[llength $args] == 0} {
        return -code error -errorcode {HYMSTUDY BATCH} \
                "expected a subcommand: [join $names {, }]"
    }
    set args [lassign $args name]
    foreach {word proc usage} $commands {
        if {$word eq $name} {
            return [batch::$proc $usage {*}$args]
        }
    }
    return -code error -errorcode {HYMSTUDY BATCH} \
            "unknown subcommand \"$name\": expected [join $names {, }]"
}

proc ::hymstudy::batch::Fail {message} {
    return -code error -level 2 -errorcode {HYMSTUDY BATCH} $message
}

# Takes the leading options of the caller's words: flags (name only) and
# options with a value, each into the caller's variable of its name (a
# flag's to 1); gives the words after them.
proc ::hymstudy::batch::Options {usage words flags valued} {
    while {[llength $words] > 0 && [string index [lindex $words 0] 0] eq "-"
           && [lindex $words 0] ne "-"} {
        set words [lassign $words option]
        set name [string range $option 1 end]
        if {$name in $flags} {
            uplevel 1 [list set $name 1]
        } elseif {$name in $valued && [llength $words] > 0} {
            set words [lassign $words value]
            uplevel 1 [list set $name $value]
        } elseif {$name in $valued} {
            Fail "no value given for $option: should be \"$usage\""
        } else {
            Fail "unknown option \"$option\": should be \"$usage\""
        }
    }
    return $words
}

proc ::hymstudy::batch::Arity {usage words min max} {
    if {[llength $words] < $min || ($max ne "" && [llength $words] > $max)} {
        Fail "wrong # args: should be \"$usage\""
    }
}

proc ::hymstudy::batch::Chunk {chunk} {
    if {![string is entier -strict $chunk] || $chunk < 1} {
        Fail "expected a number of rows of at least 1 for -chunk but got \"$chunk\""
    }
    return [expr {$chunk}]
}

# ---- the manifest ----------------------------------------------------------

# A manifest as a dict: path, columns (the header's names), rows (each a
# list of values as the header orders them), lines (each row's line).
proc ::hymstudy::batch::Manifest {path} {
    variable idPattern
    variable namePattern
    set csv [string equal -nocase [file extension $path] .csv]
    if {$csv} {
        package require csv
    }
    if {[catch {open [::hymstudy::PlainPath $path] r} chan]} {
        Fail "manifest \"$path\": cannot be opened for reading"
    }
    try {
        fconfigure $chan -encoding utf-8
        set text [read $chan]
    } finally {
        close $chan
    }
    set columns {}
    set rows {}
    set lines {}
    set number 0
    foreach line [split $text \n] {
        incr number
        set line [string trimright $line \r]
        if {[string trim $line] eq "" || [string index [string trimleft $line] 0] eq "#"} {
            continue
        }
        if {$csv} {
            if {[catch {::csv::split $line} fields]} {
                Fail "manifest \"$path\", line $number: $fields"
            }
        } else {
            set fields [split $line \t]
        }
        set fields [lmap field $fields {string trim $field}]
        if {$columns eq ""} {
            set columns $fields
            set seen {}
            foreach name $columns {
                if {![regexp $namePattern $name]} {
                    Fail "manifest \"$path\", line $number: expected column names of letters,\
                            digits and _ beginning with a letter but got \"$name\""
                }
                if {$name in $seen} {
                    Fail "manifest \"$path\", line $number: column \"$name\" named twice"
                }
                lappend seen $name
            }
            if {"id" ni $columns} {
                Fail "manifest \"$path\", line $number: expected a column named id in the\
                        header but got \"[join $columns {, }]\""
            }
            if {"out" in $columns} {
                Fail "manifest \"$path\", line $number: a column cannot be named out:\
                        the study's -out is the row's output directory"
            }
            set idColumn [lsearch -exact $columns id]
            set ids [dict create]
            continue
        }
        if {[llength $fields] != [llength $columns]} {
            Fail "manifest \"$path\", line $number: expected [llength $columns] fields as\
                    in the header but got [llength $fields]"
        }
        set id [lindex $fields $idColumn]
        if {![regexp $idPattern $id] || [string match *.failed $id]} {
            Fail "manifest \"$path\", line $number: expected an id of letters, digits, '.',\
                    '_' and '-' beginning with a letter or digit, not ending in .failed,\
                    but got \"$id\""
        }
        if {[dict exists $ids $id]} {
            Fail "manifest \"$path\", line $number: id \"$id\" is already the id of line\
                    [dict get $ids $id]"
        }
        dict set ids $id $number
        lappend rows $fields
        lappend lines $number
    }
    if {$columns eq ""} {
        Fail "manifest \"$path\": expected a header line naming the columns but found none"
    }
    return [dict create path $path columns $columns rows $rows lines $lines]
}

# Row n (from 1) of a manifest as a dict of column and value.
proc ::hymstudy::batch::Row {manifest n} {
    set row [dict create]
    foreach name [dict get $manifest columns] value [lindex [dict get $manifest rows] $n-1] {
        dict set row $name $value
    }
    return $row
}

# The study's options of a row: every column but id, in the header's order;
# an empty field leaves its option out, so the study's default holds.
proc ::hymstudy::batch::StudyOptions {row} {
    set options {}
    dict for {name value} $row {
        if {$name ne "id" && $value ne ""} {
            lappend options -$name $value
        }
    }
    return $options
}

# ---- rows and tasks --------------------------------------------------------

# The engine running this process and its id for the task: slurm, parallel,
# plain or none.
proc ::hymstudy::batch::Engine {} {
    global env
    if {[info exists env(SLURM_JOB_ID)]} {
        if {[info exists env(SLURM_ARRAY_JOB_ID)] && [info exists env(SLURM_ARRAY_TASK_ID)]} {
            return [list slurm $env(SLURM_ARRAY_JOB_ID)_$env(SLURM_ARRAY_TASK_ID)]
        }
        return [list slurm $env(SLURM_JOB_ID)]
    }
    if {[info exists env(PARALLEL_SEQ)]} {
        return [list parallel $env(PARALLEL_SEQ)]
    }
    if {[info exists env(TASK_INDEX)]} {
        return [list plain $env(TASK_INDEX)]
    }
    return {none {}}
}

# The task number that "-" stands for: the first engine's index found.
proc ::hymstudy::batch::TaskIndex {} {
    variable engines
    foreach {engine name} $engines {
        if {[info exists ::env($name)]} {
            return $::env($name)
        }
    }
    Fail "row \"-\" is the engine's task index, but none of\
            [join [dict values $engines] {, }] is set"
}

# The rows of tasks given as a number, a range a-b or a list of both
# joined by commas; each task is chunk rows of the manifest's count.
proc ::hymstudy::batch::Rows {rowText count chunk} {
    set tasks [expr {($count + $chunk - 1) / $chunk}]
    set what [expr {$chunk == 1 ? "row" : "task"}]
    if {$rowText eq "-"} {
        set rowText [TaskIndex]
    }
    set rows {}
    set expected "expected a $what number from 1, a range a-b or a list of them joined\
            by commas for the rows but got \"$rowText\""
    if {$rowText eq ""} {
        Fail $expected
    }
    foreach part [split $rowText ,] {
        if {[regexp {^([0-9]+)(?:-([0-9]+))?$} $part -> first last]} {
            if {$last eq ""} {
                set last $first
            }
            scan $first %d first
            scan $last %d last
        }
        if {![info exists first] || $first < 1 || $last < $first} {
            Fail $expected
        }
        if {$last > $tasks} {
            Fail "$what $last is beyond the manifest's $tasks [expr {$chunk == 1 ? "rows"
                    : "tasks of $chunk rows"}]"
        }
        for {set task $first} {$task <= $last} {incr task} {
            set end [expr {min($task * $chunk, $count)}]
            for {set n [expr {($task - 1) * $chunk + 1}]} {$n <= $end} {incr n} {
                lappend rows $n
            }
        }
        unset first last
    }
    return $rows
}

# Numbers as a Slurm array's list of ranges: 1-3,7,9-10.
proc ::hymstudy::batch::Ranges {numbers} {
    set ranges {}
    set first {}
    foreach n [lsort -integer -unique $numbers] {
        if {$first ne "" && $n == $last + 1} {
            set last $n
            continue
        }
        if {$first ne ""} {
            lappend ranges [expr {$first == $last ? $first : "$first-$last"}]
        }
        set first $n
        set last $n
    }
    if {$first ne ""} {
        lappend ranges [expr {$first == $last ? $first : "$first-$last"}]
    }
    return [join $ranges ,]
}

# ---- output directories ----------------------------------------------------

# A row is done when its directory holds the meta file, which run writes
# last before the rename.
proc ::hymstudy::batch::IsDone {out id} {
    return [file isfile [file join $out $id meta]]
}

# Reads a file of one "key value" list per line as a dict.
proc ::hymstudy::batch::ReadPairs {path} {
    set chan [open [::hymstudy::PlainPath $path] r]
    try {
        fconfigure $chan -encoding utf-8
        set text [read $chan]
    } finally {
        close $chan
    }
    set pairs [dict create]
    foreach line [split $text \n] {
        if {[string trim $line] eq ""} {
            continue
        }
        if {[catch {llength $line} n] || $n != 2} {
            error "expected a name and a value on each line but got \"$line\""
        }
        dict set pairs {*}$line
    }
    return $pairs
}

# Writes text to path all or nothing: into a new file of a name of its own
# beside path (made exclusively, so no planted file or link is followed and
# two writers never share one), renamed onto path when complete.
proc ::hymstudy::batch::WriteText {path text} {
    if {[file isdirectory $path]} {
        error "it is a directory"
    }
    set dir [file dirname $path]
    for {set try 0} {1} {incr try} {
        set part [file join $dir .[file tail $path].[pid].[expr {int(rand() * 1e9)}].part]
        if {![catch {open [::hymstudy::PlainPath $part] {WRONLY CREAT EXCL}} chan]} {
            break
        }
        if {$try >= 20 || ![string match "*file already exists*" $chan]} {
            error $chan
        }
    }
    try {
        fconfigure $chan -encoding utf-8 -translation lf
        puts -nonewline $chan $text
        close $chan
        file rename -force -- $part $path
    } on error {message options} {
        catch {close $chan}
        file delete -- $part
        return -options $options $message
    }
}

# Writes a dict as one "key value" list per line.
proc ::hymstudy::batch::WritePairs {path pairs} {
    set text ""
    dict for {key value} $pairs {
        append text [list $key $value] \n
    }
    WriteText $path $text
}

# A study's results: the file "results" of its output directory, one name
# and value per line, as hymstudy::batch::results writes it. Empty when the
# study wrote none; an error names what is wrong with it.
proc ::hymstudy::batch::ReadResults {dir} {
    variable namePattern
    set path [file join $dir results]
    if {![file exists $path]} {
        return {}
    }
    if {[catch {ReadPairs $path} results]} {
        error "results \"$path\": $results"
    }
    dict for {name value} $results {
        if {![regexp $namePattern $name]} {
            error "results \"$path\": expected names of letters, digits and _ beginning\
                    with a letter but got \"$name\""
        }
    }
    return $results
}

# What a study gives the merged table: a dict of result names and values
# (numbers, words, short texts), written into its output directory.
proc ::hymstudy::batch::results {dir results} {
    variable namePattern
    if {[catch {dict size $results}]} {
        Fail "expected a dictionary of result names and values but got \"$results\""
    }
    dict for {name value} $results {
        if {![regexp $namePattern $name]} {
            Fail "expected result names of letters, digits and _ beginning with a letter\
                    but got \"$name\""
        }
    }
    WritePairs [file join $dir results] $results
    return [file join $dir results]
}

proc ::hymstudy::batch::Now {} {
    return [clock format [clock seconds] -format %Y-%m-%dT%H:%M:%SZ -gmt 1]
}

proc ::hymstudy::batch::Sha256 {path} {
    package require sha256
    return [::sha2::sha256 -hex -filename $path]
}

# Staging directories are OUT/.staging/<id>~<host>~<pid>: a process that
# ended without renaming its own (killed mid-row) leaves it there, out of
# the way, and the next run of the row on that host removes it.
proc ::hymstudy::batch::Staging {out id} {
    return [file join $out .staging $id~[info hostname]~[pid]]
}

proc ::hymstudy::batch::RemoveStale {out id} {
    set host [info hostname]
    foreach path [glob -nocomplain -directory [file join $out .staging] -- $id~*] {
        lassign [split [regsub {\.args$} [file tail $path] {}] ~] - owner owned
        if {$owner eq $host && [string is entier -strict $owned] && $owned != [pid]
                && [file isdirectory /proc] && ![file exists /proc/$owned]} {
            file delete -force $path
        }
    }
}

# ---- subcommands -----------------------------------------------------------

proc ::hymstudy::batch::Count {usage args} {
    set chunk 1
    set words [Options $usage $args {} chunk]
    Arity $usage $words 1 1
    set chunk [Chunk $chunk]
    set count [llength [dict get [Manifest [lindex $words 0]] rows]]
    puts [expr {($count + $chunk - 1) / $chunk}]
    return 0
}

proc ::hymstudy::batch::Pending {usage args} {
    set chunk 1
    set array 0
    set numbers 0
    set words [Options $usage $args {array numbers} chunk]
    Arity $usage $words 2 2
    set chunk [Chunk $chunk]
    if {$array && $numbers} {
        Fail "-array and -numbers exclude each other: should be \"$usage\""
    }
    lassign $words path out
    set manifest [Manifest $path]
    set count [llength [dict get $manifest rows]]
    set tasks {}
    set failed {}
    set left 0
    for {set n 1} {$n <= $count} {incr n} {
        set id [dict get [Row $manifest $n] id]
        if {[IsDone $out $id]} {
            continue
        }
        incr left
        if {[file isdirectory [file join $out $id.failed]]} {
            lappend failed $id
        }
        set task [expr {($n - 1) / $chunk + 1}]
        if {[lindex $tasks end] != $task} {
            lappend tasks $task
        }
    }
    if {$tasks ne "" && !$numbers} {
        puts [Ranges $tasks]
    }
    if {$tasks ne "" && !$array} {
        puts [join $tasks [expr {$numbers ? "\n" : " "}]]
    }
    set note "$left of $count rows pending"
    if {$failed ne ""} {
        append note ", failed: [join $failed {, }]"
    }
    puts stderr $note
    return 0
}

proc ::hymstudy::batch::Run {usage args} {
    set out out
    set chunk 1
    set words [Options $usage $args {} {out chunk}]
    Arity $usage $words 3 {}
    set chunk [Chunk $chunk]
    set studyArgs [lassign $words path rowText script]
    set manifest [Manifest $path]
    set rows [Rows $rowText [llength [dict get $manifest rows]] $chunk]
    if {![file isfile $script]} {
        Fail "study script \"$script\": no such file"
    }
    # Absolute paths: the child reads them from its file, whatever its start.
    set script [file normalize $script]
    set out [file normalize $out]
    set status 0
    foreach n $rows {
        if {[RunRow $manifest $n $out $script $studyArgs] ne "done"} {
            set status 1
        }
    }
    return $status
}

# Runs row n in a process of its own; gives done or failed.
proc ::hymstudy::batch::RunRow {manifest n out script studyArgs} {
    variable child
    set row [Row $manifest $n]
    set id [dict get $row id]
    set done [file join $out $id]
    set failed $done.failed
    if {[IsDone $out $id]} {
        puts "row $n ($id): done already: $done"
        return done
    }
    RemoveStale $out $id
    set staging [Staging $out $id]
    file delete -force $staging
    file mkdir $staging
    set words [list $script {*}$studyArgs {*}[StudyOptions $row] -out $staging]
    set wordsFile $staging.args
    set chan [open [::hymstudy::PlainPath $wordsFile] w]
    fconfigure $chan -encoding utf-8 -translation lf
    puts -nonewline $chan $words
    close $chan

    lassign [Engine] engine task
    set meta [dict create row $n id $id]
    dict for {name value} $row {
        if {$name ne "id"} {
            dict set meta -$name $value
        }
    }
    dict set meta host [info hostname]
    dict set meta engine $engine
    dict set meta task $task
    dict set meta start [Now]
    set started [clock milliseconds]
    set log [file join $staging log]
    # The words of the row reach the study through a file, so none of them
    # is ever taken for a redirection or an option of the program.
    set exit 0
    if {[catch {exec [info nameofexecutable] $child $wordsFile >& $log} message options]} {
        set code [dict get $options -errorcode]
        switch -- [lindex $code 0] {
            CHILDSTATUS {set exit [lindex $code 2]}
            CHILDKILLED {set exit "killed by [lindex $code 2]"}
            default {
                set exit 127
                WriteLog $log "cannot run the study: $message"
            }
        }
    }
    file delete $wordsFile
    if {$exit == 0 && [catch {ReadResults $staging} message]} {
        set exit 1
        # Named where the file will be.
        WriteLog $log [string map [list $staging $failed] $message]
    }
    dict set meta end [Now]
    dict set meta seconds [format %.3f [expr {([clock milliseconds] - $started) / 1000.0}]]
    dict set meta exit $exit
    dict set meta version [package present hym]
    dict set meta program [info nameofexecutable]
    dict set meta script $script
    dict set meta script_sha256 [Sha256 $script]
    WritePairs [file join $staging meta] $meta

    if {$exit == 0} {
        if {[catch {file rename $staging $done}]} {
            # Another task did the row meanwhile; its directory stands.
            file delete -force $staging
            if {[IsDone $out $id]} {
                puts "row $n ($id): done meanwhile by another task: $done"
                return done
            }
            puts "row $n ($id): FAILED: cannot rename its directory to $done"
            return failed
        }
        file delete -force $failed
        puts "row $n ($id): done in [dict get $meta seconds] s: $done"
        return done
    }
    file delete -force $failed
    file rename $staging $failed
    puts "row $n ($id): FAILED with exit status $exit; its log: [file join $failed log]"
    return failed
}

proc ::hymstudy::batch::WriteLog {log text} {
    set chan [open [::hymstudy::PlainPath $log] a]
    puts $chan "batch: $text"
    close $chan
}

# The merged table: for every row its parameters, status (done, failed or
# pending), the study's results and the provenance of the run. Written as
# a whole or not at all; "-" writes it on standard output.
proc ::hymstudy::batch::Merge {usage args} {
    variable provenance
    set words [Options $usage $args {} {}]
    Arity $usage $words 2 3
    lassign $words path out table
    if {$table eq ""} {
        set table [file join $out merged.tsv]
    }
    set manifest [Manifest $path]
    set parameters [lsearch -all -inline -not -exact [dict get $manifest columns] id]
    set count [llength [dict get $manifest rows]]
    set results {}
    set resultNames {}
    set metas {}
    set states {}
    for {set n 1} {$n <= $count} {incr n} {
        set id [dict get [Row $manifest $n] id]
        set dir [file join $out $id]
        set meta {}
        set result {}
        if {[IsDone $out $id]} {
            set status done
            if {[catch {ReadPairs [file join $dir meta]} meta]} {
                Fail "meta \"[file join $dir meta]\": $meta"
            }
            if {[catch {ReadResults $dir} result]} {
                Fail $result
            }
        } elseif {[file isfile [file join $dir.failed meta]]} {
            set status failed
            if {[catch {ReadPairs [file join $dir.failed meta]} meta]} {
                set meta {}
            }
        } else {
            set status pending
        }
        foreach name [dict keys $result] {
            if {$name ni $resultNames} {
                lappend resultNames $name
            }
        }
        lappend states $status
        lappend metas $meta
        lappend results $result
    }
    set columns [list row id {*}$parameters status]
    foreach name $resultNames {
        # A result named as a column before it keeps its own column.
        lappend columns [expr {$name in $columns || $name in $provenance ? "result_$name"
                               : $name}]
    }
    lappend columns {*}$provenance
    set lines [list $columns]
    for {set n 1} {$n <= $count} {incr n} {
        set row [Row $manifest $n]
        set line [list $n [dict get $row id]]
        foreach name $parameters {
            lappend line [dict get $row $name]
        }
        lappend line [lindex $states $n-1]
        set result [lindex $results $n-1]
        foreach name $resultNames {
            lappend line [Field $result $name]
        }
        set meta [lindex $metas $n-1]
        foreach name $provenance {
            lappend line [Field $meta $name]
        }
        lappend lines $line
    }
    WriteTable $table $lines
    return 0
}

# A value of the dict, or nothing; as its text: expr would read a number
# and give it back with other digits.
proc ::hymstudy::batch::Field {dict key} {
    if {[dict exists $dict $key]} {
        return [dict get $dict $key]
    }
    return ""
}

# A table as TSV, or CSV for a name ending in .csv; in TSV a backslash,
# tab or line end inside a field is written \\, \t, \n or \r.
proc ::hymstudy::batch::WriteTable {path lines} {
    set csv [string equal -nocase [file extension $path] .csv]
    if {$csv} {
        package require csv
    }
    set text ""
    foreach line $lines {
        if {$csv} {
            append text [::csv::join $line] \n
        } else {
            append text [join [lmap field $line {
                string map {\\ \\\\ \t \\t \n \\n \r \\r} $field
            }] \t] \n
        }
    }
    if {$path eq "-"} {
        puts -nonewline $text
        return
    }
    if {[catch {WriteText $path $text} message]} {
        Fail "can't write \"$path\": $message"
    }
}
