/*
 * Builds the arrange and pasteboard items that menus share. A section turns a command handler and
 * a bit mask of subsections into a flat list of items and dividers. Each action captures its own
 * copy of the handler, so it acts on the selection the list was built for and does not depend on
 * the section staying alive. Titles of reorder items name what is selected, through
 * memberKindWord(), and enabled states are settled while the list is built.
 */
#include <FacetryKit/MenuContent.h>

#include <FacetryModel/IconCompositionGroup.h>

namespace facetry::MenuContent {

namespace {

using Handler = ArrangeCommandHandler;
using Axis = Handler::Axis;
using Direction = Handler::OrderDirection;
using Amount = Handler::OrderAmount;

// Leaves out the middle word together with its space when there is no kind: "Bring", "Layers",
// "Forward" gives "Bring Layers Forward", and without a kind "Bring Forward".
std::string joined(const std::string& first, const std::optional<std::string>& kind, const std::string& last) {
    return first + (kind ? " " + *kind : "") + " " + last;
}

// One reorder command. The title is split in two so that the kind of the selected members can go
// in between.
struct ReorderRow {
    const char* first;
    const char* last;
    const char* systemImage;
    const char* key;
    Direction direction;
    Amount amount;
};

// Both rows of a direction share a key letter; the modifiers that shortcutModifiers() derives from
// the amount tell one hop from all the way.
const ReorderRow reorderRows[] = {
    {"Bring", "Forward", "square.2.layers.3d.top.filled", "F", Direction::forward, Amount::oneHop},
    {"Bring", "to Front", "square.3.layers.3d.top.filled", "F", Direction::forward, Amount::allTheWay},
    {"Send", "Backward", "square.2.layers.3d.bottom.filled", "B", Direction::backward, Amount::oneHop},
    {"Send", "to Back", "square.3.layers.3d.bottom.filled", "B", Direction::backward, Amount::allTheWay},
};

// Makes one item plus an alternate that does the same to the containing groups. With a layer
// selected, the first can read "Bring Layer Forward" and the alternate "Bring Group Forward".
// Without a handler both are still made, but disabled and with no kind in their titles.
MenuItemElement reorderItem(const ReorderRow& row, const std::optional<Handler>& handler, MenuContentContext context) {
    const auto kind = handler ? memberKindWord(handler->subject.seniorMembers()) : std::nullopt;
    MenuItemElement item = MenuItemElement::item(
        joined(row.first, kind, row.last), row.systemImage,
        [handler, row] {
            if (handler) handler->reorder(row.direction, row.amount);
        },
        handler && handler->canReorder(row.direction));
    // Outside the main menu the item carries no shortcut, and neither does its alternate, which
    // copies this field below.
    if (context == MenuContentContext::mainMenu) {
        const auto modifiers = Handler::shortcutModifiers(row.amount);
        item.shortcut = KeyShortcut{row.key, modifiers.command, modifiers.shift, modifiers.option};
    }
    // The alternate acts on the groups that hold the selection.
    std::optional<Handler> groups;
    if (handler) {
        // Copying the whole handler keeps its configuration and document; only the subject is
        // replaced, by a selection of the containing groups in the same composition.
        groups = *handler;
        groups->subject = IconMemberSelection(handler->subject.iconComposition(), handler->subject.containingGroups());
    }
    const auto groupKind = groups ? memberKindWord(groups->subject.seniorMembers()) : std::nullopt;
    auto alternate = std::make_shared<MenuItemElement>(MenuItemElement::item(
        joined(row.first, groupKind, row.last), row.systemImage,
        [groups, row] {
            if (groups) groups->reorder(row.direction, row.amount);
        },
        groups && groups->canReorder(row.direction)));
    alternate->shortcut = item.shortcut;
    item.alternate = std::move(alternate);
    return item;
}

// Gives 0 both without a handler and when the selection has no homogeneous layers to offer, which
// disables the align and distribute items in either case.
std::size_t selectedLayerCount(const std::optional<Handler>& handler) {
    if (!handler) return 0;
    const auto layers = handler->subject.homogeneousLayers();
    return layers ? layers->size() : 0;
}

} // namespace

// Gives a word only when the members are all of one kind: two layers give "Layers", one group
// gives "Group". An empty set, or a layer together with a group, gives nullopt, and the title then
// goes without a kind.
std::optional<std::string> memberKindWord(const IconMemberSelection::MemberSet& members) {
    if (members.empty()) return std::nullopt;
    const auto kind = members.begin()->kind();
    for (const auto& member : members) {
        if (member.kind() != kind) return std::nullopt;
    }
    const bool several = members.size() > 1;
    switch (kind) {
    case SelectableIconMember::Kind::group: return std::string(several ? "Groups" : "Group");
    case SelectableIconMember::Kind::layer: return std::string(several ? "Layers" : "Layer");
    case SelectableIconMember::Kind::icon: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<MenuItemElement> ArrangeSection::body() const {
    std::vector<MenuItemElement> items;
    // An invalid selection empties the whole section, dividers included. A missing handler is a
    // different case: the rows are still listed, but disabled.
    if (commandHandler && !commandHandler->subject.selectionIsValid()) return items;
    if (subsections & order) {
        for (const auto& row : reorderRows) items.push_back(reorderItem(row, commandHandler, contentContext));
    }
    items.push_back(MenuItemElement::divider());
    // A local copy for the closures below to capture. Naming the member in them would capture
    // `this`, and the section may be gone by the time an item is chosen.
    const std::optional<Handler> handler = commandHandler;
    const std::size_t layers = selectedLayerCount(handler);
    if (subsections & align) {
        struct AlignRow {
            const char* title;
            const char* systemImage;
            Axis axis;
            // Position along the axis: 0 is left or top, 0.5 the middle, 1 right or bottom.
            double fraction;
        };
        const AlignRow rows[] = {
            {"Align Left", "align.horizontal.left", Axis::horizontal, 0},
            {"Align Center", "align.horizontal.center", Axis::horizontal, 0.5},
            {"Align Right", "align.horizontal.right", Axis::horizontal, 1},
            {"Align Top", "align.vertical.top", Axis::vertical, 0},
            {"Align Middle", "align.vertical.center", Axis::vertical, 0.5},
            {"Align Bottom", "align.vertical.bottom", Axis::vertical, 1},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            // Index 3 is the first vertical row, so this divider parts the three horizontal rows
            // from the three vertical ones. Inserting a row before it means changing the number.
            if (i == 3) items.push_back(MenuItemElement::divider());
            const AlignRow row = rows[i];
            // Enabled from two layers up, as one layer has no other to line up with.
            items.push_back(MenuItemElement::item(
                row.title, row.systemImage,
                [handler, row] {
                    if (handler) handler->align(row.axis, row.fraction);
                },
                layers >= 2));
        }
    }
    items.push_back(MenuItemElement::divider());
    if (subsections & distribute) {
        struct DistributeRow {
            const char* title;
            const char* systemImage;
            Axis axis;
            bool centers;
        };
        const DistributeRow rows[] = {
            {"Distribute Horizontal Space", "distribute.horizontal", Axis::horizontal, false},
            {"Distribute Horizontal Centers", "distribute.horizontal.center", Axis::horizontal, true},
            {"Distribute Vertical Space", "distribute.vertical", Axis::vertical, false},
            {"Distribute Vertical Centers", "distribute.vertical.center", Axis::vertical, true},
        };
        for (const DistributeRow& row : rows) {
            // Enabled from three layers up: with two there is no layer in between to space out.
            // Two selected layers therefore enable the align rows but not these. The closure
            // copies `row`, since the table is local to this block.
            items.push_back(MenuItemElement::item(
                row.title, row.systemImage,
                [handler, row] {
                    if (!handler) return;
                    if (row.centers) {
                        handler->distributeCenters(row.axis);
                    } else {
                        handler->distributeSpace(row.axis);
                    }
                },
                layers >= 3));
        }
    }
    return items;
}

// Unlike the Edit menu, which lists the style items disabled, this leaves them out when they do
// not apply. The handler must have a pasteboard whenever the pasteboard part is asked for, because
// it is dereferenced for Paste.
std::vector<MenuItemElement> PasteboardSection::elements(std::int64_t subsections,
                                                         const PasteboardCommandHandler& handler) {
    std::vector<MenuItemElement> items;
    // Governs two separate stretches of the list: the items from Cut to Duplicate, and the style
    // items after Delete.
    const bool pasteboard = subsections & pasteboardAndStyle;
    const bool payload = handler.hasPasteboardPayload();
    if (pasteboard) {
        items.push_back(MenuItemElement::item(
            "Cut", "scissors", [handler] { handler.cut(); }, payload));
        items.push_back(MenuItemElement::item(
            "Copy", "document.on.document", [handler] { handler.copy(); }, payload));
        items.push_back(MenuItemElement::item(
            "Paste", "document.on.clipboard", [handler] { handler.paste(); },
            handler.subject.canPaste(*handler.generalPasteboard)));
        items.push_back(MenuItemElement::item(
            "Duplicate", "plus.square.on.square", [handler] { handler.duplicate(); }, payload));
    }
    items.push_back(MenuItemElement::divider());
    // Delete has its own bit in the mask and its own test, so it can be offered without the
    // pasteboard items and be enabled when Cut is not.
    if (subsections & deleteItem) {
        items.push_back(MenuItemElement::item(
            "Delete", "trash", [handler] { handler.deleteSelection(); }, !handler.isRejected()));
    }
    items.push_back(MenuItemElement::divider());
    if (pasteboard && handler.subject.members().size() == 1) {
        items.push_back(MenuItemElement::item(
            "Copy Style", "document.on.document", [handler] { handler.copyStyle(); }, true));
    }
    if (pasteboard && handler.subject.canPasteProperties()) {
        items.push_back(MenuItemElement::item(
            "Paste Style", "document.on.clipboard", [handler] { handler.pasteStyleCommand(); }, true));
    }
    items.push_back(MenuItemElement::divider());
    return items;
}

} // namespace facetry::MenuContent
