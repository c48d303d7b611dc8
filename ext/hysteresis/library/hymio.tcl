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
    set table [WithProgress $path hym_datafile Read $path {*}$words]
    # Measured data written by the studies say their units in the header.
    if {[dict get $table format] eq "columns" && [dict get $table units] eq ""} {
        dict set table units [FileUnits $path]
    }
    return $table
}

# A reading that takes long shows how far it is (in MB of the file), and
# Ctrl+C stops it with an error saying so.
proc ::hymstudy::WithProgress {path args} {
    set size [expr {[catch {file size $path} bytes] ? 0 : $bytes}]
    set total [expr {max(1, round($size / 1e6))}]
    set p [hym_progress Start "reading [file tail $path]" $total MB -interrupt 1]
    try {
        # In the caller's frame, where ReadCurves sets its -warning variable.
        return [uplevel 1 [list {*}$args -progress [list ::hymstudy::ReadProgress $p $path $total]]]
    } finally {
        hym_progress Done $p
    }
}

# part is empty where the file's size is not known.
proc ::hymstudy::ReadProgress {p path total part} {
    if {![hym_progress Step $p [expr {$part eq "" ? 0 : round($part * $total)}]]} {
        return -code error -errorcode {HYMSTUDY INTERRUPTED} "interrupted: reading \"$path\""
    }
}

# A writing that takes long shows how far it is (in rows of the file), and
# Ctrl+C stops it, leaving nothing, with an error saying so.
proc ::hymstudy::Writing {path args} {
    return [Counted "writing [file tail $path]" rows \
            "interrupted: writing \"[string map {% %%} $path]\"" {*}$args]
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
# an instrument's file) for the "# units:" line. -format micromag writes
# the instrument's own FORC export instead, with -calibration readings
# {H M ?line?} as hymstudy::read gives them.
proc ::hymstudy::writeforcs {path curves args} {
    variable forcColumns
    variable forcUnits
    set comment "FORC set"
    set units {}
    set format {}
    set calibration {}
    Options "hymstudy::writeforcs path curves ?-comment text? ?-units {field moment}?\
            ?-format columns|csv|micromag? ?-calibration readings?" {*}$args
    Expect {$format in {{} columns csv micromag}} "-format" "columns, csv or micromag" $format
    if {$format eq "micromag"} {
        set data [dict create columns $forcColumns units $units calibration $calibration \
                      blocks [lmap curve $curves {CurveRows $curve}]]
        if {[catch {hym_datafile Write $path $data -format micromag} message options]} {
            return -options [dict incr options -level] $message
        }
        return $path
    }
    if {$calibration ne ""} {
        return -code error -errorcode {HYMSTUDY VALUE} "expected -format micromag with\
                -calibration: only an instrument's file holds calibration readings"
    }
    set text [expr {$units eq "" ? $forcUnits : [MeasuredUnits $units forcs]}]
    set blocks {}
    foreach curve $curves {
        lappend blocks {} [CurveRows $curve]
    }
    return [Writer::File $path $forcColumns $text $comment $blocks $format]
}

namespace eval ::hymstudy {
    # The "# units:" texts of measured data by kind of file, %1$s standing
    # for the field's unit and %2$s for the moment's; FileUnits reads them.
    variable measuredUnits {
        forcs {Hr and H in %1$s; M in %2$s}
        diagram {Hr, H, Hc = (H - Hr)/2, Hu = (H + Hr)/2 in %1$s; rho = -1/2 d2M/dHr dH in\
                 %2$s/%1$s^2, rho_err its standard error, nan where undefined}
        fit {fields in %1$s; M and Mfit, the fitted model's M, in %2$s}
    }
}

# The "# units:" text of measured data of a kind, from {field moment}.
proc ::hymstudy::MeasuredUnits {units kind} {
    variable measuredUnits
    Expect {[llength $units] == 2} "-units" "{field moment}, as hymstudy::read gives them" $units
    return [format [dict get $measuredUnits $kind] {*}$units]
}

# The units {field moment} that the "# units:" line of a file the studies
# wrote names, or none (the file's own units are relative, or unknown).
proc ::hymstudy::FileUnits {path} {
    variable measuredUnits
    set text ""
    set f [open [PlainPath $path] r]
    try {
        fconfigure $f -encoding utf-8
        while {[gets $f line] >= 0 && [string index $line 0] eq "#"} {
            if {[regexp {^# units: (.*?)\r?$} $line -> text]} {
                break
            }
        }
    } finally {
        close $f
    }
    foreach template [dict values $measuredUnits] {
        if {[regexp [TemplatePattern $template] $text -> field moment]} {
            return [list $field $moment]
        }
    }
    return {}
}

# A regular expression matching the texts that format makes of template:
# %1$s and %2$s become the groups 1 and 2, each later one a back-reference.
proc ::hymstudy::TemplatePattern {template} {
    set pattern ^
    set groups {}
    foreach piece [regexp -all -inline {%[12]\$s|[^%]+|%} $template] {
        if {$piece in {%1$s %2$s}} {
            set k [string index $piece 1]
            if {$k in $groups} {
                append pattern \\$k
            } else {
                # The groups come in the order 1, 2 in every template.
                lappend groups $k
                append pattern (.+?)
            }
        } else {
            append pattern [regsub -all {[][{}()*+?.\\^$|]} $piece {\\&}]
        }
    }
    return $pattern\$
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
    # A diagram of measured curves may carry their units.
    set units [expr {[dict exists $diagram units] ? [dict get $diagram units] : {}}]
    Options "hymstudy::writediagram path diagram ?-comment text? ?-units {field moment}?" {*}$args
    set text [expr {$units eq "" ? $diagramUnits : [MeasuredUnits $units diagram]}]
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
    if {[catch {Writing $path hym_datafile Write $path $data} message options]} {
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
proc ::hymstudy::Writer::File {path columns units comment blocks {format {}}} {
    set data [Layout $columns $units $comment]
    foreach {label rows} $blocks {
        dict lappend data labels $label
        dict lappend data blocks $rows
    }
    if {![dict exists $data blocks]} {
        dict set data blocks {}
    }
    set words [expr {$format eq "" ? {} : [list -format $format]}]
    if {[catch {::hymstudy::Writing $path hym_datafile Write $path $data {*}$words} message options]} {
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
