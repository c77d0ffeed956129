/*
 * Keeps the ordered list of items placed on a toolbar, lets it be edited, and builds the menu that
 * offers those edits. The constructor starts from the default set and replaces it with the list
 * read from the store, if that is usable. A successful edit changes the list in memory first and
 * then writes the whole list, or no value after a reset, back through the store. Edits that can
 * fail return whether they changed something, and the menu calls its changed callback only on
 * true. Loaded and inserted identifiers must be offered and not yet placed.
 */
#include <FacetryKit/ToolbarArrangement.h>

#include <FacetryKit/InterfaceAdditions.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/UserDefaults.h>

#include <algorithm>

namespace facetry {

std::string ToolbarArrangement::defaultsKey(const std::string& toolbarIdentifier) {
    return "ToolbarItems " + toolbarIdentifier;
}

ToolbarArrangement::Store ToolbarArrangement::Store::applicationDefaults(const std::string& toolbarIdentifier) {
    // The closures hold their own copy of the key, so the returned Store does not depend on the
    // argument staying alive.
    const std::string key = defaultsKey(toolbarIdentifier);
    return {[key]() -> std::optional<nlohmann::json> {
                try {
                    return dk::UserDefaults::value(key, applicationDefaultsDomain);
                } catch (const DKError&) {
                    // A failed read looks the same as an absent value, so the constructor stays
                    // with the default set.
                    return std::nullopt;
                }
            },
            [key](const std::optional<nlohmann::json>& value) {
                try {
                    dk::UserDefaults::setValue(key, value, applicationDefaultsDomain);
                } catch (const DKError&) {
                    // An unwritable defaults file costs only the arrangement's
                    // persistence; the toolbar itself keeps it for this run.
                }
            }};
}

// defaultItems() reads offered_, so offered_ must be initialized before placed_; that order
// follows the member declarations in the class, not this list.
ToolbarArrangement::ToolbarArrangement(std::string identifier, std::vector<ToolbarItemDescription> offered, Store store)
    : identifier_(std::move(identifier)), offered_(std::move(offered)), store_(std::move(store)),
      placed_(defaultItems()) {
    const auto kept = store_.read ? store_.read() : std::nullopt;
    if (!kept || !kept->is_array()) return;
    std::vector<std::string> placed;
    for (const auto& element : *kept) {
        // One element that is not a string discards the whole kept list, while an unoffered or
        // repeated string is only skipped. With grid and zoom offered, ["zoom", "old", "zoom"]
        // loads as zoom alone, but ["zoom", 3] leaves the default set. An empty array is a valid
        // choice and gives an empty toolbar.
        if (!element.is_string()) return;
        const auto item = element.get<std::string>();
        if (offeredIndex(item) && std::find(placed.begin(), placed.end(), item) == placed.end()) placed.push_back(item);
    }
    placed_ = std::move(placed);
}

std::vector<std::string> ToolbarArrangement::defaultItems() const {
    std::vector<std::string> items;
    for (const auto& item : offered_)
        if (item.inDefaultSet) items.push_back(item.identifier);
    return items;
}

std::optional<std::size_t> ToolbarArrangement::offeredIndex(const std::string& item) const {
    const auto found = std::find_if(offered_.begin(), offered_.end(),
                                    [&](const ToolbarItemDescription& d) { return d.identifier == item; });
    if (found == offered_.end()) return std::nullopt;
    return std::size_t(found - offered_.begin());
}

bool ToolbarArrangement::isPlaced(const std::string& item) const {
    return std::find(placed_.begin(), placed_.end(), item) != placed_.end();
}

bool ToolbarArrangement::remove(const std::string& item) {
    const auto found = std::find(placed_.begin(), placed_.end(), item);
    if (found == placed_.end()) return false;
    placed_.erase(found);
    keep();
    return true;
}

// An index past the end appends. Nothing is stored when the item is refused.
bool ToolbarArrangement::insert(const std::string& item, std::size_t index) {
    if (!offeredIndex(item) || isPlaced(item)) return false;
    placed_.insert(placed_.begin() + std::ptrdiff_t(std::min(index, placed_.size())), item);
    keep();
    return true;
}

bool ToolbarArrangement::add(const std::string& item) {
    const auto order = offeredIndex(item);
    if (!order || isPlaced(item)) return false;
    // After the last placed item that the offered order puts before it.
    std::size_t index = 0;
    // With the document toolbar's offered order, adding grid (1) to zoom, background, size (4, 0,
    // 3) finds only background before it, so index becomes 1 and the result is zoom, background,
    // grid, size. If no placed item comes earlier, the new one goes first.
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        if (offeredIndex(placed_[i]) < order) index = i + 1;
    }
    return insert(item, index);
}

bool ToolbarArrangement::move(const std::string& item, std::size_t index) {
    const auto found = std::find(placed_.begin(), placed_.end(), item);
    if (found == placed_.end()) return false;
    const auto from = std::size_t(found - placed_.begin());
    // The index is the item's final position, counted after it has been taken out: moving a to 1
    // in a, b, c gives b, a, c. The list holds at least the found item, so size() - 1 cannot wrap.
    const std::size_t to = std::min(index, placed_.size() - 1);
    if (from == to) return false;
    placed_.erase(found);
    placed_.insert(placed_.begin() + std::ptrdiff_t(to), item);
    keep();
    return true;
}

void ToolbarArrangement::resetToDefault() {
    placed_ = defaultItems();
    // Writes no value instead of today's default list, so a store that then reads back nothing
    // lets a later run pick up whatever the default set is by then.
    if (store_.write) store_.write(std::nullopt);
}

void ToolbarArrangement::keep() {
    if (store_.write) store_.write(nlohmann::json(placed_));
}

std::vector<MenuItemElement> toolbarCustomizationMenu(ToolbarArrangement& arrangement,
                                                      const std::optional<std::string>& itemUnderPointer,
                                                      std::function<void()> changed) {
    // The actions keep this pointer, so the arrangement must outlive the menu. Positions, enabled
    // states and check marks are taken now; after an edit the menu has to be built again.
    ToolbarArrangement* toolbar = &arrangement;
    const auto then = [changed](auto edit) {
        return [edit, changed] {
            if (edit() && changed) changed();
        };
    };
    std::vector<MenuItemElement> menu;
    const auto& placed = arrangement.placedItems();
    const auto under = itemUnderPointer ? std::find(placed.begin(), placed.end(), *itemUnderPointer) : placed.end();
    if (under != placed.end()) {
        // Copied because the actions run later, and under points into the list that they change.
        const std::string item = *under;
        const auto index = std::size_t(under - placed.begin());
        std::string label = item;
        for (const auto& offered : arrangement.offeredItems())
            if (offered.identifier == item) label = offered.label;
        // index - 1 would wrap at the first position, so the entry is enabled only beyond it.
        menu.push_back(MenuItemElement::item("Move Left", "",
                                             then([toolbar, item, index] { return toolbar->move(item, index - 1); }),
                                             index > 0));
        menu.push_back(MenuItemElement::item("Move Right", "",
                                             then([toolbar, item, index] { return toolbar->move(item, index + 1); }),
                                             index + 1 < placed.size()));
        menu.push_back(MenuItemElement::item("Remove “" + label + "”", "",
                                             then([toolbar, item] { return toolbar->remove(item); }), true));
        menu.push_back(MenuItemElement::divider());
    }
    for (const auto& offered : arrangement.offeredItems()) {
        const std::string item = offered.identifier;
        // The action asks isPlaced again when it runs, so it toggles the state of that moment, not
        // the one the check mark shows.
        MenuItemElement element = MenuItemElement::item(offered.label, "", then([toolbar, item] {
                                                            return toolbar->isPlaced(item) ? toolbar->remove(item)
                                                                                           : toolbar->add(item);
                                                        }),
                                                        true);
        element.checked = arrangement.isPlaced(item);
        menu.push_back(std::move(element));
    }
    menu.push_back(MenuItemElement::divider());
    menu.push_back(MenuItemElement::item("Use Default Set", "", then([toolbar] {
                                             toolbar->resetToDefault();
                                             return true;
                                         }),
                                         !arrangement.isDefault()));
    return menu;
}

std::vector<ToolbarItemDescription> DocumentToolbar::items(bool internalFeatures) {
    // The order here is the one add() follows when it puts an item back, and the flag decides
    // membership of the default set.
    std::vector<ToolbarItemDescription> items{{"background", "Background", true},
                                              {"grid", "Grid", true},
                                              {"lightAngle", "Light Angle", true},
                                              {"size", "Size", true},
                                              {"zoom", "Zoom", true},
                                              {"effects", "Effects", false}};
    if (internalFeatures) items.push_back({"localization", "Localization", false});
    return items;
}

} // namespace facetry
