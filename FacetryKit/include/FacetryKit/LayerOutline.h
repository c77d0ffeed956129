#pragma once

// The layer list's outline without widgets: the tree it shows (the icon, its
// groups, their layers), the two-way tie between its row selection and the
// window's selection, its context menu, what its rows show, and what a drag
// out of it carries and a drop onto it does. The items are the model objects
// themselves, compared by identity.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/MenuContent.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>
#include <DKInterface/Binding.h>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct PasteboardMembers;
using OutlineItem = std::shared_ptr<FacetryDocumentMember>;

namespace LayerOutline {
inline constexpr double iconRowHeight = 32, groupRowHeight = 32, layerRowHeight = 42;
inline constexpr const char* columnIdentifier = "layerOutlineViewColumn";
inline constexpr const char* cellIdentifier = "layerOutlineViewCell";
inline constexpr const char* contextMenuTitle = "Context";

// The root (no item) has one child, the composition; the composition its
// groups, a group its layers, a layer none.
FACETRY_KIT_EXPORT std::size_t numberOfChildren(const OutlineItem& item, const std::shared_ptr<IconComposition>& root);
// An index outside the children is a programming error.
FACETRY_KIT_EXPORT OutlineItem child(std::size_t index, const OutlineItem& item,
                                     const std::shared_ptr<IconComposition>& root);
FACETRY_KIT_EXPORT bool isExpandable(const OutlineItem& item);
// Every row but the icon's shows its disclosure control, also an empty group's.
FACETRY_KIT_EXPORT bool showsDisclosureControl(const OutlineItem& item);
FACETRY_KIT_EXPORT double rowHeight(const OutlineItem& item);
// The item standing for a selected member.
FACETRY_KIT_EXPORT OutlineItem item(const SelectableIconMember& member);
} // namespace LayerOutline

// What a drag over the outline would do.
enum class DragOperation { none, copy, move };

// The outline's data source, delegate and context-menu delegate, and the
// composition's delegate (which hears of inserted groups).
class FACETRY_KIT_EXPORT LayerOutlineCoordinator final : public IconCompositionDelegate,
                                                         public std::enable_shared_from_this<LayerOutlineCoordinator> {
public:
    struct Configuration {
        std::shared_ptr<IconDocument> iconDocument;
        RenderingConfiguration renderingConfiguration;
        dk::Binding<IconMemberSelection> iconMemberSelection;
        dk::Binding<std::optional<DKError>> presentedError;
        std::function<void()> beep;
        std::shared_ptr<DKPasteboard> generalPasteboard = DKPasteboard::general();
    };

    // Becomes the composition's delegate.
    static std::shared_ptr<LayerOutlineCoordinator> make(Configuration configuration);

    const std::shared_ptr<IconComposition>& iconComposition() const { return iconComposition_; }
    // An update of the outline: the document's current composition and the window's selection binding.
    void update(dk::Binding<IconMemberSelection> selection);

    // The outline went away: the composition forgets its delegate (which it holds strongly).
    void detach();

    // Called when a group was inserted, so the outline expands it.
    std::function<void(const std::shared_ptr<IconComposition::Group>&)> onGroupInserted;
    void didInsert(const std::shared_ptr<IconComposition::Group>& group) override;

    // ---- Selection ----------------------------------------------------------------------
    // The items whose rows the outline selects, replacing its row selection.
    std::vector<OutlineItem> itemsToSelect() const;
    // The rows selected now, in ascending order: written back only when they differ.
    void rowSelectionDidChange(const std::vector<OutlineItem>& selectedItems);

    // ---- Context menu -------------------------------------------------------------------
    // The edit items for the clicked row: the whole selection when it holds the
    // row, else the row's member alone; empty outside any row.
    std::vector<MenuItemElement> contextMenu(const OutlineItem& clicked) const;

    // ---- Drag and drop -------------------------------------------------------------------
    // What a dragged row carries; none for the icon row and for a selected row
    // while the selection may not move.
    std::optional<DKPasteboardItem> pasteboardWriter(const OutlineItem& item) const;
    // `target` none is the root; `childIndex` -1 drops on the item itself.
    DragOperation validateDrop(const DKPasteboard& pasteboard, const OutlineItem& target, std::int64_t childIndex,
                               bool copyOnly) const;
    bool acceptDrop(const DKPasteboard& pasteboard, const OutlineItem& target, std::int64_t childIndex, bool copyOnly);

private:
    explicit LayerOutlineCoordinator(Configuration configuration);
    // The dragged groups or layers: this document's own for a move within it,
    // else decoded copies; none when unreadable.
    std::optional<PasteboardMembers> draggedMembers(const DKPasteboard& pasteboard, bool copies,
                                                    bool& sameDocument) const;
    void imageDrop(const std::vector<DKPasteboardItem>& items, const OutlineItem& target, std::int64_t childIndex);

    Configuration configuration_;
    std::shared_ptr<IconComposition> iconComposition_;
};

// One row of the outline: the icon, a group or a layer.
struct FACETRY_KIT_EXPORT LayerRow {
    std::shared_ptr<IconComposition> iconComposition;
    SelectableIconMember member;
    RenderingConfiguration renderingConfiguration;
    std::optional<std::string> documentDisplayName;

    SpecializationSlot slot() const { return renderingConfiguration.validatedSpecializationSlot(); }
    // The document's name (or "Icon") for the icon; the member's name otherwise.
    std::string name() const;
    // Groups and layers: an empty name clears the member's own name.
    std::optional<dk::Binding<std::string>> editableName() const;
    // Hidden in the slot; none for the icon.
    std::optional<dk::Binding<bool>> hiddenBinding() const;
    // "app", "folder"; a layer draws its asset's thumbnail instead.
    const char* symbol() const;
    bool hiddenOrHasHiddenAncestor() const;
    // Hidden rows are drawn subdued unless selected.
    bool isSubdued(bool selected) const { return hiddenOrHasHiddenAncestor() && !selected; }
    // "eye" or "eye.slash" while hovered or hidden; none otherwise and for the icon.
    std::optional<std::string> eyeSymbol(bool hovering) const;
    // The tinted appearance draws thumbnails without the layer's fill.
    bool thumbnailShowsFill() const { return slot().appearance != Appearance::tinted; }
    // The language a layer's thumbnail shows; none for the base and the directions.
    std::optional<Localization::LanguageID> language() const {
        return renderingConfiguration.localization.languageID();
    }
    // Pointer over a layer row: entering makes it the hovered member; leaving
    // clears it only while it still is. Icon and group rows leave it alone.
    void hover(const dk::Binding<std::optional<SelectableIconMember>>& hoveredMember, bool entering) const;

    // What the row draws. Rows whose looks are equal draw alike, so after an edit
    // only the rows whose look changed are drawn again, and only the thumbnails
    // whose picture changed are made again.
    struct Look {
        std::string name;
        // Hidden in the slot; none for the icon.
        std::optional<bool> hidden;
        bool hiddenOrHasHiddenAncestor = false;
        // A layer's thumbnail: the image it shows in the slot, the fill that
        // tints it, and the bytes of the image's variant for the language (held,
        // so that no other bytes can take their place while a look is kept).
        std::optional<AssetName> imageName;
        std::optional<IconFill> fill;
        std::shared_ptr<const void> imageData;

        bool operator==(const Look&) const = default;
        bool sameThumbnail(const Look& other) const {
            return imageName == other.imageName && fill == other.fill && imageData == other.imageData;
        }
    };
    Look look() const;
};

// The sidebar's list around the outline: the space bar's preview, the "+" and
// "-" buttons, and the images picked from files.
struct FACETRY_KIT_EXPORT LayerList {
    std::shared_ptr<IconDocument> iconDocument;
    dk::Binding<IconMemberSelection> iconMemberSelection;
    dk::Binding<std::optional<SelectableIconMember>> peekviewTarget;
    RenderingConfiguration renderingConfiguration;

    static constexpr const char* newGroupTitle = "New Group";
    static constexpr const char* newImageTitle = "New Image…";

    enum class KeyPress { handled, ignored };
    // Opens or closes the preview of the one selected layer's image.
    KeyPress spaceKey(bool nameFieldFocused) const;
    // An empty, unnamed group at the selection's insertion point, then selected alone.
    void newGroup() const;
    // "-": not for nothing or the icon alone.
    bool canRemove() const;
    void remove(std::function<void()> beep) const;
    // Imports the files in order as the selection's insertion would; a file that
    // fails cancels them all with one line on standard error.
    void importFiles(const std::vector<std::string>& paths) const;
    // What the file picker offers: SVG, then every type the decoders read.
    static std::vector<std::string> allowedContentTypes();
};

} // namespace facetry
