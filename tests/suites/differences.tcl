# Where korva is known to differ from tclsh8.6 and wish8.6 in their own test
# suites: suite, file, test, reason. run.tcl reads it as a list of four words
# each; a test of "*" would cover a whole file.

tcl main.test Tcl_Main-1.2 {
    korva checks the options of a start without a script: "korva -script" is
    an unknown option, not an argument in argv as with tclsh}
tcl main.test Tcl_Main-1.9 {
    the same for "-enc utf-8 script": -enc is no option of korva's}
tcl main.test Tcl_Main-3.1 {
    a script runs under the toolkit's main loop, which prints an error that
    ends the script after "Error in startup script: ", as wish does}
tcl main.test Tcl_Main-3.2 {the "Error in startup script: " prefix, as above}
tcl main.test Tcl_Main-3.4 {the "Error in startup script: " prefix, as above}
tcl basic.test basic-46.2 {the "Error in startup script: " prefix, as above}
tcl basic.test basic-46.3 {the "Error in startup script: " prefix, as above}
tcl basic.test basic-46.4 {the "Error in startup script: " prefix, as above}
tcl basic.test basic-46.5 {the "Error in startup script: " prefix, as above}
