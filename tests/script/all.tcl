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
set ::korvaCleanups 0
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    incr ::korvaFailed $numTests(Failed)
    incr ::korvaCleanups
}
# Every file ends with cleanupTests, and runAllTests adds one of its own: a
# file that stops on an error before its end falls short of the count.
set files [llength [::tcltest::GetMatchingFiles]]
runAllTests
file delete -force $tmpDir
exit [expr {$::korvaFailed > 0 || [llength $::tcltest::failFiles] > 0 ||
            $::korvaCleanups < $files + 1}]
