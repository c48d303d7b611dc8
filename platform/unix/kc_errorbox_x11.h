// kc_errorbox_x11.h -- the error box and its beep on an X display, for the
// Unix platform layer only. Each call opens a connection of its own, so it
// works whatever the toolkit's connection is doing, or before it exists.
#ifndef KC_ERRORBOX_X11_H
#define KC_ERRORBOX_X11_H

// Whether the display named by $DISPLAY opens now.
bool Kcp_X11DisplayOpens();

// Rings the display's bell; false when no display can be opened.
bool Kcp_X11Beep();

// Shows text under title in a dialog with one OK button and waits until it
// is dismissed (OK, Return, Escape, or the window manager's close). False,
// at once, when no display can be opened or it has no usable font.
bool Kcp_X11ErrorBox(const char* title, const char* text);

#endif
