# hymbatchrun.tcl -- the start of one batch row's study: korva runs this
# with a file holding the study script and its words as a list, sets them
# up as the script's own command line and runs the script.
#
# The words come through a file rather than the command line so that no
# field of a manifest is ever read as an option or a redirection.

apply {{path} {
    set chan [open $path r]
    fconfigure $chan -encoding utf-8
    set words [read $chan]
    close $chan
    set ::argv [lassign $words ::argv0]
    set ::argc [llength $::argv]
}} [lindex $argv 0]
source $argv0
