# all.tcl -- runs every *.test file beside it in this shell, and exits with
# status 1 when any test failed, so ctest sees the outcome.
package require tcltest 2.5
namespace import ::tcltest::*

configure -testdir [file dirname [file normalize [info script]]] -singleproc 1 {*}$argv

set ::korvaFailed 0
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    incr ::korvaFailed $numTests(Failed)
}
runAllTests
exit [expr {$::korvaFailed > 0 || [llength $::tcltest::failFiles] > 0}]
