// kc_errorbox_x11.cpp -- the error box drawn with plain Xlib.
//
// A panic may come before the toolkit has started, in the middle of its
// start, or from inside it, so the box uses neither the toolkit nor the
// interpreter: a connection of its own, core fonts and a hand-drawn button.
// Texts of any length fit: long lines wrap at blanks, and more lines than
// the screen holds scroll. Besides what Xlib allocates itself, and the
// loader when it maps Xlib on first use, nothing here touches the heap.
#include "kc_errorbox_x11.h"

#include "kc_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csetjmp>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace {

// Xlib, opened on first use: a run that never shows a box nor asks for a
// display starts without it and the libraries below it.
#define KC_XLIB_FUNCTIONS(F) \
    F(XAllocColor) F(XBell) F(XChangeProperty) F(XCheckTypedWindowEvent) \
    F(XCloseDisplay) F(XCopyArea) F(XCreateGC) F(XCreatePixmap) \
    F(XCreateSimpleWindow) F(XDestroyWindow) F(XDrawLine) F(XDrawRectangle) \
    F(XDrawString) F(XFillArc) F(XFillRectangle) F(XFlush) \
    F(XFreeFont) F(XFreeGC) F(XFreePixmap) F(XInternAtom) \
    F(XLoadQueryFont) F(XLookupKeysym) F(XMapRaised) F(XMoveWindow) \
    F(XNextEvent) F(XOpenDisplay) F(XRaiseWindow) F(XSelectInput) \
    F(XSendEvent) F(XSetClassHint) F(XSetErrorHandler) F(XSetFont) \
    F(XSetForeground) F(XSetIOErrorHandler) F(XSetIconName) F(XSetInputFocus) \
    F(XSetLineAttributes) F(XSetWMHints) F(XSetWMNormalHints) F(XSetWMProtocols) \
    F(XStoreName) F(XTextWidth) F(XTextWidth16) F(XDrawString16)

struct Xlib {
#define KC_XLIB_POINTER(name) decltype(&::name) name = nullptr;
    KC_XLIB_FUNCTIONS(KC_XLIB_POINTER)
#undef KC_XLIB_POINTER
};

Xlib xlib;
bool xlibOpened = false;

// Without $DISPLAY no connection could open, so there is no call to load
// the library for.
bool OpenXlib()
{
    if (xlibOpened) {
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    void* library = Kcp_OpenSystemLibrary(KORVA_XLIB_LIBRARY, false, nullptr, 0);
    if (library == nullptr) {
        return false;
    }
    Xlib found;
#define KC_XLIB_FIND(name)                                                          \
    found.name = reinterpret_cast<decltype(found.name)>(Kcp_LibrarySymbol(library, #name)); \
    if (found.name == nullptr) {                                                    \
        return false;                                                               \
    }
    KC_XLIB_FUNCTIONS(KC_XLIB_FIND)
#undef KC_XLIB_FIND
    xlib = found;
    xlibOpened = true;
    return true;
}


const char* const kTextFonts[] = {
    "-misc-fixed-medium-r-normal--14-*-*-*-c-*-iso10646-1",
    "-misc-fixed-medium-r-normal--13-*-*-*-c-*-iso10646-1",
    "-*-fixed-medium-r-*--13-*-*-*-*-*-iso10646-1",
    "fixed",
};
const char* const kButtonFonts[] = {
    "-misc-fixed-bold-r-normal--14-*-*-*-c-*-iso10646-1",
    "-misc-fixed-bold-r-normal--13-*-*-*-c-*-iso10646-1",
};
const char kButtonLabel[] = "OK";
const char kResourceName[] = "korva";
const char kResourceClass[] = "Korva";
// The window holds only pixels; tools and tests read its text from here.
const char kTextProperty[] = "_KORVA_ERROR_TEXT";
const std::size_t kTextPropertyLimit = 65536;

const int kMargin = 16;
const int kIconSize = 36;
const int kIconGap = 14;
const int kButtonWidth = 88;
const int kButtonHeight = 28;
const int kButtonGap = 14;
const int kScrollWidth = 12;
const int kScrollGap = 8;
const int kMinThumb = 16;
const int kLineSpacing = 1;
const int kTabColumns = 8;
const int kWheelLines = 3;
const int kMinColumns = 32;
const int kMaxColumns = 110;
const int kChunk = 128;

const std::size_t kNone = static_cast<std::size_t>(-1);

// ---- the connection and its error handlers ---------------------------------

// The box's own connection while it is open. Xlib's handlers are process
// wide: errors on the toolkit's connection still go to the toolkit's handler.
Display* boxDisplay = nullptr;
// The bell's connection, kept for the box that follows it: closing it could
// make a server with no other client reset, refusing the box's connection.
Display* spareDisplay = nullptr;
int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;
int (*previousIoHandler)(Display*) = nullptr;
std::jmp_buf ioEscape;

// A request the server refuses (a focus the window manager holds, a text too
// big for one property) changes nothing the user needs.
int IgnoreBoxErrors(Display* display, XErrorEvent* event)
{
    if (display == boxDisplay || previousErrorHandler == nullptr) {
        return 0;
    }
    return previousErrorHandler(display, event);
}

// Xlib's own handler would end the process with exit(), running the exit
// handlers a panic must skip; a lost server only ends the box.
int EscapeLostServer(Display* display)
{
    if (display == boxDisplay) {
        std::longjmp(ioEscape, 1);
    }
    return previousIoHandler != nullptr ? previousIoHandler(display) : 0;
}

enum class Outcome { kNoDisplay, kDone, kLost };

// Runs body on a connection of the box's own, the spare one when there is
// one, and keeps that connection as the spare when keep is set. kNoDisplay
// when none opens or a box is already open (a panic raised while one is
// shown); kLost when the server went away meanwhile.
Outcome OnOwnDisplay(void (*body)(Display*, void*), void* data, bool keep)
{
    if (boxDisplay != nullptr || !OpenXlib()) {
        return Outcome::kNoDisplay;
    }
    Display* display = spareDisplay != nullptr ? spareDisplay : xlib.XOpenDisplay(nullptr);
    spareDisplay = nullptr;
    if (display == nullptr) {
        return Outcome::kNoDisplay;
    }
    boxDisplay = display;
    previousErrorHandler = xlib.XSetErrorHandler(IgnoreBoxErrors);
    previousIoHandler = xlib.XSetIOErrorHandler(EscapeLostServer);
    Outcome outcome = Outcome::kLost;
    if (setjmp(ioEscape) == 0) {
        body(display, data);
        if (keep) {
            spareDisplay = display;
        } else {
            xlib.XCloseDisplay(display);
        }
        outcome = Outcome::kDone;
    }
    // After a lost server the connection is left as it is: closing it would
    // only write to the dead socket again.
    xlib.XSetIOErrorHandler(previousIoHandler);
    xlib.XSetErrorHandler(previousErrorHandler);
    boxDisplay = nullptr;
    return outcome;
}

// ---- text --------------------------------------------------------------------

// The code point at s (left bytes) and its length in bytes. Bytes that are
// not UTF-8 stand for themselves, as Latin-1, so text in another encoding
// still shows.
unsigned Decode(const unsigned char* s, std::size_t left, std::size_t* size)
{
    unsigned lead = s[0];
    int extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                : lead >= 0xE0 && lead <= 0xEF ? 2
                : lead >= 0xF0 && lead <= 0xF4 ? 3
                                               : 0;
    if (lead < 0x80 || extra == 0 || static_cast<std::size_t>(extra) >= left) {
        *size = 1;
        return lead;
    }
    unsigned cp = lead & (0x3Fu >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *size = 1;
            return lead;
        }
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    static const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *size = 1;
        return lead;
    }
    *size = static_cast<std::size_t>(extra) + 1;
    return cp;
}

XChar2b Glyph(const XFontStruct* font, unsigned cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
        cp = '?';
    }
    unsigned high = cp >> 8;
    unsigned low = cp & 0xFF;
    if (cp > 0xFFFF || high < font->min_byte1 || high > font->max_byte1 ||
        low < font->min_char_or_byte2 || low > font->max_char_or_byte2) {
        high = 0;
        low = '?';
    }
    XChar2b glyph;
    glyph.byte1 = static_cast<unsigned char>(high);
    glyph.byte2 = static_cast<unsigned char>(low);
    return glyph;
}

int GlyphWidth(XFontStruct* font, unsigned cp)
{
    XChar2b glyph = Glyph(font, cp);
    return xlib.XTextWidth16(font, &glyph, 1);
}

// ---- the box -------------------------------------------------------------------

struct Palette {
    unsigned long background;
    unsigned long text;
    unsigned long button;
    unsigned long buttonPressed;
    unsigned long border;
    unsigned long focus;
    unsigned long icon;
    unsigned long iconMark;
    unsigned long track;
    unsigned long thumb;
};

struct Rect {
    int x, y, width, height;
    bool Contains(int px, int py) const
    {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

struct Box {
    Display* display;
    Window window;
    Pixmap buffer;
    GC gc;
    XFontStruct* font;
    XFontStruct* buttonFont;
    Palette colours;
    Atom protocols;
    Atom deleteWindow;

    const unsigned char* text;
    std::size_t length;

    int width, height;
    int wrapWidth;
    int tabWidth;
    int lineHeight;
    Rect textArea;
    Rect button;
    Rect track;
    int lines;
    int visible;
    int top;

    bool pressed;
    bool dragging;
    int dragOffset;
    bool done;
    bool destroyed;
};

// The visual line that starts at start: *end is where its drawn part ends
// and *pixels its width; returns where the next line starts. A line ends at
// a newline, or before the character that would pass the wrap width, at the
// last blank when there is one.
std::size_t NextLine(const Box& box, std::size_t start, std::size_t* end, int* pixels)
{
    std::size_t pos = start;
    std::size_t lastBlank = kNone;
    int widthAtBlank = 0;
    int x = 0;
    while (pos < box.length) {
        if (box.text[pos] == '\n') {
            *end = pos;
            *pixels = x;
            return pos + 1;
        }
        std::size_t size = 1;
        unsigned cp = Decode(box.text + pos, box.length - pos, &size);
        if (cp == '\r') {
            pos += size;
            continue;
        }
        int advance = cp == '\t' ? box.tabWidth - x % box.tabWidth : GlyphWidth(box.font, cp);
        if (x + advance > box.wrapWidth && pos > start) {
            if (lastBlank != kNone) {
                *end = lastBlank;
                *pixels = widthAtBlank;
                return lastBlank + 1;
            }
            *end = pos;
            *pixels = x;
            return pos;
        }
        if (cp == ' ' || cp == '\t') {
            lastBlank = pos;
            widthAtBlank = x;
        }
        x += advance;
        pos += size;
    }
    *end = pos;
    *pixels = x;
    return pos;
}

// Number of visual lines; *widest gets the widest one's width. A final
// newline ends the last line rather than starting an empty one.
int CountLines(const Box& box, int* widest)
{
    int count = 0;
    *widest = 0;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = 0;
        int pixels = 0;
        std::size_t next = NextLine(box, pos, &end, &pixels);
        ++count;
        if (pixels > *widest) {
            *widest = pixels;
        }
        if (next >= box.length) {
            return count;
        }
        pos = next;
    }
}

void DrawLine(const Box& box, int left, int baseline, std::size_t start, std::size_t end)
{
    XChar2b chunk[kChunk];
    int count = 0;
    int x = 0;
    int chunkX = 0;
    auto flush = [&]() {
        if (count > 0) {
            xlib.XDrawString16(box.display, box.buffer, box.gc, left + chunkX, baseline, chunk, count);
        }
        count = 0;
        chunkX = x;
    };
    std::size_t pos = start;
    while (pos < end) {
        std::size_t size = 1;
        unsigned cp = Decode(box.text + pos, box.length - pos, &size);
        pos += size;
        if (cp == '\r') {
            continue;
        }
        if (cp == '\t') {
            flush();
            x += box.tabWidth - x % box.tabWidth;
            chunkX = x;
            continue;
        }
        chunk[count++] = Glyph(box.font, cp);
        x += xlib.XTextWidth16(box.font, &chunk[count - 1], 1);
        if (count == kChunk) {
            flush();
        }
    }
    flush();
}

Rect Thumb(const Box& box)
{
    int range = box.lines - box.visible;
    int height = box.track.height * box.visible / box.lines;
    if (height < kMinThumb) {
        height = kMinThumb;
    }
    // In 64 bits: a text of millions of lines times the track's pixels
    // overflows int.
    int y = box.track.y +
            (range > 0 ? static_cast<int>(static_cast<long long>(box.track.height - height) *
                                          box.top / range)
                       : 0);
    return Rect{box.track.x, y, box.track.width, height};
}

void ScrollTo(Box& box, int top)
{
    int last = box.lines - box.visible;
    box.top = top < 0 ? 0 : top > last ? last : top;
}

void FillRect(const Box& box, unsigned long colour, const Rect& r)
{
    xlib.XSetForeground(box.display, box.gc, colour);
    xlib.XFillRectangle(box.display, box.buffer, box.gc, r.x, r.y,
                   static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
}

void OutlineRect(const Box& box, unsigned long colour, const Rect& r)
{
    xlib.XSetForeground(box.display, box.gc, colour);
    xlib.XDrawRectangle(box.display, box.buffer, box.gc, r.x, r.y,
                   static_cast<unsigned>(r.width - 1), static_cast<unsigned>(r.height - 1));
}

// The error sign: a red disc with a white cross.
void DrawIcon(const Box& box)
{
    xlib.XSetForeground(box.display, box.gc, box.colours.icon);
    xlib.XFillArc(box.display, box.buffer, box.gc, kMargin, kMargin, kIconSize, kIconSize, 0,
             360 * 64);
    xlib.XSetForeground(box.display, box.gc, box.colours.iconMark);
    xlib.XSetLineAttributes(box.display, box.gc, 4, LineSolid, CapRound, JoinRound);
    const int inset = 11;
    int a = kMargin + inset;
    int b = kMargin + kIconSize - inset;
    xlib.XDrawLine(box.display, box.buffer, box.gc, a, a, b, b);
    xlib.XDrawLine(box.display, box.buffer, box.gc, a, b, b, a);
    xlib.XSetLineAttributes(box.display, box.gc, 1, LineSolid, CapButt, JoinMiter);
}

void DrawButton(const Box& box)
{
    const Rect& r = box.button;
    FillRect(box, box.pressed ? box.colours.buttonPressed : box.colours.button, r);
    OutlineRect(box, box.colours.border, r);
    // It is the default button: Return presses it.
    OutlineRect(box, box.colours.focus, Rect{r.x + 2, r.y + 2, r.width - 4, r.height - 4});
    xlib.XSetFont(box.display, box.gc, box.buttonFont->fid);
    xlib.XSetForeground(box.display, box.gc, box.colours.text);
    int labelLength = static_cast<int>(sizeof kButtonLabel - 1);
    int labelWidth = xlib.XTextWidth(box.buttonFont, kButtonLabel, labelLength);
    int ascent = box.buttonFont->ascent;
    int descent = box.buttonFont->descent;
    int shift = box.pressed ? 1 : 0;
    xlib.XDrawString(box.display, box.buffer, box.gc, r.x + (r.width - labelWidth) / 2 + shift,
                r.y + (r.height + ascent - descent) / 2 + shift, kButtonLabel, labelLength);
    xlib.XSetFont(box.display, box.gc, box.font->fid);
}

void Paint(const Box& box)
{
    FillRect(box, box.colours.background, Rect{0, 0, box.width, box.height});
    DrawIcon(box);

    xlib.XSetForeground(box.display, box.gc, box.colours.text);
    std::size_t pos = 0;
    int last = box.top + box.visible;
    for (int line = 0; line < last; ++line) {
        std::size_t end = 0;
        int pixels = 0;
        std::size_t next = NextLine(box, pos, &end, &pixels);
        if (line >= box.top) {
            int baseline = box.textArea.y + (line - box.top) * box.lineHeight + box.font->ascent;
            DrawLine(box, box.textArea.x, baseline, pos, end);
        }
        if (next >= box.length) {
            break;
        }
        pos = next;
    }

    if (box.lines > box.visible) {
        FillRect(box, box.colours.track, box.track);
        FillRect(box, box.colours.thumb, Thumb(box));
    }
    DrawButton(box);
    xlib.XCopyArea(box.display, box.buffer, box.window, box.gc, 0, 0,
              static_cast<unsigned>(box.width), static_cast<unsigned>(box.height), 0, 0);
}

unsigned long Colour(Display* display, unsigned red, unsigned green, unsigned blue,
                     unsigned long fallback)
{
    XColor colour;
    std::memset(&colour, 0, sizeof colour);
    colour.red = static_cast<unsigned short>(red * 257);
    colour.green = static_cast<unsigned short>(green * 257);
    colour.blue = static_cast<unsigned short>(blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    Colormap map = DefaultColormap(display, DefaultScreen(display));
    return xlib.XAllocColor(display, map, &colour) != 0 ? colour.pixel : fallback;
}

XFontStruct* LoadFirstFont(Display* display, const char* const* names, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (XFontStruct* font = xlib.XLoadQueryFont(display, names[i])) {
            return font;
        }
    }
    return nullptr;
}

// Sizes the box to its text: as wide as the widest line up to about a
// hundred columns (less on a small screen), as tall as its lines up to two
// thirds of the screen, beyond which the text scrolls.
void Layout(Box& box)
{
    int screen = DefaultScreen(box.display);
    int screenWidth = DisplayWidth(box.display, screen);
    int screenHeight = DisplayHeight(box.display, screen);
    int column = GlyphWidth(box.font, '0');
    if (column <= 0) {
        column = 1;
    }
    box.tabWidth = kTabColumns * (GlyphWidth(box.font, ' ') > 0 ? GlyphWidth(box.font, ' ') : 1);
    box.lineHeight = box.font->ascent + box.font->descent + kLineSpacing;

    int chrome = 2 * kMargin + kIconSize + kIconGap + kScrollGap + kScrollWidth;
    int maxWidth = screenWidth - chrome - 2 * kMargin;
    if (maxWidth > kMaxColumns * column) {
        maxWidth = kMaxColumns * column;
    }
    if (maxWidth < 10 * column) {
        maxWidth = 10 * column;
    }
    box.wrapWidth = maxWidth;

    int widest = 0;
    box.lines = CountLines(box, &widest);
    int textWidth = widest < kMinColumns * column ? kMinColumns * column : widest;
    if (textWidth > maxWidth) {
        textWidth = maxWidth;
    }

    int spare = screenHeight * 2 / 3 - 2 * kMargin - kButtonGap - kButtonHeight;
    int maxLines = spare / box.lineHeight;
    if (maxLines < 3) {
        maxLines = 3;
    }
    box.visible = box.lines < maxLines ? box.lines : maxLines;
    box.top = 0;
    bool scrolls = box.lines > box.visible;

    int textHeight = box.visible * box.lineHeight;
    int contentHeight = textHeight > kIconSize ? textHeight : kIconSize;
    int textX = kMargin + kIconSize + kIconGap;
    // A short text stands level with the icon.
    int textY = kMargin + (contentHeight - textHeight) / 2;
    box.textArea = Rect{textX, textY, textWidth, textHeight};
    box.track = Rect{textX + textWidth + kScrollGap, textY, kScrollWidth, textHeight};

    box.width = textX + textWidth + (scrolls ? kScrollGap + kScrollWidth : 0) + kMargin;
    if (box.width < kButtonWidth + 2 * kMargin) {
        box.width = kButtonWidth + 2 * kMargin;
    }
    box.height = kMargin + contentHeight + kButtonGap + kButtonHeight + kMargin;
    box.button = Rect{(box.width - kButtonWidth) / 2, box.height - kMargin - kButtonHeight,
                      kButtonWidth, kButtonHeight};
}

void SetAtomProperty(Display* display, Window window, const char* property, const char* value)
{
    Atom atom = xlib.XInternAtom(display, value, False);
    xlib.XChangeProperty(display, window, xlib.XInternAtom(display, property, False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&atom), 1);
}

void SetUtf8Property(Display* display, Window window, const char* property,
                     const unsigned char* value, std::size_t length)
{
    xlib.XChangeProperty(display, window, xlib.XInternAtom(display, property, False),
                    xlib.XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, value,
                    static_cast<int>(length));
}

// What a window manager reads: the title, the class, the close protocol, a
// dialog kept above the program's other windows, a fixed size, and the
// process it belongs to.
void DescribeWindow(Box& box, const char* title)
{
    Display* display = box.display;
    Window window = box.window;
    xlib.XStoreName(display, window, title);
    xlib.XSetIconName(display, window, title);
    const unsigned char* utf8Title = reinterpret_cast<const unsigned char*>(title);
    SetUtf8Property(display, window, "_NET_WM_NAME", utf8Title, std::strlen(title));
    SetUtf8Property(display, window, "_NET_WM_ICON_NAME", utf8Title, std::strlen(title));

    XClassHint classHint;
    char name[sizeof kResourceName];
    char className[sizeof kResourceClass];
    std::memcpy(name, kResourceName, sizeof name);
    std::memcpy(className, kResourceClass, sizeof className);
    classHint.res_name = name;
    classHint.res_class = className;
    xlib.XSetClassHint(display, window, &classHint);

    box.protocols = xlib.XInternAtom(display, "WM_PROTOCOLS", False);
    box.deleteWindow = xlib.XInternAtom(display, "WM_DELETE_WINDOW", False);
    xlib.XSetWMProtocols(display, window, &box.deleteWindow, 1);

    SetAtomProperty(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    SetAtomProperty(display, window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");

    XSizeHints size;
    std::memset(&size, 0, sizeof size);
    size.flags = PPosition | PSize | PMinSize | PMaxSize;
    int screen = DefaultScreen(display);
    size.x = (DisplayWidth(display, screen) - box.width) / 2;
    size.y = (DisplayHeight(display, screen) - box.height) / 3;
    size.width = size.min_width = size.max_width = box.width;
    size.height = size.min_height = size.max_height = box.height;
    xlib.XSetWMNormalHints(display, window, &size);

    XWMHints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    xlib.XSetWMHints(display, window, &hints);

    long pid = static_cast<long>(getpid());
    xlib.XChangeProperty(display, window, xlib.XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256];
    if (gethostname(host, sizeof host) == 0) {
        host[sizeof host - 1] = '\0';
        xlib.XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
    }

    // Cut at a character boundary so the property stays valid UTF-8.
    std::size_t kept = box.length;
    if (kept > kTextPropertyLimit) {
        kept = kTextPropertyLimit;
        while (kept > 0 && (box.text[kept] & 0xC0) == 0x80) {
            --kept;
        }
    }
    SetUtf8Property(display, window, kTextProperty, box.text, kept);
}

// Asks for the keyboard, so Return and Escape reach the box, and for the
// front: directly without a window manager, through it with one.
void TakeFocus(const Box& box)
{
    xlib.XRaiseWindow(box.display, box.window);
    xlib.XSetInputFocus(box.display, box.window, RevertToPointerRoot, CurrentTime);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = box.window;
    event.xclient.message_type = xlib.XInternAtom(box.display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    xlib.XSendEvent(box.display, DefaultRootWindow(box.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void OnKey(Box& box, XKeyEvent* event)
{
    switch (xlib.XLookupKeysym(event, 0)) {
    case XK_Return:
    case XK_KP_Enter:
    case XK_Escape:
    case XK_space:
        box.done = true;
        break;
    case XK_Up:
        ScrollTo(box, box.top - 1);
        break;
    case XK_Down:
        ScrollTo(box, box.top + 1);
        break;
    case XK_Prior:
        ScrollTo(box, box.top - box.visible);
        break;
    case XK_Next:
        ScrollTo(box, box.top + box.visible);
        break;
    case XK_Home:
        ScrollTo(box, 0);
        break;
    case XK_End:
        ScrollTo(box, box.lines);
        break;
    default:
        return;
    }
    Paint(box);
}

void DragThumb(Box& box, int y)
{
    Rect thumb = Thumb(box);
    int travel = box.track.height - thumb.height;
    if (travel <= 0) {
        return;
    }
    int range = box.lines - box.visible;
    int offset = y - box.dragOffset - box.track.y;
    ScrollTo(box, static_cast<int>((static_cast<long long>(offset) * range + travel / 2) / travel));
}

void OnButtonPress(Box& box, XButtonEvent* event)
{
    bool scrolls = box.lines > box.visible;
    if (event->button == Button4 || event->button == Button5) {
        ScrollTo(box, box.top + (event->button == Button4 ? -kWheelLines : kWheelLines));
    } else if (event->button != Button1) {
        return;
    } else if (box.button.Contains(event->x, event->y)) {
        box.pressed = true;
    } else if (scrolls && box.track.Contains(event->x, event->y)) {
        Rect thumb = Thumb(box);
        if (thumb.Contains(event->x, event->y)) {
            box.dragging = true;
            box.dragOffset = event->y - thumb.y;
        } else {
            ScrollTo(box, box.top + (event->y < thumb.y ? -box.visible : box.visible));
        }
    }
    Paint(box);
}

void OnButtonRelease(Box& box, XButtonEvent* event)
{
    if (event->button != Button1) {
        return;
    }
    if (box.pressed && box.button.Contains(event->x, event->y)) {
        box.done = true;
    }
    box.pressed = false;
    box.dragging = false;
    Paint(box);
}

void RunBox(Box& box)
{
    bool focused = false;
    XEvent event;
    while (!box.done) {
        xlib.XNextEvent(box.display, &event);
        switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) {
                Paint(box);
            }
            break;
        case MapNotify:
            if (!focused) {
                TakeFocus(box);
                focused = true;
            }
            break;
        case KeyPress:
            OnKey(box, &event.xkey);
            break;
        case ButtonPress:
            OnButtonPress(box, &event.xbutton);
            break;
        case ButtonRelease:
            OnButtonRelease(box, &event.xbutton);
            break;
        case MotionNotify:
            if (box.dragging) {
                // Only the latest position matters.
                while (xlib.XCheckTypedWindowEvent(box.display, box.window, MotionNotify, &event)) {
                }
                DragThumb(box, event.xmotion.y);
                Paint(box);
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == box.protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == box.deleteWindow) {
                box.done = true;
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == box.window) {
                box.destroyed = true;
                box.done = true;
            }
            break;
        default:
            break;
        }
    }
}

struct BoxRequest {
    const char* title;
    const char* text;
    bool shown;
};

void ShowBox(Display* display, void* data)
{
    BoxRequest* request = static_cast<BoxRequest*>(data);
    Box box;
    std::memset(&box, 0, sizeof box);
    box.display = display;
    box.text = reinterpret_cast<const unsigned char*>(request->text);
    box.length = std::strlen(request->text);
    box.font = LoadFirstFont(display, kTextFonts, sizeof kTextFonts / sizeof kTextFonts[0]);
    if (box.font == nullptr) {
        return;
    }
    box.buttonFont =
        LoadFirstFont(display, kButtonFonts, sizeof kButtonFonts / sizeof kButtonFonts[0]);
    if (box.buttonFont == nullptr) {
        box.buttonFont = box.font;
    }

    int screen = DefaultScreen(display);
    unsigned long black = BlackPixel(display, screen);
    unsigned long white = WhitePixel(display, screen);
    box.colours = Palette{Colour(display, 0xEF, 0xEF, 0xEF, white),
                          Colour(display, 0x1A, 0x1A, 0x1A, black),
                          Colour(display, 0xDD, 0xDD, 0xDD, white),
                          Colour(display, 0xC2, 0xC2, 0xC2, white),
                          Colour(display, 0x70, 0x70, 0x70, black),
                          Colour(display, 0x2F, 0x6F, 0xC8, black),
                          Colour(display, 0xCC, 0x2B, 0x2B, black),
                          Colour(display, 0xFF, 0xFF, 0xFF, white),
                          Colour(display, 0xDC, 0xDC, 0xDC, white),
                          Colour(display, 0x9A, 0x9A, 0x9A, black)};

    Layout(box);
    Window root = RootWindow(display, screen);
    box.window = xlib.XCreateSimpleWindow(display, root, 0, 0, static_cast<unsigned>(box.width),
                                     static_cast<unsigned>(box.height), 0, black,
                                     box.colours.background);
    DescribeWindow(box, request->title);
    xlib.XSelectInput(display, box.window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                     ButtonMotionMask | StructureNotifyMask);
    box.buffer = xlib.XCreatePixmap(display, box.window, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height),
                               static_cast<unsigned>(DefaultDepth(display, screen)));
    // Copies from the buffer never need exposures of their own.
    XGCValues values;
    std::memset(&values, 0, sizeof values);
    values.graphics_exposures = False;
    box.gc = xlib.XCreateGC(display, box.window, GCGraphicsExposures, &values);
    xlib.XSetFont(display, box.gc, box.font->fid);
    xlib.XMoveWindow(display, box.window, (DisplayWidth(display, screen) - box.width) / 2,
                (DisplayHeight(display, screen) - box.height) / 3);
    xlib.XMapRaised(display, box.window);
    request->shown = true;

    RunBox(box);

    if (!box.destroyed) {
        xlib.XDestroyWindow(display, box.window);
    }
    xlib.XFreeGC(display, box.gc);
    xlib.XFreePixmap(display, box.buffer);
    if (box.buttonFont != box.font) {
        xlib.XFreeFont(display, box.buttonFont);
    }
    xlib.XFreeFont(display, box.font);
}

void Ring(Display* display, void*)
{
    xlib.XBell(display, 0);
    xlib.XFlush(display);
}

} // namespace

bool Kcp_X11Beep() { return OnOwnDisplay(Ring, nullptr, true) == Outcome::kDone; }

bool Kcp_X11ErrorBox(const char* title, const char* text)
{
    BoxRequest request{title, text, false};
    bool hadSpare = spareDisplay != nullptr;
    Outcome outcome = OnOwnDisplay(ShowBox, &request, false);
    // The kept connection may have died since the bell; a new one may not.
    if (outcome == Outcome::kLost && hadSpare && !request.shown) {
        outcome = OnOwnDisplay(ShowBox, &request, false);
    }
    return outcome != Outcome::kNoDisplay && request.shown;
}

bool Kcp_X11DisplayOpens()
{
    if (boxDisplay != nullptr || spareDisplay != nullptr) {
        return true;
    }
    if (!OpenXlib()) {
        return false;
    }
    Display* display = xlib.XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    xlib.XCloseDisplay(display);
    return true;
}
