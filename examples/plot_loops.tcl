# plot_loops.tcl -- a model's major loop and minor loops in a window.
#
#   korva examples/plot_loops.tcl ?-model name? ?-save file?
#
# Draws the magnetisation M = irrM + revM against the applied field H: the
# major loop and three minor loops, one colour each, with a legend, for any
# model hym_models lists (cpm unless -model names another). The
# Save button and Ctrl+S write the picture: SVG when the file name ends in
# .svg, PNG or PDF (through gnuplot) for .png and .pdf, PostScript
# otherwise. "-save file" writes it without asking, once the window is up,
# and then exits.

# A script named on the command line runs without the toolkit unless it
# asks for it.
package require Tk
package require hymstudy
hym_traces off

namespace eval plot {
    # name -> options, field range and step, minor loops as {upper lower};
    # a model without a row here is drawn at its defaults over its -maxfield.
    variable models {
        cpm {{} 199 1 {{75 -30} {62 -48} {54 -60}}}
        cmh {{-sigmai 1 -sigmak 0.5 -hkb 2 -maxfield 10 -interval 1e-3 -s 0.5 -zeta 1}
             9.5 0.05 {{3 1} {2.5 -0.5} {4 -2}}}
        dok {{} 199 1 {{75 -30} {62 -48} {54 -60}}}
    }
    # {label rows} pairs, as hymstudy::loops gives them
    variable curves {}
    variable model cpm
    variable status ""
}

proc plot::Usage {} {
    return "usage: korva [file tail [info script]] ?-model [join [hym_models] |]? ?-save file?"
}

# The row of models for name; for a model it has none for, the range, step
# and minor loops of cpm's row in units of the model's -maxfield.
proc plot::Settings {name} {
    variable models
    if {[dict exists $models $name]} {
        return [dict get $models $name]
    }
    hym_scalar New m $name
    set most [dict get [$m Configure] maxfield]
    $m Delete
    set step [format %.6g [expr {$most / 200.0}]]
    set minors {}
    foreach {upper lower} {0.375 -0.15 0.31 -0.24 0.27 -0.3} {
        lappend minors [list [format %.6g [expr {$upper * $most}]] \
                [format %.6g [expr {$lower * $most}]]]
    }
    return [list {} [format %.6g [expr {$most - $step}]] $step $minors]
}

# The major loop, then each minor loop reached from negative saturation, so
# that it closes at its upper end.
proc plot::Compute {name} {
    variable curves
    lassign [Settings $name] options range step minors
    hym_scalar New m $name {*}$options
    try {
        set sequence [hymstudy::majorloop $range $step]
        set labels {"major loop" "major loop"}
        foreach pair $minors {
            lassign $pair upper lower
            lappend sequence {*}[hymstudy::ramp -$range $upper $step] \
                    {*}[hymstudy::minorloop [expr {($upper - $lower) / 2.0}] $step \
                            -center [expr {($upper + $lower) / 2.0}]]
            lappend labels "" "minor loop, H from $lower to $upper" \
                    "minor loop, H from $lower to $upper"
        }
        set curves {}
        foreach label $labels rows [hymstudy::sweep $m $sequence] {
            if {$label ne ""} {
                lappend curves $label $rows
            }
        }
    } finally {
        $m Delete
    }
}

proc plot::Draw {c} {
    variable curves
    variable model
    if {[winfo width $c] < 100 || [winfo height $c] < 100} {
        return
    }
    hymstudy::plotloops $c $curves -title "$model model: major loop and minor loops"
}

# Writes the picture to path; PNG and PDF go through gnuplot, from the data
# and a script written beside the picture.
proc plot::Save {c path} {
    variable curves
    variable model
    if {[string tolower [file extension $path]] in {.png .pdf}} {
        set data [file rootname $path].dat
        hymstudy::writeloops $data $curves -comment "$model model: major loop and minor loops"
        hymstudy::gnuplot loops $data $path -title "$model model: major loop and minor loops"
    } else {
        hymstudy::savepicture $c $path
    }
}

# The name the dialog gave, with the first extension of the filter chosen
# there when it has none (PostScript's when the filter has none either).
proc plot::SavedName {path chosen filetypes} {
    if {[file extension $path] ne ""} {
        return $path
    }
    set extension .ps
    foreach type $filetypes {
        if {[lindex $type 0] eq $chosen && [lindex $type 1 0] ne "*"} {
            set extension [lindex $type 1 0]
        }
    }
    return $path$extension
}

proc plot::SaveAsked {c} {
    variable model
    variable status
    # No -defaultextension: Windows' dialog would add it to a name that has
    # another extension. A name without one takes the chosen filter's.
    set filetypes {{PostScript {.ps .eps}} {SVG .svg} {PNG .png} {PDF .pdf} {{All files} *}}
    set chosen PostScript
    set path [tk_getSaveFile -parent . -title "Save picture" -initialfile loops-$model.ps \
            -filetypes $filetypes -typevariable [namespace current]::chosen]
    if {$path eq ""} {
        return
    }
    set path [SavedName $path $chosen $filetypes]
    if {[catch {Save $c $path} message]} {
        tk_messageBox -parent . -icon error -title "Save picture" \
                -message "couldn't save the picture to \"$path\": $message"
        return
    }
    set status "saved to $path"
}

# ---- the window --------------------------------------------------------

proc plot::Main {argList} {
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
                set names [hym_models]
                if {$value ni $names} {
                    return -code error "unknown model \"$value\": must be\
                            [join [lrange $names 0 end-1] ", "] or [lindex $names end]"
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
