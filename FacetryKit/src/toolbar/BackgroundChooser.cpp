/*
 * Drives the choice of a background that is either a colour or a picture: the two kind buttons,
 * the colour swatches, and the list of pictures with its import and deletion. The chooser's
 * buttons and bindings work on one Background value, in which preferBitmap decides the kind while
 * colour and bitmap are kept side by side. The picture list is a copy of what the manager holds,
 * so it is rebuilt after pictures are added or deleted.
 */
#include <FacetryKit/BackgroundChooser.h>

#include <algorithm>

namespace facetry {

namespace {

using Background = RenderingConfiguration::Background;
using Scope = BackgroundImageManager::Scope;

// Several failures show as one alert that lists each of them.
DKError combinedError(const std::vector<DKError>& errors) {
    // A single error is passed on unchanged, with its own message. The callers must have at least
    // one error, as an empty list would give an alert without reasons.
    if (errors.size() == 1) return errors.front();
    std::string reasons;
    for (const auto& error : errors) {
        if (!reasons.empty()) reasons += "\n";
        reasons += error.localizedDescription();
    }
    return DKError::make("Not every background could be added.", reasons);
}

} // namespace

const KindButtonLook& KindButtonLook::classic() {
    static const KindButtonLook look{false, 0.0};
    return look;
}

const KindButtonLook& KindButtonLook::newer() {
    static const KindButtonLook look{true, 1.0};
    return look;
}

// Missing content is tested first and outweighs isSelected. The colour button reports content at
// all times, so only the picture button can reach that case.
BackgroundKindPickerButton::Click BackgroundKindPickerButton::click() const {
    if (!hasContent) return {true, true};
    if (!isSelected) return {true, false};
    return {false, true};
}

bool BackgroundKindPickerButton::showsIndicator(bool isHovered, bool isPopoverPresented) const {
    // Hovering is required in every case. The first two alternatives are the states in which
    // click() sets its second member; an unselected button with content shows the indicator only
    // while its popover is up.
    return isHovered && (isSelected || !hasContent || isPopoverPresented);
}

// Half the button's dimension turns the outer edge into a half circle, while the inner edge keeps
// the plain corner. The inset is added to both radii, so an enlarged outline stays parallel to the
// button's own.
BackgroundKindPickerButton::Radii BackgroundKindPickerButton::shapeRadii(double inset,
                                                                         const KindButtonLook& look) const {
    const double plain = cornerRadius + inset;
    if (!look.roundsOuterEdge) return {plain, plain};
    const double outer = buttonDimension * 0.5 + inset;
    return roundedEdge == HorizontalEdge::leading ? Radii{outer, plain} : Radii{plain, outer};
}

// The sign mirrors the shift between the two buttons: the newer look gives 1 for the leading and
// -1 for the trailing one, the classic look no shift.
double BackgroundKindPickerButton::indicatorOffset(const KindButtonLook& look) const {
    return roundedEdge == HorizontalEdge::leading ? look.indicatorShift : -look.indicatorShift;
}

BackgroundKindPickerButton BackgroundChooser::colorButton() const {
    return {!background_.value().preferBitmap, true, HorizontalEdge::leading};
}

BackgroundKindPickerButton BackgroundChooser::pictureButton() const {
    // Read once, so that both answers come from the same value.
    const Background background = background_.value();
    return {background.preferBitmap, background.bitmap.has_value(), HorizontalEdge::trailing};
}

// Only the flag changes. The bitmap stays in the value, so going back to the picture kind finds it
// again.
void BackgroundChooser::chooseColorKind() const { background_.field(&Background::preferBitmap).setValue(false); }

void BackgroundChooser::choosePictureKind() const { background_.field(&Background::preferBitmap).setValue(true); }

dk::Binding<IconColor> BackgroundChooser::color() const { return background_.field(&Background::color); }

dk::Binding<std::optional<BackgroundBitmap>> BackgroundChooser::bitmap() const {
    return background_.field(&Background::bitmap);
}

std::vector<IconColor> BackgroundColorPopoverContent::swatchColors() {
    struct Row {
        const IconColor& base;
        double step;
    };
    // White reaches black in its row; the hues stop short of it.
    const Row rows[] = {{IconColor::white(), 0.25},       {IconColor::systemRed(), 0.2},
                        {IconColor::systemOrange(), 0.2}, {IconColor::systemYellow(), 0.2},
                        {IconColor::systemGreen(), 0.2},  {IconColor::systemBlue(), 0.2},
                        {IconColor::systemIndigo(), 0.2}};
    std::vector<IconColor> colors;
    for (const auto& row : rows) {
        // Colours are appended row by row, each row starting at its base colour. At i = 4 white is
        // mixed with 4 * 0.25 = 1 of black, a hue with 4 * 0.2 = 0.8.
        for (int i = 0; i < columnCount; ++i) colors.push_back(row.base.mix(IconColor::black(), i * row.step));
    }
    return colors;
}

// Derives the selected swatch from the colour instead of storing it, so the two cannot disagree.
// Both closures keep their own copy of the list, which lets the binding outlive the caller's.
dk::Binding<std::optional<int>> BackgroundColorPopoverContent::selectedColorIndex(dk::Binding<IconColor> color,
                                                                                  std::vector<IconColor> colors) {
    return dk::Binding<std::optional<int>>(
        [color, colors]() -> std::optional<int> {
            const IconColor current = color.value();
            const auto found = std::find(colors.begin(), colors.end(), current);
            // A colour that is none of the swatches selects nothing.
            if (found == colors.end()) return std::nullopt;
            return int(found - colors.begin());
        },
        [color, colors](std::optional<int> index) {
            // Clearing the selection or giving an index outside the list leaves the colour as it
            // is.
            if (!index || *index < 0 || *index >= int(colors.size())) return;
            color.setValue(colors[size_t(*index)]);
        });
}

const std::vector<std::string>& BackgroundImagePopoverContent::importableExtensions() {
    static const std::vector<std::string> extensions = {"png", "jpg", "jpeg", "heic", "heif"};
    return extensions;
}

BackgroundImagePopoverContent::BackgroundImagePopoverContent(
    dk::Binding<std::optional<BackgroundBitmap>> selectedChoice, BackgroundImageManager& manager, Delete deleteChoice)
    : selectedChoice_(std::move(selectedChoice)), manager_(manager), delete_(std::move(deleteChoice)) {
    refreshChoices();
}

void BackgroundImagePopoverContent::refreshChoices() {
    choices_.clear();
    // The entries are moved out, which relies on allBackgrounds() handing over a list of its own.
    for (auto& named : manager_.allBackgrounds()) choices_.push_back(BackgroundBitmap{std::move(named)});
}

bool BackgroundImagePopoverContent::isSelected(const BackgroundBitmap& choice) const {
    const auto selected = selectedChoice_.value();
    // The name alone identifies a picture; other differences between the two values do not count.
    return selected && selected->namedImageAsset.name == choice.namedImageAsset.name;
}

// Deletes the selected picture and selects the one after it, or the one before it at the end of
// the list: of A, B and C, deleting B selects C and deleting C selects B.
void BackgroundImagePopoverContent::deleteSelection() {
    const auto selected = selectedChoice_.value();
    if (!selected) return;
    // The list as it was before the deletion decides what is selected next.
    const std::vector<BackgroundBitmap> before = choices_;
    const auto found = std::find_if(before.begin(), before.end(), [&](const BackgroundBitmap& choice) {
        return choice.namedImageAsset.name == selected->namedImageAsset.name;
    });
    // A selection that is not in the list has no neighbour to move to, so nothing is deleted.
    if (found == before.end()) return;
    const size_t k = size_t(found - before.begin());
    const auto selectNeighbour = [&] {
        if (k + 1 < before.size()) {
            selectedChoice_.setValue(before[k + 1]);
        } else if (k > 0) {
            selectedChoice_.setValue(before[k - 1]);
        }
        refreshChoices();
    };
    bool deleted = false;
    try {
        // The argument lies in the copied list, so it stays valid even if choices_ is rebuilt
        // during the call.
        deleted = delete_(*found);
    } catch (const DKError&) {
        // Gone from the library, not from the folder: the selection moves on all the same.
        selectNeighbour();
        throw;
    }
    // A refusal, such as deleteUserBackground() gives for a built-in picture, leaves selection and
    // list untouched.
    if (deleted) selectNeighbour();
}

// Each path is tried on its own, and failures are held back until the end. If the second of three
// files fails, the first and third are still added, the third ends up selected, and then the one
// error is thrown.
void BackgroundImagePopoverContent::importFiles(const std::vector<std::string>& paths) {
    std::vector<DKError> errors;
    bool added = false;
    for (const auto& path : paths) {
        try {
            selectedChoice_.setValue(BackgroundBitmap{importUserBackground(manager_, path)});
            added = true;
        } catch (const DKError& error) {
            errors.push_back(error);
        }
    }
    // One save covers all the new pictures. If it fails, they stay listed and selected, and its
    // error joins those of the files.
    if (added) {
        refreshChoices();
        try {
            manager_.saveUserBackgrounds();
        } catch (const DKError& error) {
            errors.push_back(error);
        }
    }
    if (!errors.empty()) throw combinedError(errors);
}

// Returns false when nothing was changed. The removal comes before the save, so if the save
// throws, the manager has already dropped the picture; deleteSelection() counts on this when it
// moves the selection on after an error.
bool deleteUserBackground(BackgroundImageManager& manager, const BackgroundBitmap& bitmap) {
    const AssetName& name = bitmap.namedImageAsset.name;
    // Only the user's own pictures can go; the built-in ones stay.
    if (manager.scope(name) != Scope::user) return false;
    manager.remove(name, Scope::user);
    manager.saveUserBackgrounds();
    return true;
}

} // namespace facetry
