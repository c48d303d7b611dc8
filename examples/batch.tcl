# batch.tcl -- one study script run over the rows of a manifest, by hand or
# by a batch engine (Slurm job arrays, GNU parallel).
#
#   korva examples/batch.tcl run ?-out DIR? ?-chunk N? MANIFEST ROWS SCRIPT ?arg ...?
#   korva examples/batch.tcl pending ?-chunk N? ?-array|-numbers? MANIFEST OUT
#   korva examples/batch.tcl merge MANIFEST OUT ?TABLE?
#   korva examples/batch.tcl count ?-chunk N? MANIFEST
#
# The manifest is a TSV file (CSV for a name ending in .csv) with a header
# line: an id column naming each row's output directory, the other columns
# options of the study. "run" runs the rows ROWS (a number from 1, a range
# a-b, a list of both joined by commas, or "-" for the engine's task index:
# SLURM_ARRAY_TASK_ID, PARALLEL_SEQ or TASK_INDEX) as
#   korva SCRIPT ?arg ...? -column value ... -out STAGING
# and renames the staging directory to DIR/<id> (default out/<id>) when the
# script exits with 0, or to DIR/<id>.failed with its log when not; rows
# already done are skipped. With -chunk N a task is N rows. "pending" gives
# the rows (tasks) not done as a Slurm array list and as numbers, "merge"
# one table of all rows (default OUT/merged.tsv, "-" for standard output),
# "count" the number of rows (tasks). The exit status is 0 when everything
# asked for was done, 1 otherwise.

package require hymstudy

if {[catch {hymstudy::batch {*}$argv} status]} {
    puts stderr "batch.tcl: $status"
    exit 1
}
exit $status
