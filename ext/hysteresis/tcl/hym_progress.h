// hym_progress.h -- how far a long step is (a fit, a study, reading or
// writing a file, a FORC diagram), shown where the user looks: in a window
// when the toolkit is loaded, else as a line on stderr when that is a
// terminal, else nowhere; and Ctrl+C as a request to stop that the step
// sees between two of its parts. The fit, the studies' commands and, through
// hym_progress, the studies' scripts all report through it.
#ifndef HYM_PROGRESS_H
#define HYM_PROGRESS_H

#include <tcl.h>

#include <chrono>
#include <string>

enum class hym_ProgressWhere { automatic, terminal, window, none };

// An interpreter's settings for all its reporters (hym_progress Configure).
struct hym_ProgressSettings {
    double delay = 1.0;     // seconds a step runs before anything is shown
    double interval = 0.2;  // seconds between two updates
    hym_ProgressWhere where = hym_ProgressWhere::automatic;
};

hym_ProgressSettings& Hym_ProgressSettingsOf(Tcl_Interp* interp);

class hym_Progress {
public:
    // A step of total parts that unit names ("curves"), shown as
    // "label: done/total unit, rate unit/s, time left". With interruptible,
    // Ctrl+C only marks a request to stop, which Step gives, until Done.
    hym_Progress(Tcl_Interp* interp, std::string label, long total, std::string unit,
                 bool interruptible = false);
    // A step whose length is not known: Show's text as it is (the fit's
    // iterations); label titles the window.
    hym_Progress(Tcl_Interp* interp, std::string label);
    ~hym_Progress();

    hym_Progress(const hym_Progress&) = delete;
    hym_Progress& operator=(const hym_Progress&) = delete;

    // done parts of total (total unchanged when negative); false once
    // Ctrl+C has asked to stop.
    bool Step(long done, long total = -1);
    void Show(const std::string& text);
    // Ends the display: the last count on the terminal line, then a line
    // end; the window closed. Leaves Ctrl+C as it was before.
    void Done();
    // Done without a word, for an interpreter being deleted.
    void Abandon();

private:
    bool Due(std::chrono::steady_clock::time_point now) const;
    std::string CountedText(std::chrono::steady_clock::time_point now) const;
    void Display(const std::string& text, std::chrono::steady_clock::time_point now);
    hym_ProgressWhere Where();
    void Window(const char* body, const std::string& text);
    void EndInterruption();

    Tcl_Interp* interp;
    std::string label;
    std::string unit;
    bool counted = false;  // false: Show's texts
    long total = 0;
    long done = 0;
    std::string text;  // the last text shown, or given to Show
    bool pending = false;  // text not yet on the terminal
    bool shown = false;
    bool ended = false;
    bool watching = false;  // this reporter set Ctrl+C to be only marked
    bool interruptible = false;
    hym_ProgressWhere where = hym_ProgressWhere::automatic;  // decided when first shown
    std::chrono::steady_clock::time_point start, last;
};

// "N s" below a minute, else "N min SS s": the seconds rounded up.
std::string Hym_ProgressDuration(double seconds);

// Ctrl+C only marks a request to stop from Watch until Release (a second
// one ends the program at once); Pending tells whether one came since
// Watch. A script that ignores Ctrl+C is never interrupted.
void Hym_InterruptWatch();
void Hym_InterruptRelease();
bool Hym_InterruptPending();
bool Hym_InterruptWatching();

#endif
