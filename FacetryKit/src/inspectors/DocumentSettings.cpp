/*
 * Translates the platform and colour space settings of a document into the choices and switches of
 * an inspector, and back. The plain functions convert single values, and the bindings apply them
 * to the document's composition. A platform control reads the whole set of supported platforms,
 * replaces the squares or circles part and writes the whole set back, so the other part is kept.
 * The control bindings are wrapped to name the undo step before the change is made.
 */
#include <FacetryKit/DocumentSettings.h>

#include <FacetryKit/IconDocument.h>

#include <DKFoundation/DKError.h>

namespace facetry {

std::string_view squaresChoiceLabel(SquaresInspectorChoice choice) {
    switch (choice) {
    case SquaresInspectorChoice::unified: return "Shared";
    case SquaresInspectorChoice::independent: return "Unique";
    case SquaresInspectorChoice::pocketaOnly: return "Pocketa Only";
    case SquaresInspectorChoice::deskaraOnly: return "Deskara Only";
    // The off state has no label because the menu does not offer it; it is reached through the
    // switch.
    case SquaresInspectorChoice::off: return "";
    }
    DK_UNREACHABLE();
}

// The shared kind is tested first, so the two flags count only for unique squares. Both flags
// together must be tested before either alone, or independent would be read as Pocketa only.
SquaresInspectorChoice inspectorChoice(const SupportedPlatforms::Squares& squares) {
    if (squares.kind == SupportedPlatforms::Squares::shared) return SquaresInspectorChoice::unified;
    if (squares.pocketa && squares.deskara) return SquaresInspectorChoice::independent;
    if (squares.pocketa) return SquaresInspectorChoice::pocketaOnly;
    if (squares.deskara) return SquaresInspectorChoice::deskaraOnly;
    return SquaresInspectorChoice::off;
}

// The reverse of inspectorChoice(). Pocketa only, for example, becomes unique squares with the
// flags true and false, which read back as Pocketa only. Off is stored as unique squares with
// neither platform.
SupportedPlatforms::Squares squaresForChoice(SquaresInspectorChoice choice) {
    using Squares = SupportedPlatforms::Squares;
    switch (choice) {
    case SquaresInspectorChoice::unified: return Squares::makeShared();
    case SquaresInspectorChoice::independent: return Squares::makeUnique(true, true);
    case SquaresInspectorChoice::pocketaOnly: return Squares::makeUnique(true, false);
    case SquaresInspectorChoice::deskaraOnly: return Squares::makeUnique(false, true);
    case SquaresInspectorChoice::off: return Squares::makeUnique(false, false);
    }
    DK_UNREACHABLE();
}

// Empty entries carry no choice and mark the breaks between groups, so callers have to test an
// entry before using it. The list is built on first use and lives until the program ends, which
// makes returning a reference valid.
const std::vector<std::optional<SquaresInspectorChoice>>& squaresChoiceMenu() {
    static const std::vector<std::optional<SquaresInspectorChoice>> menu{
        SquaresInspectorChoice::unified,     SquaresInspectorChoice::independent, std::nullopt,
        SquaresInspectorChoice::pocketaOnly, SquaresInspectorChoice::deskaraOnly, std::nullopt};
    return menu;
}

bool squaresAreOn(const SupportedPlatforms::Squares& squares) {
    return inspectorChoice(squares) != SquaresInspectorChoice::off;
}

SupportedPlatforms::Squares squaresSwitched(const SupportedPlatforms::Squares& squares, bool on) {
    // When the state already matches, the squares are returned untouched. Switching on a document
    // set to Pocketa only thus keeps that choice instead of turning it into shared.
    if (on == squaresAreOn(squares)) return squares;
    // Coming back on does not remember the choice before: it is always shared.
    return squaresForChoice(on ? SquaresInspectorChoice::unified : SquaresInspectorChoice::off);
}

// Shared circles count as on whatever the wristal flag says; the flag decides only for unique
// ones.
bool circlesAreOn(const SupportedPlatforms::Circles& circles) {
    return circles.kind == SupportedPlatforms::Circles::shared || circles.wristal;
}

// The present value is not consulted, so switching on yields unique circles even where they were
// shared before.
SupportedPlatforms::Circles circlesSwitched(bool on) { return SupportedPlatforms::Circles::makeUnique(on); }

namespace {

// Names the undo step only when the write changes something.
template <typename T>
dk::Binding<T> namingUndo(const dk::Binding<T>& binding, const std::shared_ptr<IconDocument>& document,
                          const char* name) {
    // The closure holds the document by shared pointer, so the document lives at least as long as
    // the binding.
    return binding.onWillChange([document, name] { document->setPendingUndoActionName(std::string(name)); });
}

} // namespace

// The composition is asked for again on each read and write instead of being captured, so the
// binding follows the document if its composition is replaced. This binding sets no undo name
// itself; the controls built on it do.
dk::Binding<SupportedPlatforms> DocumentSettings::supportedPlatforms() const {
    const auto document = document_;
    return dk::Binding<SupportedPlatforms>([document] { return document->iconComposition()->supportedPlatforms(); },
                                           [document](SupportedPlatforms value) {
                                               document->iconComposition()->setSupportedPlatforms(value);
                                           });
}

dk::Binding<SquaresInspectorChoice> DocumentSettings::squaresChoice() const {
    const auto platforms = supportedPlatforms();
    return namingUndo(
        dk::Binding<SquaresInspectorChoice>([platforms] { return inspectorChoice(platforms.value().squares); },
                                            [platforms](SquaresInspectorChoice choice) {
                                                // The platforms are read at the moment of writing,
                                                // not when the binding is made, so a change to the
                                                // circles in between is not undone by this write.
                                                auto value = platforms.value();
                                                value.squares = squaresForChoice(choice);
                                                platforms.setValue(value);
                                            }),
        document_, platformUndoName);
}

dk::Binding<bool> DocumentSettings::squaresSwitch() const {
    const auto platforms = supportedPlatforms();
    return namingUndo(dk::Binding<bool>([platforms] { return squaresAreOn(platforms.value().squares); },
                                        [platforms](bool on) {
                                            auto value = platforms.value();
                                            // Going off and on again takes Pocketa only to off and
                                            // then to shared.
                                            value.squares = squaresSwitched(value.squares, on);
                                            platforms.setValue(value);
                                        }),
                      document_, platformUndoName);
}

dk::Binding<bool> DocumentSettings::circlesSwitch() const {
    const auto platforms = supportedPlatforms();
    return namingUndo(dk::Binding<bool>([platforms] { return circlesAreOn(platforms.value().circles); },
                                        [platforms](bool on) {
                                            auto value = platforms.value();
                                            value.circles = circlesSwitched(on);
                                            platforms.setValue(value);
                                        }),
                      document_, platformUndoName);
}

// Reads as on only for Display P3. Switching off clears the assumption instead of storing another
// colour space.
dk::Binding<bool> DocumentSettings::displayP3ForUntaggedSVGColors() const {
    const auto document = document_;
    return namingUndo(dk::Binding<bool>(
                          [document] {
                              return document->iconComposition()->assumedSVGColorSpace() ==
                                     AssumedSVGColorSpace::displayP3;
                          },
                          [document](bool on) {
                              document->iconComposition()->setAssumedSVGColorSpace(
                                  on ? std::optional<AssumedSVGColorSpace>(AssumedSVGColorSpace::displayP3)
                                     : std::nullopt);
                          }),
                      document_, colorSpaceUndoName);
}

} // namespace facetry
