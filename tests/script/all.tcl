# all.tcl -- runs every *.test file beside it in this shell, and exits with
# status 1 when any test failed, so ctest sees the outcome.
package require tcltest 2.5
namespace import ::tcltest::*

# Temporary files go to a directory of this run's own, not the work tree.
set tmpRoot [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}]
set tmpDir [file join $tmpRoot korva-tests-[pid]]
file mkdir $tmpDir
configure -testdir [file dirname [file normalize [info script]]] -singleproc 1 \
    -tmpdir $tmpDir {*}$argv

set ::korvaFailed 0
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    incr ::korvaFailed $numTests(Failed)
}
runAllTests
file delete -force $tmpDir
exit [expr {$::korvaFailed > 0 || [llength $::tcltest::failFiles] > 0}]
