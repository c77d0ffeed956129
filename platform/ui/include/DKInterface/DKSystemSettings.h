#pragma once

// The desktop's settings as the application's controls need them. Read when
// asked, so a change of the desktop's settings shows at the next read.

#include <DKInterface/DKInterfaceExport.h>

#include <GXGraphics/GXColor.h>

#include <Qt>

// The keys the Parts name, on this desktop's keys: Command is Ctrl, Option is Alt.
struct DK_INTERFACE_EXPORT DKModifierFlags {
    bool shift = false;
    bool control = false; // the Meta (logo) key
    bool option = false;  // Alt
    bool command = false; // Ctrl

    static DKModifierFlags fromQt(Qt::KeyboardModifiers modifiers);
    bool operator==(const DKModifierFlags&) const = default;
};

struct DK_INTERFACE_EXPORT DKSystemSettings {
    // Seconds.
    static double doubleClickInterval();
    static double keyRepeatDelay();
    static double keyRepeatInterval();
    // The modifier keys held right now.
    static DKModifierFlags currentModifierFlags();
    // The palette's selection colour stands for the accent colour.
    static GXColor accentColor();
    static GXColor labelColor();
    static GXColor secondaryLabelColor();
};
