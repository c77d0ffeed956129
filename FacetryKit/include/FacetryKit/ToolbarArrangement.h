#pragma once

// A customisable toolbar without widgets: the items it offers (in their own
// order, some of them in the default set), which of them are placed and in what
// order. The user removes, re-adds and reorders items; every change is kept
// under the toolbar's identifier, by item identifier, and read back when a
// window builds the same toolbar again.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/MenuContent.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT ToolbarItemDescription {
    std::string identifier;
    // What the customisation menu calls the item.
    std::string label;
    bool inDefaultSet = true;
};

class FACETRY_KIT_EXPORT ToolbarArrangement {
public:
    // Where an arrangement is kept: none read is the default set; an empty
    // value written takes the stored arrangement away.
    struct Store {
        std::function<std::optional<nlohmann::json>()> read;
        std::function<void(const std::optional<nlohmann::json>&)> write;
        // The application's user defaults, under the toolbar's key.
        static Store applicationDefaults(const std::string& toolbarIdentifier);
    };
    // The user-defaults key of a toolbar's arrangement.
    static std::string defaultsKey(const std::string& toolbarIdentifier);

    // Reads the kept arrangement: identifiers the toolbar does not offer (an
    // item of another build, a damaged file) and repeats are dropped; a value
    // that is no list of identifiers counts as none.
    ToolbarArrangement(std::string identifier, std::vector<ToolbarItemDescription> offered, Store store);

    const std::string& identifier() const { return identifier_; }
    const std::vector<ToolbarItemDescription>& offeredItems() const { return offered_; }
    const std::vector<std::string>& placedItems() const { return placed_; }
    std::vector<std::string> defaultItems() const;
    bool isPlaced(const std::string& item) const;
    bool isDefault() const { return placed_ == defaultItems(); }

    // Each change is kept at once and answers whether it changed anything; an
    // item the toolbar does not offer changes nothing.
    bool remove(const std::string& item);
    // Places an unplaced item at `index` (clamped to the end).
    bool insert(const std::string& item, std::size_t index);
    // Places an unplaced item after the placed items that come before it in the offered order.
    bool add(const std::string& item);
    // Moves a placed item to `index` among the placed items (clamped to the end).
    bool move(const std::string& item, std::size_t index);
    // Back to the default set; the kept arrangement goes, so the toolbar follows the default from now on.
    void resetToDefault();

private:
    std::optional<std::size_t> offeredIndex(const std::string& item) const;
    void keep();

    std::string identifier_;
    std::vector<ToolbarItemDescription> offered_;
    Store store_;
    std::vector<std::string> placed_;
};

// The toolbar's customisation menu, opened over `itemUnderPointer` (none:
// over the bar's empty room): moving that item left or right and removing it,
// then every offered item with a check mark while it is placed (choosing it
// removes or re-adds it), then going back to the default set. `changed` runs
// after each change the menu makes.
FACETRY_KIT_EXPORT std::vector<MenuItemElement> toolbarCustomizationMenu(
    ToolbarArrangement& arrangement, const std::optional<std::string>& itemUnderPointer, std::function<void()> changed);

// The document window's toolbar above the canvas.
struct FACETRY_KIT_EXPORT DocumentToolbar {
    static constexpr const char* identifier = "canvas-toolbar";
    // Its items in order. "effects" and "localization" are offered but not
    // placed at first; "localization" is offered only with internal features.
    static std::vector<ToolbarItemDescription> items(bool internalFeatures);
};

} // namespace facetry
