// The model's values seen through the interface layer's bindings: one slot of a
// specialisable property, and projections of a whole value.

#include "QtTestApplication.h"

#include <DKInterface/Binding.h>

#include <FacetryModel/SpecializableProperty.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace facetry {
namespace {

using Property = SpecializableProperty<std::string>;
using Slot = SpecializationSlot;

// The sorted list A (base, base), B (base, dark), C (square, base), D (Pocketa, dark).
Property workedExample() {
    // The default is kept apart from the entries: it is no member of the list that values()
    // returns, so the four entries set below are all that the test sees there.
    Property property({}, "default");
    property.setExplicitValue("A", Slot::base());
    property.setExplicitValue("B", Slot::slot(Idiom::base, Appearance::dark));
    property.setExplicitValue("C", Slot::slot(Idiom::square, Appearance::base));
    property.setExplicitValue("D", Slot::slot(Idiom::Pocketa, Appearance::dark));
    return property;
}

// Gives the values in list order without their slots, so a comparison checks both which entries
// exist and how they are sorted.
std::vector<std::string> values(const Property& property) { return property.allValues(); }

TEST(SlotBindings, EffectiveEditsChangeTheProvidingEntryAndExplicitEditsAddOne) {
    Property stored = workedExample();
    int writes = 0;
    // Both lambdas capture stored by reference. An edit through a slot's binding reads a copy of
    // the whole property, changes it and writes it back whole, so writes counts whole properties
    // stored.
    const dk::Binding<Property> whole([&] { return stored; },
                                      [&](Property value) {
                                          ++writes;
                                          stored = std::move(value);
                                      });
    const Slot deskaraDark = Slot::slot(Idiom::Deskara, Appearance::dark);
    const Slot pocketaLight = Slot::slot(Idiom::Pocketa, Appearance::light);

    auto effective = whole.effectiveValueBinding(deskaraDark);
    // Deskara dark has no entry of its own. C (square, base) provides its value ahead of B (base,
    // dark): the closer idiom outweighs the matching appearance.
    EXPECT_EQ(effective.value(), "C");
    effective.setValue("C2");
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(values(stored), (std::vector<std::string>{"A", "B", "C2", "D"}));
    EXPECT_EQ(stored.effectiveValue(pocketaLight), "C2"); // served by the same entry

    auto explicitly = whole.explicitValueBinding(deskaraDark);
    EXPECT_EQ(explicitly.value(), "C2");
    // Reading fell back to C2, but writing does not touch that entry: it adds one for exactly
    // Deskara dark, and the list grows from four values to five.
    explicitly.setValue("E");
    // Sorted by idiom ordinal: Deskara comes after Pocketa.
    EXPECT_EQ(values(stored), (std::vector<std::string>{"A", "B", "C2", "D", "E"}));
    EXPECT_EQ(stored.effectiveValue(pocketaLight), "C2");

    // With no entry at all, an effective edit adds a base entry, never the default.
    stored = Property({}, "default");
    // The binding made before still works, because its getter reads the stored variable anew and
    // finds the empty property.
    whole.effectiveValueBinding(deskaraDark).setValue("F");
    EXPECT_EQ(stored.defaultValue(), "default");
    EXPECT_EQ(stored.slotProvidingValue(deskaraDark), Slot::base());
}

TEST(Bindings, ProjectionsWriteTheWholeValueBack) {
    struct Frame {
        double x = 0;
        double width = 0;
        bool operator==(const Frame&) const = default;
    };
    Frame stored{1, 2};
    std::vector<std::string> log;
    const dk::Binding<Frame> frame([&] { return stored; },
                                   [&](Frame value) {
                                       log.push_back("write");
                                       stored = value;
                                   });
    // Reads {1, 2}, replaces width alone and writes {1, 5} back, so x keeps its value.
    frame.field(&Frame::width).setValue(5);
    EXPECT_EQ(stored, (Frame{1, 5}));

    const auto watched =
        frame.beforeWrite([&](const Frame& coming) { log.push_back("before " + std::to_string(int(coming.x))); })
            .onChange([&](const Frame& old, const Frame& now) {
                log.push_back("changed " + std::to_string(int(old.x)) + "->" + std::to_string(int(now.x)));
            });
    // Drops the "write" that the width edit above logged.
    log.clear();
    watched.setValue(Frame{1, 5}); // equal: written, no change reported
    watched.setValue(Frame{3, 5});
    // The hook before the write runs even for an equal value. The change is reported last, once
    // the new value is stored, with x going from 1 to 3.
    EXPECT_EQ(log, (std::vector<std::string>{"before 1", "write", "before 3", "write", "changed 1->3"}));

    double radians = 0;
    const dk::Binding<double> angle([&] { return radians; }, [&](double value) { radians = value; });
    const auto degrees =
        angle.map<double>([](double r) { return r * 180 / M_PI; }, [](double d) { return d * M_PI / 180; });
    // The second function converts on the way in, 90 * pi / 180 = pi / 2, and the first converts
    // back on reading.
    degrees.setValue(90);
    EXPECT_DOUBLE_EQ(radians, M_PI / 2);
    EXPECT_DOUBLE_EQ(degrees.value(), 90);
}

} // namespace
} // namespace facetry
