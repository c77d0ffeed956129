#include "displaylist/Style.h"

#include "displaylist/Builder.h"
#include "displaylist/Item.h"

namespace QX::DisplayList {

void Style::pass_on(Builder& builder, Layer& layer, Item* item, uint32_t flags) const {
    if (previous) {
        previous->draw(builder, layer, item, flags);
    } else {
        builder.null_style_draw(item, layer, flags);
    }
}

Rect Style::enclosed_bounds(const StyleList* enclosed, const Item& item, uint32_t flags) {
    if (!enclosed) return item.bounds(flags);
    return enclosed->style->bounds(enclosed->next, item, flags);
}

} // namespace QX::DisplayList
