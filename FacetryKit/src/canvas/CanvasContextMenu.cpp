#include <FacetryKit/CanvasContextMenu.h>

#include <FacetryKit/PasteboardMembers.h>

namespace facetry {

std::vector<CanvasMenuItem> canvasContextMenuItems(const PasteboardCommandHandler& handler) {
    const IconMemberSelection& subject = handler.subject;
    const bool hasPayload = subject.pasteboardMembers().has_value();
    const auto item = [&handler](std::string title, std::string image, bool enabled,
                                 void (PasteboardCommandHandler::*command)() const) {
        return CanvasMenuItem{CanvasMenuItem::Kind::item, std::move(title), std::move(image), enabled,
                              [handler, command] { (handler.*command)(); }};
    };
    std::vector<CanvasMenuItem> items{
        item("Cut", "scissors", hasPayload, &PasteboardCommandHandler::cut),
        item("Copy", "document.on.document", hasPayload, &PasteboardCommandHandler::copy),
        item("Paste", "document.on.clipboard", subject.canPaste(*handler.generalPasteboard),
             &PasteboardCommandHandler::paste),
        item("Duplicate", "plus.square.on.square", hasPayload, &PasteboardCommandHandler::duplicate),
        CanvasMenuItem::divider(),
        item("Delete", "trash", !handler.isRejected(), &PasteboardCommandHandler::deleteSelection),
        CanvasMenuItem::divider(),
    };
    if (subject.members().size() == 1) {
        items.push_back(item("Copy Style", "document.on.document", true, &PasteboardCommandHandler::copyStyle));
    }
    if (subject.canPasteProperties()) {
        items.push_back(
            item("Paste Style", "document.on.clipboard", true, &PasteboardCommandHandler::pasteStyleCommand));
    }
    items.push_back(CanvasMenuItem::divider());
    return items;
}

} // namespace facetry
