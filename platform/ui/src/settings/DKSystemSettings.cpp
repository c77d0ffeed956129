/*
 * Reads input timing, held modifier keys and colours from Qt's GUI application on each call. Apart
 * from one fixed delay nothing is stored, so a changed palette or style hint shows at the next
 * call.
 */
#include <DKInterface/DKSystemSettings.h>

#include <DKInterface/DKQtConversions.h>

#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

namespace {
// Qt reports the repeat rate but not the delay before repeating starts; this is
// the X server's default delay.
constexpr double defaultKeyRepeatDelay = 0.66;

GXColor paletteColor(QPalette::ColorRole role) {
    // Black stands in when the palette's colour has no conversion.
    return DKGXColorFromQColor(QGuiApplication::palette().color(QPalette::Active, role)).value_or(GXColor::black());
}
} // namespace

// The fields are filled by position: Meta goes second, as control, and Ctrl last, as command.
DKModifierFlags DKModifierFlags::fromQt(Qt::KeyboardModifiers modifiers) {
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::MetaModifier),
            modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::ControlModifier)};
}

double DKSystemSettings::doubleClickInterval() {
    // Qt counts in milliseconds: 400 becomes 0.4 seconds.
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

double DKSystemSettings::keyRepeatDelay() { return defaultKeyRepeatDelay; }

double DKSystemSettings::keyRepeatInterval() {
    const int perSecond = QGuiApplication::styleHints()->keyboardAutoRepeatRate();
    // Guards the division: 25 a second gives 0.04, while a rate of 0 gives the delay.
    return perSecond > 0 ? 1.0 / perSecond : defaultKeyRepeatDelay;
}

DKModifierFlags DKSystemSettings::currentModifierFlags() {
    return DKModifierFlags::fromQt(QGuiApplication::queryKeyboardModifiers());
}

GXColor DKSystemSettings::accentColor() { return paletteColor(QPalette::Highlight); }
GXColor DKSystemSettings::labelColor() { return paletteColor(QPalette::WindowText); }
GXColor DKSystemSettings::secondaryLabelColor() { return paletteColor(QPalette::PlaceholderText); }
