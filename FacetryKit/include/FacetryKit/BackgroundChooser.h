#pragma once

// The toolbar's background chooser without widgets: a pill of two kind buttons
// (the colour and the picture) over the window's background, the 35-colour
// popover and the picture popover over the background library. Every choice is
// written at once through the binding to the window's background; the chooser
// keeps no value of its own.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/BackgroundImageManager.h>

#include <FacetryModel/IconColor.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKInterface/Binding.h>

#include <DKFoundation/DKError.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

using BackgroundBitmap = RenderingConfiguration::Background::Bitmap;

enum class HorizontalEdge { leading, trailing };

// How the kind buttons look in each control appearance. There is no switch to
// the platform's newer look here, so the classic one is in use; the newer one
// stays as data.
struct FACETRY_KIT_EXPORT KindButtonLook {
    // The pill's outer side takes half the button's height as its radius.
    bool roundsOuterEdge;
    // How far the popup indicator moves towards the pill's middle.
    double indicatorShift;

    static const KindButtonLook& classic();
    static const KindButtonLook& newer();
    static const KindButtonLook& current() { return classic(); }
};

// One of the two buttons of the pill.
struct FACETRY_KIT_EXPORT BackgroundKindPickerButton {
    static constexpr double buttonDimension = 22.0;
    static constexpr double cornerRadius = 4.0;
    // The accent ring around the face of the selected kind.
    static constexpr double ringWidth = 3.0;

    bool isSelected = false;
    bool hasContent = true;
    HorizontalEdge roundedEdge = HorizontalEdge::leading;

    // What a click does: pick the kind, open the popover, or both.
    struct Click {
        bool runsAction;
        bool presentsPopover;
        bool operator==(const Click&) const = default;
    };
    Click click() const;
    // The popup indicator shows while hovered over the selected button, over a
    // button with nothing to show yet, or while its popover is open.
    bool showsIndicator(bool isHovered, bool isPopoverPresented) const;

    // The face: 4/3 of the height wide.
    static GXSize faceSize() { return {buttonDimension * 4 / 3, buttonDimension}; }
    // The radii of the button shape grown by `inset`: its left and right corners.
    struct Radii {
        double left;
        double right;
        bool operator==(const Radii&) const = default;
    };
    Radii shapeRadii(double inset, const KindButtonLook& look = KindButtonLook::current()) const;
    double indicatorOffset(const KindButtonLook& look = KindButtonLook::current()) const;
};

// The chooser over a binding to the window's background.
class FACETRY_KIT_EXPORT BackgroundChooser {
public:
    // The two buttons overlap by 2 points.
    static constexpr double buttonSpacing = -2.0;
    static constexpr double horizontalPadding = 4.0;

    explicit BackgroundChooser(dk::Binding<RenderingConfiguration::Background> background)
        : background_(std::move(background)) {}

    BackgroundKindPickerButton colorButton() const;
    BackgroundKindPickerButton pictureButton() const;
    // The buttons' actions: only the kind changes.
    void chooseColorKind() const;
    void choosePictureKind() const;

    dk::Binding<IconColor> color() const;
    dk::Binding<std::optional<BackgroundBitmap>> bitmap() const;
    const dk::Binding<RenderingConfiguration::Background>& background() const { return background_; }

private:
    dk::Binding<RenderingConfiguration::Background> background_;
};

// The colour popover: 35 swatches in seven rows of five, each row a base colour
// darkening towards black; the selected swatch is the first equal to the colour.
struct FACETRY_KIT_EXPORT BackgroundColorPopoverContent {
    static constexpr int columnCount = 5;
    static constexpr double spacing = 1.0;

    static std::vector<IconColor> swatchColors();
    // Reading: the first swatch equal to the colour, none when no swatch is.
    // Writing an index stores that swatch's colour; writing none does nothing.
    static dk::Binding<std::optional<int>> selectedColorIndex(dk::Binding<IconColor> color,
                                                              std::vector<IconColor> colors);
};

// The picture popover: the library's pictures in a grid of three columns, the
// chosen one ringed, the delete command and "Add Background…".
class FACETRY_KIT_EXPORT BackgroundImagePopoverContent {
public:
    static constexpr int columnCount = 3;
    static constexpr double columnSpacing = 20.0;
    static constexpr double maximumScrollHeight = 285.0;
    static constexpr double thumbnailCornerRadius = 4.0;
    static constexpr double selectionCornerRadius = 6.0;
    static constexpr double selectionBorderWidth = 3.0;
    static constexpr const char* addButtonTitle = "Add Background…";
    // The file types the panel offers.
    static const std::vector<std::string>& importableExtensions();

    // Deletes a picture from the library; whether it did.
    using Delete = std::function<bool(const BackgroundBitmap&)>;

    BackgroundImagePopoverContent(dk::Binding<std::optional<BackgroundBitmap>> selectedChoice,
                                  BackgroundImageManager& manager, Delete deleteChoice);

    // The library's pictures when the popover was built or last refreshed.
    const std::vector<BackgroundBitmap>& choices() const { return choices_; }
    void refreshChoices();
    // Two pictures are the same choice when their names are.
    bool isSelected(const BackgroundBitmap& choice) const;
    void choose(const BackgroundBitmap& choice) const { selectedChoice_.setValue(choice); }

    // The delete command: deletes the selected picture and selects the next,
    // else the previous one; the only picture stays selected. Nothing happens
    // without a selection among the choices, or when it cannot be deleted.
    void deleteSelection();
    // Adds the files' pictures to the user's backgrounds, saves them and selects
    // each in turn, so the last one added stays selected. Files that cannot be
    // added are skipped; what went wrong is thrown once all are tried.
    void importFiles(const std::vector<std::string>& paths);

private:
    dk::Binding<std::optional<BackgroundBitmap>> selectedChoice_;
    BackgroundImageManager& manager_;
    Delete delete_;
    std::vector<BackgroundBitmap> choices_;
};

// The chooser's delete: only the user's pictures go, and the folder is saved
// at once. A failing save is thrown after the picture is gone from the list.
FACETRY_KIT_EXPORT bool deleteUserBackground(BackgroundImageManager& manager, const BackgroundBitmap& bitmap);

} // namespace facetry
