# fit.tcl -- a model's parameters fitted to measured readings.
#
#   korva examples/fit.tcl FILE cpm|cmh|dok ?hym_fit options? ?-plot PICTURE?
#
# Fits the model to the readings of FILE (two columns H M, one block per
# branch in the order measured; three columns Hr H M for a FORC set; CSV
# with a header for a name ending in .csv; an instrument's loop or FORC
# export as it comes, see docs/data.md) with hym_fit, and prints each
# parameter with its standard error and whether the fit converged. Beside
# FILE (say loop.dat) it writes loop-fit.dat, the readings with the fitted
# model's M in a last column, and a picture of both: loop-fit.png (or
# loop-fit.svg where gnuplot is missing, as it mostly is on Windows), or
# PICTURE (.png or .pdf through gnuplot, which leaves its .gp script beside
# it; .svg, .ps or .eps through the toolkit). Options go to hym_fit; from a
# shell, quote a list or join its names with commas:
#   korva examples/fit.tcl loop.dat cpm -fit sigmak,hkb,ms -start 'sigmai 20'
# The fit's sigma = sqrt(sigmai^2 + sigmak^2), which a major loop determines
# even where it cannot split it, is printed with its error. Nothing is
# written when the readings cannot be fitted; the exit code is 0 for a
# converged fit, 1 for an error and 2 for a fit that did not converge. A
# picture that cannot be made is reported and leaves the exit code as it is:
# the fit and its curves are there.

package require hymstudy
hym_traces off

proc usage {} {
    return "usage: korva [file tail [info script]] FILE cpm|cmh|dok ?hym_fit options?\
            ?-plot PICTURE?"
}

proc fail {message} {
    puts stderr "fit.tcl: $message"
    exit 1
}

# The readings of the file in the order hym_fit fits them, each row with
# the fitted M appended, one list of rows per block.
proc fittedBlocks {data mfit} {
    set blocks {}
    set i 0
    foreach block [dict get $data blocks] {
        set rows {}
        foreach row $block {
            lappend rows [linsert $row end [lindex $mfit $i]]
            incr i
        }
        lappend blocks $rows
    }
    return $blocks
}

# Measured points and fitted lines: gnuplot for PNG and PDF, with its
# script left to restyle; the toolkit's canvas for SVG and PostScript.
proc picture {path data hColumn title} {
    set fit [expr {$hColumn + 2}]
    if {[string tolower [file extension $path]] in {.png .pdf}} {
        hymstudy::gnuplot fit $data $path -title $title
        return
    }
    package require Tk
    wm title . "KORVA: $title"
    canvas .c -width 820 -height 640 -background white -highlightthickness 0
    pack .c -fill both -expand 1
    update
    set curves {}
    set table [hymstudy::read $data]
    foreach block [dict get $table blocks] {
        set measured {}
        set fitted {}
        foreach row $block {
            lappend measured [lrange $row $hColumn-1 $hColumn]
            lappend fitted [list [lindex $row $hColumn-1] [lindex $row $fit-1]]
        }
        lappend curves measured $measured fitted $fitted
    }
    hymstudy::plotloops .c $curves -title $title -points measured \
            -units [dict get $table units]
    update
    hymstudy::savepicture .c $path
}

proc main {argList} {
    if {[llength $argList] < 2} {
        fail "expected a data file and a model\n[usage]"
    }
    set argList [lassign $argList file model]
    set plot [file rootname $file]-fit[expr {[auto_execok gnuplot] eq "" ? ".svg" : ".png"}]
    set options {}
    foreach {option value} $argList {
        if {$option eq "-plot"} {
            set plot $value
        } else {
            lappend options $option $value
        }
    }
    if {[string tolower [file extension $plot]] ni {.png .pdf .ps .eps .svg}} {
        fail "expected a picture name ending in .png, .pdf, .ps, .eps or .svg for -plot\
                but got \"$plot\""
    }
    # The fit checks the options and the readings before anything is written.
    if {[catch {hym_fit $model $file {*}$options} result]} {
        fail $result
    }
    set data [hymstudy::read $file]

    puts [format "%s fitted to %s: %d readings in %d curves, %s integration, maxfield %.6g" \
            $model $file [dict get $result points] [dict get $result curves] \
            [dict get $result integration] [dict get $result maxfield]]
    foreach name {sigmai sigmak hkb s zeta ms} {
        if {![dict exists $result $name]} {
            continue
        }
        set how [expr {$name in [dict get $result fit] ? "" : "  (held)"}]
        puts [format "  %-6s = %-14.8g +- %-10.3g%s" $name [dict get $result $name] \
                [dict get $result ${name}_err] $how]
    }
    if {[dict exists $result sigma]} {
        puts [format "  %-6s = %-14.8g +- %-10.3g  (sqrt(sigmai^2 + sigmak^2))" sigma \
                [dict get $result sigma] [dict get $result sigma_err]]
    }
    puts [format "  rms residual %.6g; %d iterations in %.3g s, %.3g s of them in the model" \
            [dict get $result rms] [dict get $result iterations] [dict get $result seconds] \
            [dict get $result model_seconds]]
    set converged [dict get $result converged]
    puts [expr {$converged ? "  converged: " : "  NOT CONVERGED: "}][dict get $result reason]

    set columns [expr {[llength [lindex [dict get $data blocks] 0 0]] == 3
                       ? {Hr H M Mfit} : {H M Mfit}}]
    set out [file rootname $file]-fit.dat
    set comment "$model fitted to $file: [dict remove $result mfit]"
    if {[catch {
        set blocks {}
        foreach rows [fittedBlocks $data [dict get $result mfit]] {
            lappend blocks {} $rows
        }
        # An instrument's file names its units: the labels of the picture say them.
        set units [dict get $data units]
        hymstudy::Writer::File $out $columns [expr {$units eq ""
                ? "as in the data file; Mfit is the fitted model's M"
                : [hymstudy::MeasuredUnits $units fit]}] $comment $blocks
    } message]} {
        fail $message
    }
    puts "fitted curves: $out"
    if {[catch {
        picture $plot $out [expr {[llength $columns] - 2}] "$model fitted to [file tail $file]"
    } message]} {
        puts stderr "fit.tcl: $message"
    } else {
        puts "picture: $plot"
    }
    exit [expr {$converged ? 0 : 2}]
}

main $argv
