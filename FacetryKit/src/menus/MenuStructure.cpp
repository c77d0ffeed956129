#include <FacetryKit/MenuStructure.h>

#include <algorithm>

namespace facetry {

namespace {

bool sameLine(const MenuItemElement& shown, const MenuItemElement& next) {
    if (shown.kind != next.kind) return false;
    switch (shown.kind) {
    case MenuItemElement::Kind::divider: return true;
    case MenuItemElement::Kind::submenu: return sameMenuStructure(shown.children, next.children);
    case MenuItemElement::Kind::item:
        // The symbol is drawn once, when the item is made; a toggle is made
        // checkable and an alternate is watched for the Alt key only then.
        return shown.systemImage == next.systemImage && shown.checked.has_value() == next.checked.has_value() &&
               (shown.alternate != nullptr) == (next.alternate != nullptr);
    }
    return false;
}

} // namespace

bool sameMenuStructure(const std::vector<MenuItemElement>& shown, const std::vector<MenuItemElement>& next) {
    return std::equal(shown.begin(), shown.end(), next.begin(), next.end(), sameLine);
}

} // namespace facetry
