# plot_loops.tcl -- a model's major loop and minor loops in a window.
#
#   korva examples/plot_loops.tcl ?-model cpm|cmh|dok? ?-save file?
#
# Draws the magnetisation M = irrM + revM against the applied field H: the
# major loop and three minor loops, one colour each, with a legend. The
# Save button and Ctrl+S write the picture, as SVG when the file name ends
# in .svg and as PostScript otherwise. "-save file" writes it without
# asking, once the window is up, and then exits. The models' stderr traces
# are switched off.

# A script named on the command line runs without the toolkit unless it
# asks for it.
package require Tk
hym_traces off

namespace eval plot {
    # name -> options, field range and step, minor loops as {upper lower}
    variable models {
        cpm {{} 199 1 {{75 -30} {62 -48} {54 -60}}}
        cmh {{-sigmai 1 -sigmak 0.5 -hkb 2 -maxfield 10 -interval 1e-3 -s 0.5 -zeta 1}
             9.5 0.05 {{3 1} {2.5 -0.5} {4 -2}}}
        dok {{} 199 1 {{75 -30} {62 -48} {54 -60}}}
    }
    variable colours {#1f4e9c #e07b00 #2a9d3a #c0262d #7b3fa0}
    # curves: list of {label colour points}, points a flat {H M H M ...} list
    variable curves {}
    variable model cpm
    variable status ""
    # Plot area inside the canvas: left, top, right and bottom margins.
    variable margin {78 44 24 58}
}

proc plot::Usage {} {
    return "usage: korva [file tail [info script]] ?-model cpm|cmh|dok? ?-save file?"
}

# Fields from $from to $to in steps of about $step, both ends included.
proc plot::Fields {from to step} {
    set n [expr {max(1, int(round(abs($to - $from) / double($step))))}]
    set result {}
    for {set i 0} {$i <= $n} {incr i} {
        lappend result [expr {$from + ($to - $from) * $i / double($n)}]
    }
    return $result
}

# Drives the model through the fields; gives the flat {H M ...} list.
proc plot::Branch {model fieldList} {
    set points {}
    foreach H $fieldList {
        $model ApplyH $H
        lappend points $H [expr {[$model GetIrrM] + [$model GetRevM]}]
    }
    return $points
}

proc plot::Compute {name} {
    variable models
    variable colours
    variable curves
    lassign [dict get $models $name] options range step minors
    hym_scalar New m $name {*}$options
    try {
        set up [Branch $m [Fields -$range $range $step]]
        set down [Branch $m [Fields $range -$range $step]]
        set curves [list [list "major loop" [lindex $colours 0] [concat $up $down]]]
        set i 1
        foreach pair $minors {
            lassign $pair upper lower
            # From negative saturation up to the turning point, then the loop.
            Branch $m [Fields -$range $upper $step]
            set loop [concat [Branch $m [Fields $upper $lower $step]] \
                             [Branch $m [Fields $lower $upper $step]]]
            lappend curves [list "minor loop, H from $lower to $upper" \
                                 [lindex $colours $i] $loop]
            incr i
        }
    } finally {
        $m Delete
    }
}

# Round step near span/count: 1, 2 or 5 times a power of ten.
proc plot::TickStep {span count} {
    set raw [expr {$span / double($count)}]
    set power [expr {10.0 ** floor(log10($raw))}]
    foreach factor {1 2 5 10} {
        if {$factor * $power >= $raw} {
            return [expr {$factor * $power}]
        }
    }
}

# Axis from the data's extent, widened to whole ticks: {low high step}.
proc plot::Axis {low high count} {
    if {$high <= $low} {
        set high [expr {$low + 1.0}]
    }
    set step [TickStep [expr {$high - $low}] $count]
    return [list [expr {floor($low / $step) * $step}] \
                 [expr {ceil($high / $step) * $step}] $step]
}

proc plot::Label {value step} {
    set digits [expr {max(0, -int(floor(log10($step) + 1e-9)))}]
    set text [format %.${digits}f $value]
    # "-0" and "-0.0" read as a mistake on an axis.
    if {$text == 0} {
        set text [format %.${digits}f 0]
    }
    return $text
}

proc plot::Extent {} {
    variable curves
    set hs {}
    set ms {}
    foreach curve $curves {
        foreach {H M} [lindex $curve 2] {
            lappend hs $H
            lappend ms $M
        }
    }
    return [list [tcl::mathfunc::min {*}$hs] [tcl::mathfunc::max {*}$hs] \
                 [tcl::mathfunc::min {*}$ms] [tcl::mathfunc::max {*}$ms]]
}

proc plot::Draw {c} {
    variable curves
    variable margin
    variable model
    $c delete all
    set width [winfo width $c]
    set height [winfo height $c]
    lassign $margin ml mt mr mb
    set x0 $ml
    set y0 $mt
    set x1 [expr {$width - $mr}]
    set y1 [expr {$height - $mb}]
    if {$x1 - $x0 < 40 || $y1 - $y0 < 40} {
        return
    }
    lassign [Extent] hmin hmax mmin mmax
    lassign [Axis $hmin $hmax 8] hlow hhigh hstep
    lassign [Axis $mmin $mmax 8] mlow mhigh mstep
    set sx [expr {($x1 - $x0) / ($hhigh - $hlow)}]
    set sy [expr {($y1 - $y0) / ($mhigh - $mlow)}]
    set tx [list apply {{x0 sx low v} {expr {$x0 + ($v - $low) * $sx}}} $x0 $sx $hlow]
    set ty [list apply {{y1 sy low v} {expr {$y1 - ($v - $low) * $sy}}} $y1 $sy $mlow]

    # Grid, ticks and tick labels; the lines through zero a little darker.
    set font TkDefaultFont
    for {set i 0} {$hlow + $i * $hstep <= $hhigh + $hstep / 2} {incr i} {
        set v [expr {$hlow + $i * $hstep}]
        set x [{*}$tx $v]
        set grid [expr {abs($v) < $hstep / 2 ? "#9a9a9a" : "#e4e4e4"}]
        $c create line $x $y0 $x $y1 -fill $grid
        $c create line $x $y1 $x [expr {$y1 + 5}]
        $c create text $x [expr {$y1 + 8}] -text [Label $v $hstep] -anchor n -font $font
    }
    for {set i 0} {$mlow + $i * $mstep <= $mhigh + $mstep / 2} {incr i} {
        set v [expr {$mlow + $i * $mstep}]
        set y [{*}$ty $v]
        set grid [expr {abs($v) < $mstep / 2 ? "#9a9a9a" : "#e4e4e4"}]
        $c create line $x0 $y $x1 $y -fill $grid
        $c create line [expr {$x0 - 5}] $y $x0 $y
        $c create text [expr {$x0 - 8}] $y -text [Label $v $mstep] -anchor e -font $font
    }
    $c create rectangle $x0 $y0 $x1 $y1 -outline black

    # Axis names and title.
    $c create text [expr {($x0 + $x1) / 2}] [expr {$height - 14}] \
            -text "applied field H" -font $font
    $c create text 14 [expr {($y0 + $y1) / 2}] -text "magnetisation M" -angle 90 \
            -font $font
    $c create text [expr {($x0 + $x1) / 2}] [expr {$mt / 2}] \
            -text "$model model: major loop and minor loops" -font TkHeadingFont

    foreach curve $curves {
        lassign $curve label colour points
        set coords {}
        foreach {H M} $points {
            lappend coords [{*}$tx $H] [{*}$ty $M]
        }
        $c create line $coords -fill $colour -width 2 -tags curve
    }

    # The legend goes top left, where a loop leaves the plane empty.
    set lx [expr {$x0 + 14}]
    set ly [expr {$y0 + 14}]
    set rows {}
    foreach curve $curves {
        lassign $curve label colour
        $c create line $lx $ly [expr {$lx + 28}] $ly -fill $colour -width 3 -tags legend
        lappend rows [$c create text [expr {$lx + 36}] $ly -text $label -anchor w \
                -font $font -tags legend]
        incr ly 20
    }
    lassign [$c bbox legend] bx0 by0 bx1 by1
    $c lower [$c create rectangle [expr {$bx0 - 8}] [expr {$by0 - 6}] \
            [expr {$bx1 + 8}] [expr {$by1 + 6}] -fill white -outline #9a9a9a] legend
}

# ---- saving ------------------------------------------------------------

proc plot::SvgEscape {text} {
    return [string map {& &amp; < &lt; > &gt; \" &quot;} $text]
}

proc plot::SvgColour {c colour} {
    if {$colour eq ""} {
        return none
    }
    lassign [winfo rgb $c $colour] r g b
    return [format #%02x%02x%02x [expr {$r >> 8}] [expr {$g >> 8}] [expr {$b >> 8}]]
}

# A text item placed by the box Tk gave it: the anchor's side of the box
# horizontally, its middle vertically, so another renderer's font metrics
# move nothing far. Font sizes in points become pixels at the screen's scale.
proc plot::SvgText {c item} {
    lassign [$c bbox $item] bx0 by0 bx1 by1
    set font [font actual [$c itemcget $item -font]]
    set size [dict get $font -size]
    set pixels [expr {$size < 0 ? -$size : $size * [tk scaling]}]
    set anchor [$c itemcget $item -anchor]
    set angle [$c itemcget $item -angle]
    if {$angle != 0} {
        # Only the vertical axis name turns; it sits at its box's centre.
        set x [expr {($bx0 + $bx1) / 2.0}]
        set y [expr {($by0 + $by1) / 2.0}]
        set place [format {x="0" y="%.2f" text-anchor="middle"\
                transform="translate(%.2f %.2f) rotate(%g)"} \
                [expr {0.35 * $pixels}] $x $y [expr {-$angle}]]
    } else {
        switch -glob -- $anchor {
            *w {set x $bx0; set side start}
            *e {set x $bx1; set side end}
            default {set x [expr {($bx0 + $bx1) / 2.0}]; set side middle}
        }
        set y [expr {($by0 + $by1) / 2.0 + 0.35 * $pixels}]
        set place [format {x="%.2f" y="%.2f" text-anchor="%s"} $x $y $side]
    }
    return [format {<text %s font-family="sans-serif" font-size="%.1fpx"\
            font-weight="%s">%s</text>} $place $pixels [dict get $font -weight] \
            [SvgEscape [$c itemcget $item -text]]]
}

# The canvas's lines, rectangles and texts as SVG.
proc plot::Svg {c} {
    set width [winfo width $c]
    set height [winfo height $c]
    set out [list "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" \
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"$width\"\
                    height=\"$height\" viewBox=\"0 0 $width $height\">" \
            "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>"]
    foreach item [$c find all] {
        set coords [$c coords $item]
        switch -- [$c type $item] {
            line {
                set points {}
                foreach {x y} $coords {
                    lappend points [format %.2f,%.2f $x $y]
                }
                lappend out [format {<polyline points="%s" fill="none" stroke="%s"\
                        stroke-width="%g"/>} [join $points] \
                        [SvgColour $c [$c itemcget $item -fill]] [$c itemcget $item -width]]
            }
            rectangle {
                lassign $coords x0 y0 x1 y1
                lappend out [format {<rect x="%.2f" y="%.2f" width="%.2f" height="%.2f"\
                        fill="%s" stroke="%s"/>} $x0 $y0 [expr {$x1 - $x0}] \
                        [expr {$y1 - $y0}] [SvgColour $c [$c itemcget $item -fill]] \
                        [SvgColour $c [$c itemcget $item -outline]]]
            }
            text {
                lappend out [SvgText $c $item]
            }
        }
    }
    lappend out "</svg>"
    return [join $out \n]\n
}

# Writes the picture to path; an error names the file and the reason.
proc plot::PostScript {c} {
    # Screen fonts have no PostScript names; Helvetica is everywhere.
    foreach {font face} {TkDefaultFont Helvetica TkHeadingFont Helvetica-Bold} {
        set size [font actual $font -size]
        if {$size < 0} {
            set size [expr {-$size / [tk scaling]}]
        }
        set fontmap($font) [list $face $size]
    }
    return [$c postscript -colormode color -fontmap fontmap]
}

# Writes the picture to path; an error names the file and the reason. The
# file is written here rather than by "postscript -file", which reports a
# file it cannot open as success.
proc plot::Save {c path} {
    if {[string tolower [file extension $path]] eq ".svg"} {
        set picture [Svg $c]
    } else {
        set picture [PostScript $c]
    }
    set f [open $path w]
    try {
        fconfigure $f -encoding utf-8
        puts -nonewline $f $picture
    } finally {
        close $f
    }
}

proc plot::SaveAsked {c} {
    variable model
    variable status
    set path [tk_getSaveFile -parent . -title "Save picture" \
            -initialfile loops-$model.ps -defaultextension .ps \
            -filetypes {{PostScript {.ps .eps}} {SVG .svg} {{All files} *}}]
    if {$path eq ""} {
        return
    }
    if {[catch {Save $c $path} message]} {
        tk_messageBox -parent . -icon error -title "Save picture" \
                -message "couldn't save the picture to \"$path\": $message"
        return
    }
    set status "saved to $path"
}

# ---- the window --------------------------------------------------------

proc plot::Main {argList} {
    variable models
    variable model
    set savePath ""
    while {[llength $argList] > 0} {
        set argList [lassign $argList option]
        if {$option ni {-model -save}} {
            return -code error "unknown option \"$option\"\n[Usage]"
        }
        if {[llength $argList] == 0} {
            return -code error "no value given for $option\n[Usage]"
        }
        set argList [lassign $argList value]
        switch -- $option {
            -model {
                if {$value ni [dict keys $models]} {
                    return -code error "unknown model \"$value\": must be cpm, cmh or dok"
                }
                set model $value
            }
            -save {
                set savePath $value
            }
        }
    }
    Compute $model

    wm title . "KORVA: $model loops"
    canvas .c -width 820 -height 600 -background white -highlightthickness 0
    ttk::frame .bar -padding 6
    ttk::button .bar.save -text "Save picture\u2026" \
            -command [list plot::SaveAsked .c]
    ttk::button .bar.quit -text Quit -command exit
    ttk::label .bar.status -textvariable plot::status -foreground #505050
    pack .bar.save -side left
    pack .bar.status -side left -padx 10
    pack .bar.quit -side right
    pack .bar -side bottom -fill x
    pack .c -side top -fill both -expand 1
    bind .c <Configure> {plot::Draw %W}
    bind . <Control-s> {plot::SaveAsked .c}
    bind . <Control-q> exit

    if {$savePath ne ""} {
        tkwait visibility .c
        update
        Save .c $savePath
        puts "saved to $savePath"
        exit 0
    }
}

plot::Main $argv
