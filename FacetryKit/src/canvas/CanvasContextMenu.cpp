/*
 * Builds the canvas context menu: the pasteboard, style and delete items come first, then the
 * arrange items, which are given the same subject, rendering configuration and document as the
 * handler passed in.
 */
#include <FacetryKit/CanvasContextMenu.h>

namespace facetry {

std::vector<MenuItemElement> canvasContextMenuItems(const PasteboardCommandHandler& handler) {
    using MenuContent::PasteboardSection;
    auto items =
        PasteboardSection::elements(PasteboardSection::pasteboardAndStyle | PasteboardSection::deleteItem, handler);
    const MenuContent::ArrangeSection arrange{MenuContentContext::contextMenu,
                                              ArrangeCommandHandler{handler.subject, handler.renderingConfiguration,
                                                                    handler.iconDocument}};
    for (auto& item : arrange.body()) items.push_back(std::move(item));
    return items;
}

} // namespace facetry
