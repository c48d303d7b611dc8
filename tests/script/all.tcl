# all.tcl -- runs every *.test file beside it in this shell, and exits with
# status 1 when any test failed, so ctest sees the outcome.
#
# Every error ends up on stderr with status 2: on Windows an error that
# escapes the start-up script would open a message box, and wait for an
# answer that a test run never gives.
if {[catch {
    package require tcltest 2.5
    namespace import ::tcltest::*

    # Temporary files go to a directory of this run's own, not the work tree.
    set tmpRoot /tmp
    foreach name {TMPDIR TEMP} {
        if {[info exists env($name)]} {
            set tmpRoot $env($name)
            break
        }
    }
    set tmpDir [file join $tmpRoot korva-tests-[pid]]
    file mkdir $tmpDir
    configure -testdir [file dirname [file normalize [info script]]] -singleproc 1 \
        -tmpdir $tmpDir {*}$argv
    # With the toolkit loaded, tcltest would end the process itself after
    # the last file, with status 0 whatever failed; the status comes from here.
    testConstraint interactive 1

    set ::korvaFailed 0
    set ::korvaCleanups 0
    proc ::tcltest::cleanupTestsHook {} {
        variable numTests
        incr ::korvaFailed $numTests(Failed)
        incr ::korvaCleanups
    }
    # Every file ends with cleanupTests, and runAllTests adds one of its own: a
    # file that stops before its end, on an error or otherwise, falls short of the count.
    set files [llength [::tcltest::GetMatchingFiles]]
    runAllTests
    file delete -force $tmpDir
} message options]} {
    puts stderr [dict get $options -errorinfo]
    exit 2
}
exit [expr {$::korvaFailed > 0 || [llength $::tcltest::failFiles] > 0 ||
            $::korvaCleanups < $files + 1}]
