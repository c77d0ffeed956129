/*
 * Checks that a number field writes typed text to its binding on commit and not before, and
 * afterwards shows the value the model kept. Each case gets a fresh model and field, types over
 * the shown value, refreshes in mid-edit, commits in its own way, and then compares the writes,
 * the text and the draft state.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKNumberField.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// A stored value that keeps one decimal, as a model may normalise what it is given.
struct Stored {
    double value = 0.2;
    std::vector<double> writes;
    dk::Binding<double> binding() {
        return dk::Binding<double>([this] { return value; },
                                   [this](double written) {
                                       writes.push_back(written);
                                       // Rounding makes the stored value differ from the typed
                                       // one: 0.46 gives 4.6, rounds to 5 and is kept as 0.5. The
                                       // expected "0.50" therefore proves that the field read the
                                       // binding again after its write.
                                       value = std::round(written * 10) / 10;
                                   });
    }
};

TEST(NumberField, TypingIsWrittenOnlyWhenCommittedAndThenShowsWhatWasStored) {
    struct Case {
        const char* name;
        const char* typed;
        std::function<void(DKNumberField&, QWidget& other)> commit;
        std::vector<double> writes;
        const char* shown;
    };
    const Case cases[] = {
        {"Return",
         "0.46",
         [](DKNumberField& field, QWidget&) { QTest::keyClick(&field, Qt::Key_Return); },
         {0.46},
         "0.50"},
        {"leaving the field", "0.71", [](DKNumberField&, QWidget& other) { other.setFocus(); }, {0.71}, "0.70"},
        // An emptied field ends as the stored value, written by nobody.
        {"emptied", "", [](DKNumberField& field, QWidget&) { QTest::keyClick(&field, Qt::Key_Return); }, {}, "0.20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window so that it outlives the field, whose binding holds a pointer
        // to it.
        Stored stored;
        QWidget window;
        auto* field = new DKNumberField(stored.binding(), &window);
        field->setRange(0, 1);
        field->setDecimals(2);
        field->refresh();
        auto* other = new QLineEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();

        field->selectAll();
        // Removes the selected text; in the emptied case nothing is typed afterwards, so this key
        // alone starts the draft.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        EXPECT_TRUE(stored.writes.empty());
        EXPECT_TRUE(field->hasDraft());
        // A refresh while the user types keeps the draft.
        stored.value = 0.9;
        field->refresh();
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
        // Put back so that the emptied case ends at "0.20" and not at the value used for the
        // refresh.
        stored.value = 0.2;

        c.commit(*field, *other);
        EXPECT_EQ(stored.writes, c.writes);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
        EXPECT_FALSE(field->hasDraft());
    }
}

} // namespace
