# hymplot.tcl -- pictures of studies: loops and reversal curves as lines,
# the FORC diagram as a colour map in (Hc, Hu), drawn with tklib's
# Plotchart on a Tk canvas and saved as PostScript or SVG; PNG and PDF
# through gnuplot, from the data file and a .gp script the user can edit.
#
# One file of the hymstudy package; the toolkit and Plotchart are loaded
# only when a canvas is drawn on.

namespace eval ::hymstudy {
    namespace export plotloops plotforcs plotdiagram savepicture gnuplot
    variable colours {#1f4e9c #e07b00 #2a9d3a #c0262d #7b3fa0 #8c564b #e377c2 #17becf}
    # Reversal curves from the first reversal field to the last, in both
    # kinds of picture: dark at both ends, so every curve shows on white.
    variable curvePalette {#1f4e9c #7b3fa0 #c0262d #e07b00}
    # Pixels kept free around the texts of a canvas picture, so that a
    # renderer of its SVG or PostScript with wider fonts clips nothing.
    variable room 8
    # The plot drawn last on each canvas, freed when it is drawn again.
    variable drawn
    array set drawn {}
}

# Round step near span/count: 1, 2, 2.5 or 5 times a power of ten.
proc ::hymstudy::TickStep {span count} {
    set raw [expr {$span / double($count)}]
    set power [expr {10.0 ** floor(log10($raw))}]
    foreach factor {1 2 2.5 5 10} {
        if {$factor * $power >= $raw * (1 - 1e-9)} {
            return [expr {$factor * $power}]
        }
    }
}

# An axis {low high step} over the values, widened to whole ticks: data
# from -200 to 200 get the axis -200 to 200, not a margin of empty ticks.
proc ::hymstudy::Axis {low high {count 10} {pad 0}} {
    if {$high <= $low} {
        set low [expr {$low - 0.5}]
        set high [expr {$high + 0.5}]
    }
    set span [expr {$high - $low}]
    set low [expr {$low - $pad * $span}]
    set high [expr {$high + $pad * $span}]
    set step [TickStep [expr {$high - $low}] $count]
    return [list [expr {floor($low / $step + 1e-9) * $step}] \
                 [expr {ceil($high / $step - 1e-9) * $step}] $step]
}

# The units {field moment} a picture's labels name: the data's (as
# hymstudy::read gives them, or none), the field's replaced by unit when
# that is given.
proc ::hymstudy::LabelUnits {unit units} {
    Expect {[string is list $units] && [llength $units] in {0 2}} "-units" \
            "{field moment}, as hymstudy::read gives them" $units
    lassign $units field moment
    if {$unit ne ""} {
        set field $unit
    }
    return [list $field $moment]
}

# " (unit)" for a label, or nothing.
proc ::hymstudy::UnitText {unit} {
    return [expr {$unit eq "" ? "" : " ($unit)"}]
}

# The unit of rho = -1/2 d2M/dHr dH, or nothing unless both are known.
proc ::hymstudy::RhoUnit {field moment} {
    return [expr {$field eq "" || $moment eq "" ? "" : "$moment/$field\u00b2"}]
}

# The name under which Plotchart keeps the scale and the items of plot p
# (the plot's command is an alias ending in it).
proc ::hymstudy::PlotName {p} {
    return [lindex [interp alias {} $p] end]
}

# Frees Plotchart's state of plot w on the canvas, which Plotchart never
# does: its own clearing matches by a pattern that also takes other plots
# (01.c catches 101.c), so the keys are matched here from their start.
proc ::hymstudy::FreePlot {canvas w} {
    set prefix [string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\]} $w],*
    foreach name [info vars ::Plotchart::*] {
        if {[array exists $name]} {
            array unset $name $prefix
        }
    }
    foreach alias [list $w xyplot_$w] {
        if {[interp alias {} $alias] ne ""} {
            interp alias {} $alias {}
        }
    }
    # Giving the number back, as Plotchart's eraseplot does, keeps the
    # names of a canvas redrawn again and again short.
    upvar #0 ::Plotchart::scaling($canvas,plots) last
    if {[info exists last]
            && [scan [string range $w 0 end-[string length $canvas]] %d] == $last} {
        if {$last == 0} {
            unset last
        } else {
            incr last -1
        }
    }
}

proc ::hymstudy::Forget {canvas} {
    variable drawn
    if {[info exists drawn($canvas)]} {
        FreePlot $canvas $drawn($canvas)
        unset drawn($canvas)
    }
}

proc ::hymstudy::CanvasSize {canvas} {
    set width [winfo width $canvas]
    set height [winfo height $canvas]
    # Not yet on the screen: the size asked for.
    if {$width < 10 || $height < 10} {
        set width [$canvas cget -width]
        set height [$canvas cget -height]
    }
    return [list $width $height]
}

proc ::hymstudy::Plot {canvas xaxis yaxis box title xlabel ylabel} {
    set p [::Plotchart::createXYPlot $canvas $xaxis $yaxis -box $box]
    $p title $title
    $p xtext $xlabel
    $p vtext $ylabel
    $p legendconfig -spacing 16
    return $p
}

# A plot of the axes {low high step} on the whole canvas, its texts kept
# room pixels inside the canvas, and key pixels kept free to the right of
# it for Finish. equal gives both axes one scale (pixels per unit),
# the axes' box centred in the space the texts leave.
proc ::hymstudy::NewPlot {canvas xaxis yaxis title xlabel ylabel {key 0} {equal 0}} {
    variable room
    variable drawn
    package require Tk
    package require Plotchart
    lassign [CanvasSize $canvas] width height
    Forget $canvas
    if {"HymstudyPlot" ni [bindtags $canvas]} {
        bindtags $canvas [linsert [bindtags $canvas] end HymstudyPlot]
        bind HymstudyPlot <Destroy> {::hymstudy::Forget %W}
    }
    # A first plot over the whole canvas shows how much room the texts take
    # around the axes' box, and Plotchart's own margins inside a box.
    $canvas delete all
    set w [PlotName [Plot $canvas $xaxis $yaxis [list 0 0 $width $height] $title $xlabel \
            $ylabel]]
    foreach name {pxmin pymin pxmax pymax} {
        set $name $::Plotchart::scaling($w,$name)
    }
    # The title, centred over the axes, only takes room above them.
    lassign [$canvas bbox "$w && (xaxis || yaxis || xtext || vtext)"] tx0 - tx1 ty1
    set ty0 [lindex [$canvas bbox "$w && title"] 1]
    FreePlot $canvas $w
    set x0 [expr {$pxmin - $tx0 + $room}]
    set y0 [expr {$pymin - $ty0 + $room}]
    set x1 [expr {$width - max(0, $tx1 - $pxmax) - $room - ($key > 0 ? $key + $room : 0)}]
    set y1 [expr {$height - ($ty1 - $pymax) - $room}]
    # A canvas too small for it all (a window being shrunk) shows a part.
    set x1 [expr {max($x1, $x0 + 20)}]
    set y1 [expr {max($y1, $y0 + 20)}]
    if {$equal} {
        lassign $xaxis xmin xmax
        lassign $yaxis ymin ymax
        set scale [expr {min(($x1 - $x0) / double($xmax - $xmin),
                             ($y1 - $y0) / double($ymax - $ymin))}]
        set dx [expr {($x1 - $x0 - $scale * ($xmax - $xmin)) / 2}]
        set dy [expr {($y1 - $y0 - $scale * ($ymax - $ymin)) / 2}]
        set x0 [expr {$x0 + $dx}]
        set x1 [expr {$x1 - $dx}]
        set y0 [expr {$y0 + $dy}]
        set y1 [expr {$y1 - $dy}]
    }
    # Plotchart takes whole pixels.
    foreach name {x0 y0 x1 y1} {
        set $name [expr {int(round([set $name]))}]
    }
    $canvas delete all
    set p [Plot $canvas $xaxis $yaxis [list [expr {$x0 - $pxmin}] [expr {$y0 - $pymin}] \
            [expr {$x1 - $x0 + $pxmin + $width - $pxmax}] \
            [expr {$y1 - $y0 + $pymin + $height - $pymax}]] $title $xlabel $ylabel]
    # A title wider than the axes moves towards the middle of the canvas
    # as far as it must to stay inside it.
    set w [PlotName $p]
    set drawn($canvas) $w
    lassign [$canvas bbox "$w && title"] a - b
    set to [expr {max($room, min($a, $width - $room - ($b - $a)))}]
    $canvas move "$w && title" [expr {$to - $a}] 0
    return $p
}

# The width of a key of entries with the texts, heading included: a
# sample line 25 pixels wide before each text, and the box's frame and
# the line's caps around them.
proc ::hymstudy::KeyWidth {texts {heading {}}} {
    set widest [font measure TkTextFont $heading]
    foreach text $texts {
        set widest [expr {max($widest, 25 + [font measure TkTextFont $text])}]
    }
    return [expr {$widest + 12}]
}

# Moves plot p's key out of the plot, to the right of its axes and their
# labels, level with the top of the axes, below a heading if given; and
# the lines over the masks around the axes.
proc ::hymstudy::Finish {canvas p {heading {}}} {
    variable room
    set w [PlotName $p]
    # Plotchart keeps lines under its masks, which hid a saturated branch
    # along the top of the axes; the axes hold all the data, so none spills.
    if {[$canvas find withtag "mask && $w"] ne "" && [$canvas find withtag data] ne ""} {
        $canvas raise data "mask && $w"
    }
    set x [expr {max($::Plotchart::scaling($w,pxmax),
                     [lindex [$canvas bbox "xaxis && $w"] 2]) + $room}]
    set y $::Plotchart::scaling($w,pymin)
    if {$heading ne ""} {
        set item [$canvas create text $x $y -text $heading -anchor nw -font TkTextFont \
                -tags [list hymstudyKey $w]]
        set y [expr {[lindex [$canvas bbox $item] 3] + 2}]
    }
    set box [$canvas bbox "legendbg && $w"]
    if {$box ne ""} {
        $canvas move "legendobj && $w" [expr {$x - [lindex $box 0]}] \
                [expr {$y - [lindex $box 1]}]
        $canvas raise "legendbg && $w"
        $canvas raise "legend && $w"
    }
}

# Lines of M against H, one colour and one legend entry per label: curves
# is a list of {label rows} pairs, each row beginning H M (what loops and
# sweep give), as many pairs with one label as the curve has branches.
# The labels in -points (measurements, say) are drawn as dots, and so is a
# branch of one reading, which makes no line. The key is to the right of
# the plot; -unit names the field's unit, -units {field moment} the data's.
proc ::hymstudy::plotloops {canvas curves args} {
    variable colours
    set title "magnetisation loops"
    set xlabel ""
    set ylabel ""
    set points {}
    set unit ""
    set units {}
    Options "hymstudy::plotloops canvas curves ?-title text? ?-xlabel text? ?-ylabel text?\
            ?-points labels? ?-unit text? ?-units {field moment}?" {*}$args
    lassign [LabelUnits $unit $units] field moment
    # A label given, even an empty one, is kept as it is.
    if {"-xlabel" ni [dict keys $args]} {
        set xlabel "applied field H[UnitText $field]"
    }
    if {"-ylabel" ni [dict keys $args]} {
        set ylabel "magnetisation M[UnitText $moment]"
    }
    set hs {}
    set ms {}
    set labels {}
    foreach {label rows} $curves {
        foreach row $rows {
            lappend hs [lindex $row 0]
            lappend ms [lindex $row 1]
        }
        if {$label ni $labels} {
            lappend labels $label
        }
    }
    if {[llength $hs] == 0} {
        return -code error -errorcode {HYMSTUDY VALUE} "expected curves to plot but got none"
    }
    set p [NewPlot $canvas [Axis [tcl::mathfunc::min {*}$hs] [tcl::mathfunc::max {*}$hs]] \
            [Axis [tcl::mathfunc::min {*}$ms] [tcl::mathfunc::max {*}$ms]] $title $xlabel \
            $ylabel [KeyWidth $labels]]
    set series {}
    set k 0
    foreach {label rows} [JoinBranches $curves] {
        if {![dict exists $series $label]} {
            set colour [lindex $colours [expr {[dict size $series] % [llength $colours]}]]
            dict set series $label $colour
            set name s[dict size $series]
            $p dataconfig $name -colour $colour -width 3
            $p legend $name $label
        }
        # One series draws one connected line: each branch is a series.
        set branch b[incr k]
        $p dataconfig $branch -colour [dict get $series $label] -width 2
        set xs {}
        set ys {}
        foreach row $rows {
            lappend xs [lindex $row 0]
            lappend ys [lindex $row 1]
        }
        if {[llength $xs] > 1 && $label ni $points} {
            $p plotlist $branch $xs $ys
        } else {
            Dots $canvas $p $xs $ys [dict get $series $label]
        }
    }
    Finish $canvas $p
    # Readings stay visible over lines drawn after them.
    $canvas raise hymstudyDots
    return $p
}

# Small filled squares at the readings (rectangles, which the SVG writer
# knows), on the scale of plot p: Plotchart keeps each plot's scale under
# the name its command is an alias for, not under the canvas's.
proc ::hymstudy::Dots {canvas p xs ys colour} {
    set w [PlotName $p]
    foreach x $xs y $ys {
        lassign [::Plotchart::coordsToPixel $w $x $y] px py
        $canvas create rectangle [expr {$px - 2}] [expr {$py - 2}] [expr {$px + 2}] \
                [expr {$py + 2}] -fill $colour -outline $colour -tags hymstudyDots
    }
}

# Consecutive branches of one label that meet (the last row of one is the
# first of the next) as one line.
proc ::hymstudy::JoinBranches {curves} {
    set result {}
    foreach {label rows} $curves {
        if {[llength $result] > 0 && [lindex $result end-1] eq $label
                && [lrange [lindex $result end end] 0 1] eq [lrange [lindex $rows 0] 0 1]} {
            lset result end [concat [lindex $result end] [lrange $rows 1 end]]
        } else {
            lappend result $label $rows
        }
    }
    return $result
}

# The reversal curves {Hr {H ...} {M ...}} as lines shaded from the first
# reversal field to the last, the key naming both to the right of the plot;
# -unit and -units as for plotloops.
proc ::hymstudy::plotforcs {canvas curves args} {
    set title "first-order reversal curves"
    set every 1
    set unit ""
    set units {}
    Options "hymstudy::plotforcs canvas curves ?-title text? ?-every n? ?-unit text?\
            ?-units {field moment}?" {*}$args
    Expect {[string is entier -strict $every] && $every >= 1} "-every" \
            "an integer of at least 1" $every
    lassign [LabelUnits $unit $units] field moment
    set hs {}
    set ms {}
    foreach curve $curves {
        lappend hs {*}[lindex $curve 1]
        lappend ms {*}[lindex $curve 2]
    }
    if {[llength $hs] == 0} {
        return -code error -errorcode {HYMSTUDY VALUE} "expected curves to plot but got none"
    }
    set n [llength $curves]
    set ends [lsort -integer -unique [list 0 [expr {$n - 1}]]]
    set keys [lmap i $ends {
        format "Hr = %g%s" [lindex $curves $i 0] [expr {$field eq "" ? "" : " $field"}]
    }]
    set p [NewPlot $canvas [Axis [tcl::mathfunc::min {*}$hs] [tcl::mathfunc::max {*}$hs]] \
            [Axis [tcl::mathfunc::min {*}$ms] [tcl::mathfunc::max {*}$ms]] $title \
            "applied field H[UnitText $field]" "magnetisation M[UnitText $moment]" \
            [KeyWidth $keys]]
    # The key names the colours of the first and the last reversal field;
    # the curves pass from one to the other.
    foreach i $ends key $keys {
        set t [expr {$n > 1 ? $i / double($n - 1) : 0}]
        $p dataconfig key$i -colour [Blend $t] -width 3
        $p legend key$i $key
    }
    for {set i 0} {$i < $n} {incr i $every} {
        lassign [lindex $curves $i] hr h m
        if {[llength $h] < 2} {
            continue
        }
        set t [expr {$n > 1 ? $i / double($n - 1) : 0}]
        $p dataconfig c$i -colour [Blend $t] -width 1.5
        $p plotlist c$i $h $m
    }
    Finish $canvas $p
    return $p
}

# The curve palette at t in [0, 1], its colours evenly spaced.
proc ::hymstudy::Blend {t} {
    variable curvePalette
    set t [expr {min(1.0, max(0.0, $t)) * ([llength $curvePalette] - 1)}]
    set k [expr {min(int($t), [llength $curvePalette] - 2)}]
    set u [expr {$t - $k}]
    scan [lindex $curvePalette $k] #%2x%2x%2x r0 g0 b0
    scan [lindex $curvePalette $k+1] #%2x%2x%2x r1 g1 b1
    return [format #%02x%02x%02x [expr {int(round($r0 + ($r1 - $r0) * $u))}] \
            [expr {int(round($g0 + ($g1 - $g0) * $u))}] \
            [expr {int(round($b0 + ($b1 - $b0) * $u))}]]
}

# A colour of the map from dark blue through white to dark red, for t in [0, 1].
proc ::hymstudy::Shade {t} {
    set stops {{0 0.02 0.19 0.38} {0.25 0.26 0.58 0.76} {0.5 0.97 0.97 0.97}
               {0.75 0.84 0.38 0.30} {1 0.40 0 0.05}}
    set t [expr {min(1.0, max(0.0, $t))}]
    foreach a [lrange $stops 0 end-1] b [lrange $stops 1 end] {
        lassign $a ta ra ga ba
        lassign $b tb rb gb bb
        if {$t <= $tb} {
            set u [expr {($t - $ta) / ($tb - $ta)}]
            return [format #%02x%02x%02x {*}[lmap {x y} [list $ra $rb $ga $gb $ba $bb] {
                expr {int(round(255 * ($x + ($y - $x) * $u)))}
            }]]
        }
    }
}

# The (Hc, Hu) box {hcMin hcMax huMin huMax} of the FORC domain H >= Hr of
# grid, its corners where the grid's edges meet each other or H = Hr; none
# when the grid holds no node with H >= Hr.
proc ::hymstudy::DomainBox {grid} {
    lassign $grid hr0 dhr nhr h0 dh nh
    set hr1 [expr {$hr0 + ($nhr - 1) * $dhr}]
    set h1 [expr {$h0 + ($nh - 1) * $dh}]
    set hcs {}
    set hus {}
    foreach {hr h} [list $hr0 $h0 $hr0 $h1 $hr1 $h0 $hr1 $h1 $hr0 $hr0 $hr1 $hr1 $h0 $h0 \
                        $h1 $h1] {
        if {$h >= $hr && $hr >= $hr0 && $hr <= $hr1 && $h >= $h0 && $h <= $h1} {
            lappend hcs [expr {($h - $hr) / 2.0}]
            lappend hus [expr {($h + $hr) / 2.0}]
        }
    }
    if {[llength $hcs] == 0} {
        return {}
    }
    return [list [tcl::mathfunc::min {*}$hcs] [tcl::mathfunc::max {*}$hcs] \
            [tcl::mathfunc::min {*}$hus] [tcl::mathfunc::max {*}$hus]]
}

# The FORC diagram as a filled colour map in (Hc, Hu) with its colour
# scale to the right. Both axes have one scale, so a round peak looks
# round; the axes span the nodes with a value (-whole 1: the whole FORC
# domain), and the colours span their values. Diagrams of more nodes than
# -cells along a side are shown averaged over blocks of nodes, which the
# eye cannot tell apart anyway. The labels name the units of -unit (the
# field's) and -units {field moment}, by default the diagram's units.
# -contours n draws n contours of rho, -significance p the contour where
# |rho| / rho_err reaches the two-sided normal quantile of p.
proc ::hymstudy::plotdiagram {canvas diagram args} {
    set title "FORC diagram"
    set cells 120
    set levels 11
    set whole 0
    set unit ""
    set units [expr {[dict exists $diagram units] ? [dict get $diagram units] : {}}]
    set contours 0
    set significance 0
    Options "hymstudy::plotdiagram canvas diagram ?-title text? ?-cells n? ?-levels n?\
            ?-whole bool? ?-unit text? ?-units {field moment}? ?-contours n?\
            ?-significance p?" {*}$args
    Expect {[string is entier -strict $cells] && $cells >= 2} "-cells" \
            "an integer of at least 2" $cells
    Expect {[string is entier -strict $levels] && $levels >= 2} "-levels" \
            "an integer of at least 2" $levels
    Expect {[string is boolean -strict $whole]} "-whole" "a boolean" $whole
    CheckContours $contours $significance
    lassign [LabelUnits $unit $units] field moment
    lassign [dict get $diagram grid] hr0 dhr nhr h0 dh nh
    set errors [expr {[dict exists $diagram rho_err] ? [dict get $diagram rho_err] : {}}]
    set by [expr {max(1, int(ceil(max($nhr, $nh) / double($cells))))}]
    # Nodes of the coarse grid: means of the defined values in each block.
    set xs {}
    set ys {}
    set fs {}
    # and of |rho| / rho_err
    set zs {}
    set values {}
    set lo Inf
    set hi -Inf
    set rho [dict get $diagram rho]
    for {set i 0} {$i < $nhr} {incr i $by} {
        set xrow {}
        set yrow {}
        set frow {}
        set zrow {}
        for {set j 0} {$j < $nh} {incr j $by} {
            set sum 0.0
            set count 0
            set ratios 0.0
            set with 0
            for {set a $i} {$a < min($i + $by, $nhr)} {incr a} {
                set row [lindex $rho $a]
                set errorRow [lindex $errors $a]
                for {set b $j} {$b < min($j + $by, $nh)} {incr b} {
                    set v [lindex $row $b]
                    if {$v ne "NaN"} {
                        set sum [expr {$sum + $v}]
                        incr count
                        set lo [expr {min($lo, $v)}]
                        set hi [expr {max($hi, $v)}]
                        set e [lindex $errorRow $b]
                        if {[string is double -strict $e] && $e > 0} {
                            set ratios [expr {$ratios + abs($v) / $e}]
                            incr with
                        }
                    }
                }
            }
            lappend zrow [expr {$with > 0 ? $ratios / $with : ""}]
            set hr [expr {$hr0 + ($i + ($by - 1) / 2.0) * $dhr}]
            set h [expr {$h0 + ($j + ($by - 1) / 2.0) * $dh}]
            lappend xrow [expr {($h - $hr) / 2}]
            lappend yrow [expr {($h + $hr) / 2}]
            if {$count > 0} {
                set f [expr {$sum / $count}]
                lappend frow $f
                lappend values $f
            } else {
                # Plotchart leaves out a cell with a corner of no value.
                lappend frow {}
            }
        }
        lappend xs $xrow
        lappend ys $yrow
        lappend fs $frow
        lappend zs $zrow
    }
    if {[llength $values] == 0} {
        return -code error -errorcode {HYMSTUDY VALUE} \
                "expected a FORC diagram with defined values but got none"
    }
    set domain [expr {$whole ? [DomainBox [dict get $diagram grid]] : {}}]
    if {$domain ne ""} {
        lassign $domain - hcMax huMin huMax
    } else {
        set hcs {}
        set hus {}
        foreach xrow $xs yrow $ys frow $fs {
            foreach x $xrow y $yrow f $frow {
                if {$f ne ""} {
                    lappend hcs $x
                    lappend hus $y
                }
            }
        }
        set hcMax [tcl::mathfunc::max {*}$hcs]
        set huMin [tcl::mathfunc::min {*}$hus]
        set huMax [tcl::mathfunc::max {*}$hus]
    }
    # One tick step on both axes, as the scales are one.
    set step [TickStep [expr {max($hcMax, $huMax - $huMin, 1e-300)}] 8]
    set xaxis [list 0.0 [expr {max(1, ceil($hcMax / $step - 1e-9)) * $step}] $step]
    set yaxis [list [expr {floor($huMin / $step + 1e-9) * $step}] \
            [expr {ceil($huMax / $step - 1e-9) * $step}] $step]
    if {[lindex $yaxis 1] <= [lindex $yaxis 0]} {
        lset yaxis 0 [expr {[lindex $yaxis 0] - $step}]
        lset yaxis 1 [expr {[lindex $yaxis 1] + $step}]
    }
    # Levels symmetric about 0 when rho takes both signs, so white is 0.
    if {$lo < 0 && $hi > 0} {
        set top [expr {max(-$lo, $hi)}]
        set lo [expr {-$top}]
        set hi $top
    } elseif {$lo >= 0} {
        set lo 0.0
    }
    if {$hi <= $lo} {
        set hi [expr {$lo + 1.0}]
    }
    # With an odd number of classes the middle one holds 0 and is white.
    # A cell takes the colour of the highest class bound at or below its
    # mean; the legend names each colour by the bound above it.
    set bounds {}
    set shaded {}
    set map {}
    for {set k 0} {$k < $levels} {incr k} {
        set bound [expr {$lo + ($hi - $lo) * $k / double($levels)}]
        set t [expr {($k + 0.5) / $levels}]
        set colour [Shade [expr {$lo >= 0 ? 0.5 + 0.5 * $t : $t}]]
        lappend shaded [list $bound $colour]
        lappend map $colour
        if {$k > 0} {
            lappend bounds [format %.3g $bound]
        }
    }
    set keys [lmap bound $bounds {string cat "< " $bound}]
    lappend keys "> [lindex $bounds end]"
    # Contours {values classes colour width key}, named in the key as in
    # the gnuplot pictures.
    set lines {}
    if {$contours > 0} {
        set classes {}
        for {set k 1} {$k <= $contours} {incr k} {
            lappend classes [expr {$lo + ($hi - $lo) * $k / ($contours + 1.0)}]
        }
        lappend lines $fs $classes #303030 1 "rho contours"
    }
    if {$significance > 0 && [llength $errors] > 0} {
        set z [NormalQuantile $significance]
        lappend lines $zs [list $z] #00a000 2 [SignificanceText $z $significance]
    }
    foreach {- - - - text} $lines {
        lappend keys $text
    }
    set heading "rho[UnitText [RhoUnit $field $moment]]"
    set p [NewPlot $canvas $xaxis $yaxis $title \
            "coercive field Hc = (H - Hr)/2[UnitText $field]" \
            "interaction field Hu = (H + Hr)/2[UnitText $field]" [KeyWidth $keys $heading] 1]
    ::Plotchart::colorMap $map
    $p contourbox $xs $ys $fs $shaded
    $p legendshades $values $bounds
    # Contour lines over the cells, in one colour each (Plotchart colours
    # a contour by its class).
    set number 0
    foreach {grid classes colour width text} $lines {
        ::Plotchart::colorMap [lrepeat [expr {[llength $classes] + 1}] $colour]
        # Canvas items are numbered in the order they are made.
        set mark [$canvas create line 0 0 0 0]
        $canvas delete $mark
        $p contourlines $xs $ys $grid $classes
        foreach item [$canvas find all] {
            if {$item > $mark} {
                $canvas itemconfigure $item -width $width -tags [list hymstudyContour]
            }
        }
        set series contour[incr number]
        $p dataconfig $series -colour $colour -width $width -type line
        $p legend $series $text
    }
    Finish $canvas $p $heading
    return $p
}

# ---- saving ------------------------------------------------------------
# ---- saving ------------------------------------------------------------

proc ::hymstudy::SvgEscape {text} {
    return [string map {& &amp; < &lt; > &gt; \" &quot;} $text]
}

proc ::hymstudy::SvgColour {c colour} {
    if {$colour eq ""} {
        return none
    }
    lassign [winfo rgb $c $colour] r g b
    return [format #%02x%02x%02x [expr {$r >> 8}] [expr {$g >> 8}] [expr {$b >> 8}]]
}

# A text item placed by the box Tk gave it: the anchor's side of the box
# horizontally, its middle vertically, so another renderer's font metrics
# move nothing far. Font sizes in points become pixels at the screen's scale.
proc ::hymstudy::SvgText {c item} {
    set text [$c itemcget $item -text]
    if {[string trim $text] eq "" || [$c itemcget $item -state] eq "hidden"} {
        return {}
    }
    lassign [$c bbox $item] bx0 by0 bx1 by1
    set font [font actual [$c itemcget $item -font]]
    set size [dict get $font -size]
    set pixels [expr {$size < 0 ? -$size : $size * [tk scaling]}]
    set anchor [$c itemcget $item -anchor]
    set angle [$c itemcget $item -angle]
    if {$angle != 0} {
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
    set lines [split $text \n]
    return [format {<text %s font-family="sans-serif" font-size="%.1fpx"\
            font-weight="%s">%s</text>} $place $pixels [dict get $font -weight] \
            [SvgEscape [join $lines " "]]]
}

proc ::hymstudy::SvgPoints {coords} {
    set points {}
    foreach {x y} $coords {
        lappend points [format %.2f,%.2f $x $y]
    }
    return [join $points]
}

# The canvas's lines, polygons, rectangles and texts as SVG, bottom first.
proc ::hymstudy::Svg {c} {
    set width [winfo width $c]
    set height [winfo height $c]
    set out [list "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" \
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"$width\"\
                    height=\"$height\" viewBox=\"0 0 $width $height\">" \
            "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>"]
    foreach item [$c find all] {
        if {[$c itemcget $item -state] eq "hidden"} {
            continue
        }
        set coords [$c coords $item]
        switch -- [$c type $item] {
            line {
                lappend out [format {<polyline points="%s" fill="none" stroke="%s"\
                        stroke-width="%g"/>} [SvgPoints $coords] \
                        [SvgColour $c [$c itemcget $item -fill]] [$c itemcget $item -width]]
            }
            polygon {
                lappend out [format {<polygon points="%s" fill="%s" stroke="%s"/>} \
                        [SvgPoints $coords] [SvgColour $c [$c itemcget $item -fill]] \
                        [SvgColour $c [$c itemcget $item -outline]]]
            }
            rectangle {
                lassign $coords x0 y0 x1 y1
                lappend out [format {<rect x="%.2f" y="%.2f" width="%.2f" height="%.2f"\
                        fill="%s" stroke="%s"/>} $x0 $y0 [expr {$x1 - $x0}] \
                        [expr {$y1 - $y0}] [SvgColour $c [$c itemcget $item -fill]] \
                        [SvgColour $c [$c itemcget $item -outline]]]
            }
            text {
                set t [SvgText $c $item]
                if {$t ne ""} {
                    lappend out $t
                }
            }
        }
    }
    lappend out "</svg>"
    return [join $out \n]\n
}

proc ::hymstudy::PostScript {c} {
    # Screen fonts have no PostScript names; Helvetica is everywhere.
    foreach {font face} {TkDefaultFont Helvetica TkTextFont Helvetica TkHeadingFont Helvetica-Bold
                         plotchartTitleFont Helvetica-Bold plotchartSubtitleFont Helvetica} {
        if {$font ni [font names]} {
            continue
        }
        set size [font actual $font -size]
        if {$size < 0} {
            set size [expr {-$size / [tk scaling]}]
        }
        set fontmap($font) [list $face $size]
    }
    return [$c postscript -colormode color -fontmap fontmap]
}

# Writes the canvas to path: SVG for a name ending in .svg, PostScript
# otherwise. The file is written here rather than by "postscript -file",
# which reports a file it cannot open as success.
proc ::hymstudy::savepicture {canvas path} {
    if {[string tolower [file extension $path]] eq ".svg"} {
        set picture [Svg $canvas]
    } else {
        set picture [PostScript $canvas]
    }
    set f [open [PlainPath $path] w]
    try {
        fconfigure $f -encoding utf-8
        puts -nonewline $f $picture
    } finally {
        close $f
    }
    return $path
}

# ---- gnuplot --------------------------------------------------------------

# A plot command for the blocks of a file that writeloops wrote: one
# colour and one key entry per label (the comment line above a block).
proc ::hymstudy::LoopsPlotCommand {data} {
    set f [open [PlainPath $data] r]
    set lines [split [::read $f] \n]
    close $f
    set block -1
    set inBlock 0
    set label {}
    set order {}
    foreach line $lines {
        set text [string trim $line]
        if {$text eq ""} {
            set inBlock 0
            set label {}
        } elseif {[string index $text 0] eq "#"} {
            # A label is the comment right above a block, the header excepted.
            set comment [string trim [string range $text 1 end]]
            if {[regexp {^H M\M} $comment] || [string match "units:*" $comment]} {
                set label {}
            } else {
                set label $comment
            }
        } elseif {!$inBlock} {
            set inBlock 1
            incr block
            if {![dict exists $order $label]} {
                dict set order $label {}
            }
            dict lappend order $label $block
        }
    }
    set parts {}
    set colour 0
    dict for {label blocks} $order {
        incr colour
        set title [GnuplotText [expr {$label eq "" ? "M = irrM + revM" : $label}]]
        foreach b $blocks {
            lappend parts "datafile every :::${b}::${b} using 1:2 with lines linewidth 2\
                    linecolor $colour [expr {$title eq "" ? "notitle" : "title $title noenhanced"}]"
            set title ""
        }
    }
    return "plot [join $parts ", \\\n     "]"
}

# path as seen from dir: its name alone when it lies there, else in full;
# a plain path either way (gnuplot reads "<" and "|" as pipelines too).
proc ::hymstudy::RelativeTo {dir path} {
    if {[file normalize [file dirname $path]] eq [file normalize $dir]} {
        return [PlainPath [file tail $path]]
    }
    return [file normalize $path]
}

# Text as a gnuplot string: single quotes, in which gnuplot substitutes
# neither back-quoted commands nor macros; a quote is doubled, and a line
# break, which would end the command, becomes a blank.
proc ::hymstudy::GnuplotText {text} {
    return '[string map {' '' \n { } \r { }} $text]'
}

# A "set xlabel" (or y, cb) line of text and the unit, if any: a unit
# comes from data, so it is never read as gnuplot's markup.
proc ::hymstudy::GnuplotLabel {label text unit} {
    if {$unit eq ""} {
        return "set $label [GnuplotText $text]"
    }
    return "set $label [GnuplotText "$text ($unit)"] noenhanced"
}

# The curve palette as gnuplot's palette, from 0 at the first reversal
# field to the last colour's index at the last.
proc ::hymstudy::GnuplotPalette {} {
    variable curvePalette
    set k -1
    return "set palette defined ([join [lmap colour $curvePalette {
        string cat [incr k] " '$colour'"
    }] {, }])"
}

# The contour options of both kinds of FORC diagram picture.
proc ::hymstudy::CheckContours {contours significance} {
    Expect {[string is entier -strict $contours] && $contours >= 0 && $contours <= 50} \
            "-contours" "an integer from 0 to 50" $contours
    Expect {[string is double -strict $significance] && $significance >= 0
            && $significance < 1} "-significance" \
            "a probability from 0 (no contour) to below 1" $significance
}

# The text naming the significance contour in a key.
proc ::hymstudy::SignificanceText {z significance} {
    return [format "|rho| = %.3g rho_err, p = %s" $z $significance]
}

# The two-sided normal quantile of significance p (Acklam's rational
# approximation, to 1e-9 relative): |rho| / rho_err beyond it differs from 0.
proc ::hymstudy::NormalQuantile {p} {
    set q [expr {$p / 2.0}]
    set t [expr {sqrt(-2 * log($q))}]
    set c {-7.784894002430293e-03 -3.223964580411365e-01 -2.400758277161838e+00
           -2.549732539343734e+00 4.374664141464968e+00 2.938163982698783e+00}
    set d {7.784695709041462e-03 3.224671290700398e-01 2.445134137142996e+00
           3.754408661907416e+00}
    lassign $c c1 c2 c3 c4 c5 c6
    lassign $d d1 d2 d3 d4
    return [expr {-((((($c1*$t+$c2)*$t+$c3)*$t+$c4)*$t+$c5)*$t+$c6) /
                  (((($d1*$t+$d2)*$t+$d3)*$t+$d4)*$t+1)}]
}

# The gnuplot lines of a diagram file's picture: a colour map in (Hc, Hu)
# with equal scales, zoomed to the defined nodes unless whole, its colour
# range symmetric about 0 from them; optional contours of rho, a contour
# where |rho| / rho_err reaches the normal quantile of significance, and
# a second panel of profiles, rho along Hc at Hu = 0 and along Hu through
# the peak, written into the script.
proc ::hymstudy::DiagramScript {data whole profiles contours significance field moment} {
    set unit [UnitText $field]
    set table [::hymstudy::read $data -nan {5 6}]
    set names [dict get $table columns]
    set errors [expr {"rho_err" in $names}]
    set hcs {}
    set hus {}
    set peak {}
    set top -1
    set nodes {}
    foreach block [dict get $table blocks] {
        foreach row $block {
            lassign $row - - hc hu rho
            if {$rho ne "NaN" && $rho == $rho} {
                lappend hcs $hc
                lappend hus $hu
                lappend nodes [list $hc $hu $rho]
                if {abs($rho) > $top} {
                    set top [expr {abs($rho)}]
                    set peak [list $hc $hu]
                }
            }
        }
    }
    set lines [list "set xlabel [GnuplotText "coercive field Hc = (H - Hr)/2$unit"] noenhanced" \
            "set ylabel [GnuplotText "interaction field Hu = (H + Hr)/2$unit"] noenhanced" \
            "set cblabel [GnuplotText "rho[UnitText [RhoUnit $field $moment]]"] noenhanced" \
            "set palette defined (-1 '#08306b', -0.5 '#4393c3', 0 '#f7f7f7',\
                    0.5 '#d6604d', 1 '#67000d')" \
            "set key below"]
    # The colour range and the zoom come from the nodes with a value only:
    # an edge that is not measured sets neither.
    lappend lines "top = [format %.17g [expr {$top > 0 ? $top : 1}]]" "set cbrange \[-top:top\]"
    if {!$whole && [llength $hcs] > 0} {
        set hcMax [tcl::mathfunc::max {*}$hcs]
        set huMin [tcl::mathfunc::min {*}$hus]
        set huMax [tcl::mathfunc::max {*}$hus]
        set pad [expr {0.02 * max($hcMax, $huMax - $huMin, 1e-300)}]
        lappend lines [format "set xrange \[%.17g:%.17g\]" 0.0 [expr {$hcMax + $pad}]] \
                [format "set yrange \[%.17g:%.17g\]" [expr {$huMin - $pad}] [expr {$huMax + $pad}]] \
                [format "set xtics %.17g" [TickStep [expr {$hcMax + $pad}] 5]] \
                [format "set ytics %.17g" [TickStep [expr {$huMax - $huMin + 2 * $pad}] 8]]
    } else {
        lappend lines "set xrange \[0:*\]"
    }
    # Contour lines are made into data blocks first, then drawn over the map.
    set over {}
    set tables {}
    if {$contours > 0} {
        lappend tables \$rhoContours "set cntrparam levels $contours" "using 1:2:3"
        lappend over "\$rhoContours using 1:2:(0) with lines linecolor rgb '#303030'\
                linewidth 0.6 title 'rho contours'"
    }
    if {$significance > 0 && $errors} {
        set z [NormalQuantile $significance]
        lappend tables \$significant "set cntrparam levels discrete [format %.17g $z]" \
                {using 1:2:(abs($3)/$4)}
        lappend over "\$significant using 1:2:(0) with lines linecolor rgb '#00a000'\
                linewidth 1.5 title [GnuplotText [SignificanceText $z $significance]] noenhanced"
    }
    if {[llength $tables] > 0} {
        # Contouring takes a whole grid: each block padded below the
        # diagonal with undefined nodes, in columns Hc Hu rho rho_err.
        set blocks [dict get $table blocks]
        set first [lindex $blocks 0]
        lappend lines "\$grid << EOD"
        foreach block $blocks {
            set hr [lindex $block 0 0]
            foreach row [lrange $first 0 end-[llength $block]] {
                set h [lindex $row 1]
                lappend lines [format "%.17g %.17g NaN NaN" [expr {($h - $hr) / 2}] \
                        [expr {($h + $hr) / 2}]]
            }
            foreach row $block {
                lappend lines [join [lrange [concat $row NaN] 2 5]]
            }
            lappend lines ""
        }
        lappend lines EOD
    }
    foreach {block levels using} $tables {
        lappend lines "set contour base" "unset surface" $levels "set table $block" \
                "splot \$grid $using with lines notitle" "unset table" "unset contour" \
                "set surface"
    }
    # Equal scales: a round peak looks round.
    lappend lines "set view map" "set size ratio -1" "set pm3d map corners2color c1" \
            "set pm3d flush end"
    if {[llength $over] > 0} {
        # The key in the frame's top right corner, which lies beyond the
        # highest field and so holds no node.
        lappend lines "set key inside top right opaque samplen 2 font ',9'"
    }
    set panel [expr {$profiles && [llength $nodes] > 0}]
    if {$panel} {
        lappend lines "set multiplot" "set origin 0,0" "set size 0.45,1"
    }
    lappend lines "splot [join [list "datafile using 3:4:5 with pm3d notitle" {*}$over] {, }]"
    if {$panel} {
        lassign $peak hcPeak
        set alongHc {}
        set alongHu {}
        foreach node $nodes {
            lassign $node hc hu rho
            lappend alongHc [list [expr {abs($hu)}] $hc $rho]
            lappend alongHu [list [expr {abs($hc - $hcPeak)}] $hu $rho]
        }
        foreach {name nodes} [list alongHc $alongHc alongHu $alongHu] {
            # The nodes nearest the line: Hu = 0, or the peak's Hc.
            set nearest [lindex [lsort -real -index 0 $nodes] 0 0]
            lappend lines "\$$name << EOD"
            foreach node [lsort -real -index 1 $nodes] {
                if {[lindex $node 0] <= $nearest * (1 + 1e-9) + 1e-300} {
                    lappend lines [format "%.17g %.17g" [lindex $node 1] [lindex $node 2]]
                }
            }
            lappend lines EOD
        }
        lappend lines "unset view" "unset pm3d" "set size noratio" "set origin 0.45,0.05" \
                "set size 0.53,0.9" "unset title" "unset xrange" "unset yrange" "set autoscale" \
                "set xtics autofreq" "set ytics autofreq" "set xlabel [GnuplotText "field$unit"] noenhanced" \
                "set ylabel [GnuplotText "rho[UnitText [RhoUnit $field $moment]]"] noenhanced" "set grid" "set key inside top left vertical" \
                [format "plot \$alongHc using 1:2 with lines linewidth 2 title 'along Hc at Hu = 0',\
                        \$alongHu using 1:2 with lines linewidth 2 title 'along Hu at Hc = %.3g'" \
                        $hcPeak] \
                "unset multiplot"
    }
    return $lines
}

# Writes a gnuplot script beside picture (same name, ".gp") that draws the
# data file, written by writeloops, writeforcs or writediagram (kind loops,
# forcs or diagram), or readings with a fitted M (kind fit: columns named H,
# M and Mfit), as PNG or PDF by the picture's extension, and runs
# gnuplot on it. The script stays for the user to restyle and run again.
# The labels name the units of the file's "# units:" line when it names
# them (measured data); -unit names the field's unit, whatever the file says.
proc ::hymstudy::gnuplot {kind data picture args} {
    set title ""
    set unit ""
    set whole 0
    set profiles 0
    set contours 0
    set significance 0
    Options "hymstudy::gnuplot kind data picture ?-title text? ?-unit text? ?-whole bool?\
            ?-profiles bool? ?-contours n? ?-significance p?" {*}$args
    Expect {[string is boolean -strict $whole]} "-whole" "a boolean" $whole
    Expect {[string is boolean -strict $profiles]} "-profiles" "a boolean" $profiles
    CheckContours $contours $significance
    Expect {$kind in {loops forcs diagram fit}} "kind" "loops, forcs, diagram or fit" $kind
    set extension [string tolower [file extension $picture]]
    Expect {$extension in {.png .pdf}} "picture" "a file name ending in .png or .pdf" $picture
    if {![file readable $data]} {
        return -code error -errorcode {HYMSTUDY FILE} "can't read the data file \"$data\""
    }
    # The units the data file names; -unit names the field's.
    lassign [LabelUnits $unit [FileUnits $data]] field moment
    set fieldUnit [UnitText $field]
    set script [file rootname $picture].gp
    set wide [expr {$kind eq "diagram" && $profiles}]
    set terminal [expr {$extension eq ".png"
                        ? "pngcairo size [expr {$wide ? 1300 : 900}],700 font 'sans,11'"
                        : "pdfcairo size [expr {$wide ? 8.7 : 6}]in,4.7in font 'sans,10'"}]
    # A line break in the name would end the comment.
    set lines [list "# Made by hymstudy::gnuplot; edit and run\
            \"gnuplot [string map {\n { } \r { }} [file tail $script]]\"." \
            "set terminal $terminal" \
            "set output [GnuplotText [PlainPath [file tail $picture]]]" \
            "datafile = [GnuplotText [RelativeTo [file dirname $script] $data]]"]
    switch -- $kind {
        loops {
            set default "magnetisation loops"
            lappend lines "set xlabel [GnuplotText "applied field H$fieldUnit"] noenhanced" \
                    [GnuplotLabel ylabel "magnetisation M" $moment] "set grid" \
                    "set key outside right top" [LoopsPlotCommand $data]
        }
        forcs {
            set default "first-order reversal curves"
            # Dark at every Hr: a white end would vanish on the background.
            lappend lines "set xlabel [GnuplotText "applied field H$fieldUnit"] noenhanced" \
                    [GnuplotLabel ylabel "magnetisation M" $moment] \
                    "set grid" "unset key" \
                    [GnuplotPalette] \
                    "set cblabel [GnuplotText "reversal field Hr$fieldUnit"] noenhanced" \
                    "plot datafile using 2:3:1 with lines linecolor palette"
        }
        fit {
            set default "measured and fitted"
            set names [dict get [::hymstudy::read $data] columns]
            foreach {var name} {h H m M f Mfit} {
                set $var [expr {[lsearch -exact $names $name] + 1}]
                Expect {[set $var] > 0} "data file" "a column named $name" $data
            }
            # The readings as points over the fitted lines, and below them
            # the residuals, where a misfit shows that the loop hides.
            lappend lines "set multiplot" "set grid" "set key top left" \
                    "set lmargin at screen 0.13" "set rmargin at screen 0.96" \
                    "set tmargin at screen 0.92" "set bmargin at screen 0.36" \
                    "set format x ''" [GnuplotLabel ylabel "magnetisation M" $moment] \
                    "plot datafile using $h:$f with lines linewidth 2 linecolor 2 title 'fitted',\
                            '' using $h:$m with points pointtype 7 pointsize 0.4 linecolor 1\
                            title 'measured'" \
                    "unset title" "unset key" "set format x '% g'" \
                    "set tmargin at screen 0.30" "set bmargin at screen 0.09" \
                    [GnuplotLabel xlabel "applied field H" $field] \
                    [GnuplotLabel ylabel "residual M - Mfit" $moment] \
                    "stats datafile using (column($m) - column($f)) nooutput" \
                    "top = (abs(STATS_min) > abs(STATS_max) ? abs(STATS_min) : abs(STATS_max))" \
                    "top = (top > 0 ? top : 1)" "e = 10**floor(log10(top))" \
                    "step = (top / e > 4 ? 5 * e : (top / e > 2 ? 2 * e : e))" \
                    "set yrange \[-1.15 * top:1.15 * top\]" "set ytics -step * floor(top / step), step" \
                    "plot datafile using $h:(column($m) - column($f)) with points pointtype 7\
                            pointsize 0.4 linecolor 1, 0 with lines linecolor 'black'" \
                    "unset multiplot"
        }
        diagram {
            set default "FORC diagram"
            lappend lines {*}[DiagramScript $data $whole $profiles $contours $significance \
                    $field $moment]
        }
    }
    set lines [linsert $lines 4 \
            "set title [GnuplotText [expr {$title eq "" ? $default : $title}]] noenhanced"]
    set f [open [PlainPath $script] w]
    try {
        puts $f [join $lines \n]
    } finally {
        close $f
    }
    set program [auto_execok gnuplot]
    if {$program eq ""} {
        # Windows has no package to name: gnuplot comes apart from KORVA there.
        set missing [expr {$::tcl_platform(platform) eq "windows"
                ? "gnuplot was not found on the PATH"
                : "gnuplot is not installed (Debian package gnuplot-nox)"}]
        return -code error -errorcode {HYMSTUDY GNUPLOT} \
                "$missing, so \"$picture\" was not made; the script \"$script\" is written:\
                run gnuplot \"[file tail $script]\" in \"[file dirname $script]\" once gnuplot\
                is there"
    }
    # gnuplot finds the data and writes the picture relative to the script.
    set here [pwd]
    cd [file dirname [file normalize $script]]
    try {
        exec {*}$program [PlainPath [file tail $script]] 2>@1
    } on error {message} {
        return -code error -errorcode {HYMSTUDY GNUPLOT} \
                "gnuplot failed on \"$script\": $message"
    } finally {
        cd $here
    }
    return $picture
}
