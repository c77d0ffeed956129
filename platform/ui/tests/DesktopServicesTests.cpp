/*
 * Checks the settings, text helpers and colour panel that rest on Qt's desktop services. Expected
 * values come from Qt itself or from tables of cases. The palette and the default locale are
 * shared by the whole process, so tests set what they need before they compare.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKColorPanel.h>
#include <DKInterface/DKLocaleText.h>
#include <DKInterface/DKSystemSettings.h>

#include <QColorDialog>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SystemSettings, ComeFromQtsHintsAndPalette) {
    EXPECT_DOUBLE_EQ(DKSystemSettings::doubleClickInterval(),
                     QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0);
    EXPECT_GT(DKSystemSettings::keyRepeatInterval(), 0);
    // Holds for a repeat rate of two a second or more: 1 / 2 is 0.5, below the fixed delay of
    // 0.66.
    EXPECT_GT(DKSystemSettings::keyRepeatDelay(), DKSystemSettings::keyRepeatInterval());

    QPalette palette = QGuiApplication::palette();
    const QPalette saved = palette;
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    QGuiApplication::setPalette(palette);
    // Read before the saved palette returns, because the getter asks the application at the moment
    // of the call.
    const GXColor accent = DKSystemSettings::accentColor();
    QGuiApplication::setPalette(saved);
    EXPECT_EQ(accent.colorSpace(), GXColorSpace::sRGB());
    EXPECT_NEAR(accent.components()[2], 1.0, 1e-4);
    EXPECT_NEAR(accent.components()[0], 10 / 255.0, 1e-4);
}

TEST(SystemSettings, CommandIsCtrlAndOptionIsAlt) {
    struct Case {
        Qt::KeyboardModifiers qt;
        DKModifierFlags flags;
    };
    const Case cases[] = {
        {Qt::ControlModifier, {.command = true}},
        {Qt::AltModifier, {.option = true}},
        {Qt::MetaModifier, {.control = true}},
        {Qt::ShiftModifier | Qt::ControlModifier, {.shift = true, .command = true}},
        {Qt::NoModifier, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DKModifierFlags::fromQt(c.qt), c.flags) << int(c.qt);
}

TEST(LocaleText, NamesSortByTheirNumbersAndIgnoreCase) {
    // Fixes the language so that the order does not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Compared by character, "Layer 10" would come before "Layer 2", as 1 sorts before 2; digits
    // must count as whole numbers. Names that differ only in case are equal, giving 0.
    const Case cases[] = {
        {"Layer 2", "Layer 10", -1},
        {"layer 10", "Layer 9", 1},
        {"Layer", "layer", 0},
        {"A", "b", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(DKLocalizedStandardCompare(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(LocaleText, SearchIgnoresCaseAndHowAccentsWereTyped) {
    struct Case {
        const char* text;
        const char* search;
        bool found;
    };
    // A c followed by a combining cedilla matches the single character, but a plain c does not:
    // accents count, only their encoding is ignored. An empty search is found.
    const Case cases[] = {
        {"German (Germany)", "germ", true},
        {"Fran\u00E7ais", "FRAN\u00C7", true},
        {"Fran\u00E7ais", "franc\u0327", true},
        {"Fran\u00E7ais", "francais", false},
        {"English", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DKLocalizedCaseInsensitiveContains(c.text, c.search), c.found) << c.text << " / " << c.search;
}

TEST(LocaleText, PrecomposesAndFormatsWithAtMostOneFractionDigit) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DKPrecomposedString("Cafe\u0301"), "Caf\u00E9");
    struct Case {
        double value;
        const char* text;
    };
    // 12.25 rounds up to 12.3, and -0.04 must lose its sign along with its digits instead of
    // showing "-0".
    const Case english[] = {{12, "12"},   {12.25, "12.3"},     {0.04, "0"},
                            {-0.04, "0"}, {1234.5, "1,234.5"}, {-3.5, "-3.5"}};
    for (const auto& c : english) EXPECT_EQ(DKFormattedNumber(c.value), c.text) << c.value;
    // German swaps the separators, a point for thousands and a comma for the fraction, which shows
    // that the format follows the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DKFormattedNumber(1234.5), "1.234,5");
    EXPECT_EQ(DKFormattedNumber(2.0), "2");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(ColorPanel, OneReceiverGetsTheUsersPicksAndAWideColourStaysAsGiven) {
    DKColorPanel panel;
    std::vector<std::string> log;
    panel.setReceiver([&](const GXColor&) { log.push_back("first"); });
    const GXColor wide = GXColor::displayP3(1, 0, 0, 1);
    panel.setColor(wide);
    EXPECT_TRUE(log.empty()); // setting by code tells nobody
    EXPECT_EQ(panel.color(), wide);
    panel.show();
    EXPECT_TRUE(panel.isVisible());

    // Replaces the first receiver, which must hear nothing from here on.
    panel.setReceiver([&](const GXColor& color) {
        log.push_back("second");
        EXPECT_EQ(color.colorSpace(), GXColorSpace::sRGB());
        EXPECT_NEAR(color.components()[1], 128 / 255.0, 1e-3);
    });
    // What the user does in the dialog.
    panel.dialog().setCurrentColor(QColor(0, 128, 0));
    // A single entry shows both that the old receiver is silent and that one pick is reported
    // once.
    EXPECT_EQ(log, std::vector<std::string>{"second"});
    // The pick replaces the wide colour, so the panel now answers in the dialog's sRGB.
    EXPECT_EQ(panel.color().colorSpace(), GXColorSpace::sRGB());
    panel.close();
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
