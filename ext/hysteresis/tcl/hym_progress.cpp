// hym_progress.cpp -- the one progress reporter: where it shows, when, its
// texts and window, and Ctrl+C while a step runs.
#include "hym_progress.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kc_platform.h"

namespace {

// Shows how far a long step has come, as a rewritten terminal line or a small window, and lets
// Ctrl+C stop it gently. Step and Show record the newest state and pass it to Display only when
// Due allows; Done writes the last state and closes the display, while Abandon just ends it.
// Settings are kept per interpreter, but the Ctrl+C state is shared by the whole process, so only
// the reporter that began the watch ends it.
const char kSettingsKey[] = "hym_progress settings";
const char kTerminalType[] = "tty";
const char kToolkitCommand[] = "::tk";
const char kRootExists[] = "winfo exists .";
const char kEraseToEnd[] = "\033[K";
// Lambdas of title, text and fraction (empty: not counted).
const char kWindowShow[] =
    "{title text fraction} {\n"
    "    set w .hymProgress\n"
    "    if {![winfo exists $w]} {\n"
    "        toplevel $w\n"
    "        wm title $w \"$title - progress\"\n"
    "        ttk::label $w.text -width 60\n"
    "        pack $w.text -side top -fill x -padx 12 -pady 6\n"
    "        if {$fraction ne {}} {\n"
    "            ttk::progressbar $w.bar -length 360 -maximum 1.0\n"
    "            pack $w.bar -side top -fill x -padx 12 -pady 6\n"
    "        }\n"
    "    }\n"
    "    $w.text configure -text $text\n"
    "    if {$fraction ne {} && [winfo exists $w.bar]} {\n"
    "        $w.bar configure -value $fraction\n"
    "    }\n"
    "    update\n"
    "}";
const char kWindowClose[] = "{args} {destroy .hymProgress}";

// Tcl calls this when the interpreter goes away, which ends the life of its settings.
void DeleteSettings(ClientData data, Tcl_Interp*)
{
    delete static_cast<hym_ProgressSettings*>(data);
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void WriteStderr(const std::string& text)
{
    Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR);
    if (err != nullptr) {
        Tcl_WriteChars(err, text.data(), static_cast<int>(text.size()));
        // A progress line ends without a newline, so it might otherwise stay in the channel's
        // buffer.
        Tcl_Flush(err);
    }
}

// Ctrl+C while a step runs only marks it, so that the step can stop at a
// point where it keeps what it has; a second Ctrl+C ends the program at
// once, as the user then expects.
volatile std::sig_atomic_t interruptPending = 0;
const int kInterruptSignal = SIGINT;
// What the script had set before the step, put back after it.
kcp_SavedSignal* interruptBefore = nullptr;

void OnInterrupt(int)
{
    interruptPending = 1;
    Kcp_CatchSignal(kInterruptSignal, SIG_DFL);
}

}  // namespace

void Hym_InterruptWatch()
{
    interruptPending = 0;
    // Saved just once: a second call during a watch would save OnInterrupt itself as the script's
    // handler. Such a call still clears the pending mark and arms the handler again.
    if (interruptBefore == nullptr) {
        interruptBefore = Kcp_SaveSignal(kInterruptSignal);
    }
    // A process started with the signal ignored keeps ignoring it.
    if (!Kcp_SavedSignalIgnored(interruptBefore)) {
        Kcp_CatchSignal(kInterruptSignal, OnInterrupt);
    }
}

void Hym_InterruptRelease()
{
    // The pending mark is left as it is, so it can still be asked for until the next watch begins.
    Kcp_RestoreSignal(interruptBefore);
    interruptBefore = nullptr;
}

bool Hym_InterruptPending()
{
    return interruptPending != 0;
}

bool Hym_InterruptWatching()
{
    return interruptBefore != nullptr;
}

hym_ProgressSettings& Hym_ProgressSettingsOf(Tcl_Interp* interp)
{
    auto* settings =
        static_cast<hym_ProgressSettings*>(Tcl_GetAssocData(interp, kSettingsKey, nullptr));
    if (settings == nullptr) {
        // Made on first use; the reference stays good until the interpreter is deleted.
        settings = new hym_ProgressSettings;
        Tcl_SetAssocData(interp, kSettingsKey, DeleteSettings, settings);
    }
    return *settings;
}

std::string Hym_ProgressDuration(double seconds)
{
    // Rounds up, so 0.2 gives "1 s" and 59.5 gives "1 min 00 s". Zero, negative numbers and NaN
    // give "0 s".
    const long s = seconds > 0 ? static_cast<long>(std::ceil(seconds)) : 0;
    char text[64];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%ld s", s);
    } else {
        std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    }
    return text;
}

hym_Progress::hym_Progress(Tcl_Interp* interp_, std::string label_, long total_,
                           std::string unit_, bool interruptible_)
    : interp(interp_), label(std::move(label_)), unit(std::move(unit_)), counted(true),
      total(total_), interruptible(interruptible_), start(std::chrono::steady_clock::now())
{
    // Inside a step that already watches (a script's own loop), a Ctrl+C
    // that came before must still count.
    if (interruptible && !Hym_InterruptWatching()) {
        Hym_InterruptWatch();
        // Marks this object as the one that must release the watch; a nested reporter leaves the
        // outer one's in place.
        watching = true;
    }
}

hym_Progress::hym_Progress(Tcl_Interp* interp_, std::string label_)
    : interp(interp_), label(std::move(label_)), start(std::chrono::steady_clock::now())
{
}

// Also closes the display when an exception leaves the step; after Done or Abandon it does
// nothing.
hym_Progress::~hym_Progress()
{
    Done();
}

bool hym_Progress::Step(long done_, long total_)
{
    // Stored even when no update is due, because Done prints the last count. A negative total_
    // keeps the earlier total.
    done = done_;
    if (total_ >= 0) {
        total = total_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (Due(now)) {
        Display(CountedText(now), now);
    }
    // False asks the caller to stop after a Ctrl+C, and only an interruptible reporter gives it.
    return !(interruptible && Hym_InterruptPending());
}

void hym_Progress::Show(const std::string& text_)
{
    text = text_;
    pending = true;
    const auto now = std::chrono::steady_clock::now();
    if (Due(now)) {
        Display(text, now);
    }
}

void hym_Progress::Done()
{
    if (ended) {
        return;
    }
    ended = true;
    // A step that ended before its first display has nothing to finish or close.
    if (shown && where == hym_ProgressWhere::terminal) {
        // The last count may have come between two updates.
        if (counted) {
            WriteStderr("\r" + CountedText(std::chrono::steady_clock::now()) + kEraseToEnd);
        } else if (pending) {
            WriteStderr("\r" + text + kEraseToEnd);
        }
        WriteStderr("\n");
    } else if (shown && where == hym_ProgressWhere::window) {
        Window(kWindowClose, "");
    }
    EndInterruption();
}

void hym_Progress::Abandon()
{
    // With ended set, Due refuses further updates and the destructor writes no closing line.
    ended = true;
    EndInterruption();
}

void hym_Progress::EndInterruption()
{
    if (watching) {
        Hym_InterruptRelease();
        watching = false;
    }
}

bool hym_Progress::Due(std::chrono::steady_clock::time_point now) const
{
    const hym_ProgressSettings& s = Hym_ProgressSettingsOf(interp);
    // With a delay of 2 s and an interval of 0.5 s, nothing shows before 2 s, and later updates
    // are at least 0.5 s apart.
    return !ended && Seconds(now - start) >= s.delay &&
           (!shown || Seconds(now - last) >= s.interval);
}

std::string hym_Progress::CountedText(std::chrono::steady_clock::time_point now) const
{
    const double elapsed = Seconds(now - start);
    // For 200 of 1000 after 4 s the rate is 50, so 800 / 50 gives "16 s left". The tests avoid
    // dividing by zero, and a rate of 0 shows 0 s.
    const double rate = elapsed > 0 ? done / elapsed : 0;
    const double left = rate > 0 ? (total - done) / rate : 0;
    const std::string duration = Hym_ProgressDuration(left);
    // The 96 extra bytes cover the fixed text, two longs of up to 20 characters each, the rate and
    // the terminator.
    std::string line(label.size() + 2 * unit.size() + duration.size() + 96, '\0');
    const int n = std::snprintf(&line[0], line.size(), "%s: %ld/%ld %s, %.3g %s/s, %s left",
                                label.c_str(), done, total, unit.c_str(), rate, unit.c_str(),
                                duration.c_str());
    line.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return line;
}

void hym_Progress::Display(const std::string& line, std::chrono::steady_clock::time_point now)
{
    last = now;
    if (!shown) {
        where = Where();
        shown = true;
    }
    text = line;
    pending = false;
    if (where == hym_ProgressWhere::terminal) {
        // The erase sequence removes what a longer earlier line would leave behind.
        WriteStderr("\r" + line + kEraseToEnd);
    } else if (where == hym_ProgressWhere::window) {
        Window(kWindowShow, line);
    }
}

hym_ProgressWhere hym_Progress::Where()
{
    const hym_ProgressWhere chosen = Hym_ProgressSettingsOf(interp).where;
    if (chosen != hym_ProgressWhere::automatic) {
        return chosen;
    }
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, kToolkitCommand, &info) != 0) {
        // The probe must not disturb the result or error state of the running command. It is
        // needed because the toolkit can be loaded while its main window is already gone.
        Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
        const bool root = Tcl_EvalEx(interp, kRootExists, -1, TCL_EVAL_GLOBAL) == TCL_OK &&
                          std::strcmp(Tcl_GetStringResult(interp), "1") == 0;
        Tcl_RestoreInterpState(interp, saved);
        if (root) {
            return hym_ProgressWhere::window;
        }
    }
    Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR);
    if (err != nullptr && std::strcmp(Tcl_ChannelName(Tcl_GetChannelType(err)), kTerminalType) == 0) {
        return hym_ProgressWhere::terminal;
    }
    return hym_ProgressWhere::none;
}

// Runs a window lambda; the interpreter's result and error state are kept,
// and a failure (the toolkit gone) only leaves the window unshown.
void hym_Progress::Window(const char* body, const std::string& line)
{
    char fraction[32] = "";
    if (counted) {
        // Clamped to the bar's range: 3 of 4 gives 0.75, 5 of 4 gives 1, and a total of 0 counts
        // as full. An uncounted reporter passes an empty string and gets no bar.
        std::snprintf(fraction, sizeof fraction, "%.6g",
                      total > 0 ? std::min(1.0, std::max(0.0, double(done) / total)) : 1.0);
    }
    // Passed as separate words, so a label or line with spaces or brackets needs no quoting. The
    // closing lambda takes args and so accepts the same words.
    Tcl_Obj* words[5] = {Tcl_NewStringObj("apply", -1), Tcl_NewStringObj(body, -1),
                         Tcl_NewStringObj(label.data(), static_cast<int>(label.size())),
                         Tcl_NewStringObj(line.data(), static_cast<int>(line.size())),
                         Tcl_NewStringObj(fraction, -1)};
    for (Tcl_Obj* w : words) {
        Tcl_IncrRefCount(w);
    }
    // The lambda's update runs waiting events, and one of them may delete the interpreter; this
    // keeps its memory until Tcl_Release.
    Tcl_Preserve(interp);
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_EvalObjv(interp, 5, words, TCL_EVAL_GLOBAL);
    Tcl_RestoreInterpState(interp, saved);
    Tcl_Release(interp);
    for (Tcl_Obj* w : words) {
        Tcl_DecrRefCount(w);
    }
}
