# hymio.tcl -- data files of the studies: reading curves and tables,
# writing loops, curves and diagrams.
#
# The hymstudy package sources it from hymstudy.tcl.

# The reversal curves of a data file: three columns Hr H M, two columns
# H M with one block per curve, or an instrument's FORC export (its
# calibration readings kept apart, the drift corrected by them unless
# -drift none). The other options correct and convert (docs/data.md).
proc ::hymstudy::readforcs {path args} {
    set words [ReadOptions "hymstudy::readforcs path" $args]
    set curves [WithProgress $path hym_forc ReadCurves $path {*}$words -warning warning]
    if {$warning ne ""} {
        puts stderr "warning: $warning"
    }
    return $curves
}

# A data file as a dict: file, columns (the header's names), blocks (each
# a list of rows of numbers), lines (the source line of each row), format,
# units ({field moment} when the file says them) and calibration (an
# instrument's calibration readings, {H M line} each). -nan names the
# columns (from 1) that may hold nan.
proc ::hymstudy::read {path args} {
    set words [ReadOptions "hymstudy::read path ?-nan columns?" $args -nan]
    return [WithProgress $path hym_datafile Read $path {*}$words]
}

# A reading that takes long shows how far it is (in MB of the file), and
# Ctrl+C stops it with an error saying so.
proc ::hymstudy::WithProgress {path args} {
    set size [expr {[catch {file size $path} bytes] ? 0 : $bytes}]
    set p [Progress::Start "reading [file tail $path]" [expr {max(1, round($size / 1e6))}] MB]
    hym_interrupt watch
    try {
        # In the caller's frame, where ReadCurves sets its -warning variable.
        return [uplevel 1 [list {*}$args -progress [list ::hymstudy::ReadProgress $p $path]]]
    } finally {
        hym_interrupt release
        Progress::Done $p
    }
}

proc ::hymstudy::ReadProgress {p path part} {
    if {[hym_interrupt pending]} {
        return -code error -errorcode {HYMSTUDY INTERRUPTED} "interrupted: reading \"$path\""
    }
    upvar #0 $p state
    if {$part ne ""} {
        Progress::Step $p [expr {round($part * $state(total))}]
    }
}

# The reading options of readforcs and read, checked, as hym_datafile
# words; extra names options of the one command.
proc ::hymstudy::ReadOptions {usage given args} {
    set names [list {*}$args -format -drift -first -units -slope -per]
    set usage "$usage ?-format f? ?-drift none|scale|offset? ?-first keep|drop?\
            ?-units {field moment}? ?-slope S|auto? ?-per {value unit}?"
    if {[llength $given] % 2 != 0} {
        return -code error -level 2 "wrong # args: should be \"$usage\""
    }
    foreach {name value} $given {
        if {$name ni $names} {
            return -code error -level 2 "unknown option \"$name\": should be \"$usage\""
        }
    }
    return $given
}

# ---- writing --------------------------------------------------------------

# The results of loops or sweep: columns H M irrM revM, a blank line
# between branches.
proc ::hymstudy::writeloops {path results args} {
    variable loopColumns
    variable loopUnits
    set comment "loops"
    Options "hymstudy::writeloops path results ?-comment text?" {*}$args
    # loops gives {label rows ...}, sweep a list of branches of rows: told
    # apart by what every element is, a label being text and no branch.
    set branches [lmap item $results {IsBranch $item}]
    if {0 ni $branches} {
        set blocks {}
        foreach rows $results {
            lappend blocks {} $rows
        }
    } elseif {[llength $results] % 2 == 0 && 0 ni [lmap {- rows} $branches {set rows}]} {
        set blocks $results
    } else {
        return -code error -errorcode {HYMSTUDY VALUE} "expected the results of\
                hymstudy::loops ({label rows ...}) or of hymstudy::sweep (branches of rows\
                {H M irrM revM}) but got [Excerpt $results]"
    }
    return [Writer::File $path $loopColumns $loopUnits $comment $blocks]
}

# Whether item is a branch of rows {H M irrM revM}.
proc ::hymstudy::IsBranch {item} {
    if {[catch {llength $item}]} {
        return 0
    }
    foreach row $item {
        if {[catch {llength $row} n] || $n != 4} {
            return 0
        }
    }
    return 1
}

# The start of a long text, for a message.
proc ::hymstudy::Excerpt {text {most 60}} {
    if {[string length $text] > $most} {
        return "\"[string range $text 0 $most-1]...\""
    }
    return "\"$text\""
}

# -units {field moment} names the units of measured curves (as read from
# an instrument's file) for the "# units:" line.
proc ::hymstudy::writeforcs {path curves args} {
    variable forcColumns
    variable forcUnits
    set comment "FORC set"
    set units {}
    Options "hymstudy::writeforcs path curves ?-comment text? ?-units {field moment}?" {*}$args
    set text [expr {$units eq "" ? $forcUnits
                    : [MeasuredUnits $units "Hr and H in %1\$s; M in %2\$s"]}]
    set blocks {}
    foreach curve $curves {
        lappend blocks {} [CurveRows $curve]
    }
    return [Writer::File $path $forcColumns $text $comment $blocks]
}

# The "# units:" text of measured data, from {field moment}.
proc ::hymstudy::MeasuredUnits {units template} {
    Expect {[llength $units] == 2} "-units" "{field moment}, as hymstudy::read gives them" $units
    return [format $template {*}$units]
}

# The diagram in the FORC domain H >= Hr, one block per Hr; every block
# ends at the same H, so plotting programs see a grid.
proc ::hymstudy::writediagram {path diagram args} {
    variable diagramColumns
    variable diagramUnits
    set comment "FORC diagram, SF [dict get $diagram sf]"
    foreach {key default text} {edges mask "edges %s" extend 0 "extended below Hr"
                                smoothing {} "variable smoothing {%s}"} {
        if {[dict exists $diagram $key] && [dict get $diagram $key] ne $default} {
            append comment ", [format $text [dict get $diagram $key]]"
        }
    }
    set units {}
    Options "hymstudy::writediagram path diagram ?-comment text? ?-units {field moment}?" {*}$args
    set text [expr {$units eq "" ? $diagramUnits
                    : [MeasuredUnits $units "Hr, H, Hc = (H - Hr)/2, Hu = (H + Hr)/2 in %1\$s;\
                       rho = -1/2 d2M/dHr dH in %2\$s/%1\$s^2, rho_err its standard error,\
                       nan where undefined"]}]
    set columns $diagramColumns
    if {![dict exists $diagram rho_err]} {
        set columns [lrange $columns 0 end-1]
    }
    # The rows are made in C++: in a script they cost more than the diagram.
    set data [Writer::Layout $columns $text $comment]
    foreach key {grid rho rho_err} {
        if {[dict exists $diagram $key]} {
            dict set data $key [dict get $diagram $key]
        }
    }
    if {[catch {hym_datafile Write $path $data} message options]} {
        return -options [dict incr options -level] $message
    }
    return $path
}

# A file written block by block, all or nothing: nothing is under path
# until Close (see hym_datafile Open), and on an error nothing is left.
namespace eval ::hymstudy::Writer {}

proc ::hymstudy::Writer::Layout {columns units comment} {
    return [dict create columns $columns units $units comment $comment]
}

proc ::hymstudy::Writer::Open {path columns units comment} {
    if {[catch {hym_datafile Open $path [Layout $columns $units $comment]} writer options]} {
        return -options [dict incr options -level] $writer
    }
    return $writer
}

proc ::hymstudy::Writer::Block {writer rows {label {}}} {
    hym_datafile Append $writer $rows $label
}

# A whole file from blocks given as {label rows ...} (a label may be
# empty); returns path. On an error nothing is left behind.
proc ::hymstudy::Writer::File {path columns units comment blocks} {
    set data [Layout $columns $units $comment]
    foreach {label rows} $blocks {
        dict lappend data labels $label
        dict lappend data blocks $rows
    }
    if {![dict exists $data blocks]} {
        dict set data blocks {}
    }
    if {[catch {hym_datafile Write $path $data} message options]} {
        return -options [dict incr options -level] $message
    }
    return $path
}

# The file complete under its name, or with -as under another.
proc ::hymstudy::Writer::Close {writer args} {
    hym_datafile Close $writer {*}$args
}

proc ::hymstudy::Writer::Abandon {writer} {
    hym_datafile Abandon $writer
}
