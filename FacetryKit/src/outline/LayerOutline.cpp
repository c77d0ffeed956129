/*
 * Serves an outline whose single top row is the icon composition and whose lower rows come from
 * each item's children. The coordinator registers itself as the composition's delegate, translates
 * between rows and selected members, and turns drags and drops into moves, copies or image
 * imports. LayerRow works out what one row shows at the current specialization slot, and LayerList
 * carries the commands around the list. They share the selection through a binding: code reads a
 * value, edits that copy and must write it back for the window to follow.
 */
#include <FacetryKit/LayerOutline.h>

#include <FacetryKit/PasteboardMembers.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>

namespace facetry {

namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

std::shared_ptr<Group> asGroup(const OutlineItem& item) { return std::dynamic_pointer_cast<Group>(item); }
std::shared_ptr<Layer> asLayer(const OutlineItem& item) { return std::dynamic_pointer_cast<Layer>(item); }

// Finds the group by pointer identity. The result is empty when the group does not belong to this
// composition, for example after it was removed, and callers must handle that before using an
// index.
std::optional<std::size_t> indexOf(const IconComposition& composition, const std::shared_ptr<Group>& group) {
    const auto& groups = composition.groups();
    const auto found = std::find(groups.begin(), groups.end(), group);
    if (found == groups.end()) return std::nullopt;
    return static_cast<std::size_t>(found - groups.begin());
}

} // namespace

namespace LayerOutline {

std::size_t numberOfChildren(const OutlineItem& item, const std::shared_ptr<IconComposition>& root) {
    // A null item stands for the level above the icon. It has one child, the icon, or none when
    // there is no root.
    if (!item) return root ? 1 : 0;
    return item->children().size();
}

// Answers for the same tree as numberOfChildren, so index must stay below the count given there
// for the same item. For a null item that leaves index 0 alone, and only with a root.
OutlineItem child(std::size_t index, const OutlineItem& item, const std::shared_ptr<IconComposition>& root) {
    if (!item) {
        DK_ASSERT(index == 0 && root, "Unreachable code has been reached");
        return root;
    }
    const auto children = item->children();
    DK_ASSERT(index < children.size(), "Unreachable code has been reached");
    return children[index];
}

// Anything but a layer can be expanded, so a group with no layers still counts, and so does a null
// item.
bool isExpandable(const OutlineItem& item) { return !asLayer(item); }

// The icon row is expandable but shows no control for it, so the user gets no handle there to fold
// the whole tree away.
bool showsDisclosureControl(const OutlineItem& item) { return !std::dynamic_pointer_cast<IconComposition>(item); }

// The icon row is no layer either and takes the group height.
double rowHeight(const OutlineItem& item) { return asLayer(item) ? layerRowHeight : groupRowHeight; }

OutlineItem item(const SelectableIconMember& member) {
    switch (member.kind()) {
    case SelectableIconMember::Kind::icon: return member.icon();
    case SelectableIconMember::Kind::group: return member.group();
    case SelectableIconMember::Kind::layer: return member.layer();
    }
    return nullptr;
}

} // namespace LayerOutline

// Builds in two steps because the composition is given a shared pointer to its delegate, and none
// exists while the constructor is still running.
std::shared_ptr<LayerOutlineCoordinator> LayerOutlineCoordinator::make(Configuration configuration) {
    std::shared_ptr<LayerOutlineCoordinator> coordinator(new LayerOutlineCoordinator(std::move(configuration)));
    coordinator->iconComposition_->setDelegate(coordinator);
    return coordinator;
}

// The composition is read from the member, as the parameter has been moved from by then. This
// relies on configuration_ being declared before iconComposition_ in the class, since members are
// initialised in declaration order.
LayerOutlineCoordinator::LayerOutlineCoordinator(Configuration configuration)
    : configuration_(std::move(configuration)), iconComposition_(configuration_.iconDocument->iconComposition()) {}

// Takes a new selection binding on each call, and follows the document when it now holds a
// different composition, so that insertions there are reported here.
void LayerOutlineCoordinator::update(dk::Binding<IconMemberSelection> selection) {
    if (iconComposition_ != configuration_.iconDocument->iconComposition()) {
        // Cleared only while this coordinator is still the delegate; another one may have taken
        // over the old composition and would otherwise be cut off.
        if (iconComposition_->delegate().get() == this) iconComposition_->setDelegate(nullptr);
        iconComposition_ = configuration_.iconDocument->iconComposition();
        iconComposition_->setDelegate(shared_from_this());
    }
    configuration_.iconMemberSelection = std::move(selection);
}

// Ends the reports from the composition and drops the callback, which makes a late didInsert
// harmless. A later update registers again only if the document's composition has changed in the
// meantime, because iconComposition_ is kept.
void LayerOutlineCoordinator::detach() {
    if (iconComposition_ && iconComposition_->delegate().get() == this) iconComposition_->setDelegate(nullptr);
    onGroupInserted = nullptr;
}

void LayerOutlineCoordinator::didInsert(const std::shared_ptr<Group>& group) {
    if (onGroupInserted) onGroupInserted(group);
}

std::vector<OutlineItem> LayerOutlineCoordinator::itemsToSelect() const {
    std::vector<OutlineItem> items;
    for (const auto& member : configuration_.iconMemberSelection.value().orderedMembers()) {
        items.push_back(LayerOutline::item(member));
    }
    return items;
}

// Carries a selection made in the rows over to the binding. Null rows are skipped, and the
// composition of the current selection is kept.
void LayerOutlineCoordinator::rowSelectionDidChange(const std::vector<OutlineItem>& selectedItems) {
    IconMemberSelection::MemberSet members;
    for (const auto& item : selectedItems) {
        if (item) members.insert(item->asSelectableIconMember());
    }
    const IconMemberSelection current = configuration_.iconMemberSelection.value();
    // An unchanged set is not written, which stops a loop in which the binding updates the rows
    // and the rows report the same selection back.
    if (members == current.members()) return;
    configuration_.iconMemberSelection.setValue(IconMemberSelection(current.iconComposition(), std::move(members)));
}

std::vector<MenuItemElement> LayerOutlineCoordinator::contextMenu(const OutlineItem& clicked) const {
    if (!clicked) return {};
    const IconMemberSelection current = configuration_.iconMemberSelection.value();
    const SelectableIconMember member = clicked->asSelectableIconMember();
    // With A and B selected, a click on A gives a menu for both, while a click on C gives a menu
    // for C alone and leaves A and B selected. The handler receives this subject beside the
    // binding so that it can tell the two cases apart.
    const IconMemberSelection subject =
        current.contains(member) ? current : IconMemberSelection(current.iconComposition(), {member});
    const PasteboardCommandHandler handler{subject,
                                           configuration_.iconMemberSelection,
                                           true,
                                           configuration_.presentedError,
                                           configuration_.renderingConfiguration,
                                           configuration_.iconDocument,
                                           configuration_.beep,
                                           configuration_.generalPasteboard};
    return MenuContent::PasteboardSection::elements(MenuContent::PasteboardSection::pasteboardAndStyle |
                                                        MenuContent::PasteboardSection::deleteItem,
                                                    handler);
}

// Gives the payload for dragging one row; an empty result means the row has none.
std::optional<DKPasteboardItem> LayerOutlineCoordinator::pasteboardWriter(const OutlineItem& item) const {
    if (!item) return std::nullopt;
    const IconMemberSelection current = configuration_.iconMemberSelection.value();
    // A selected row is held back when the selection as a whole cannot move. A row outside the
    // selection is not bound by that.
    if (current.contains(*item) && !current.isSelectionMovable()) return std::nullopt;
    // The document's id travels in the payload, and draggedMembers compares it at the drop to tell
    // a move within this document from members brought in from another.
    const DKUUID id = configuration_.iconDocument->id();
    try {
        if (auto group = asGroup(item)) return asPasteboardMemberItem(group, id).asPasteboardItem();
        if (auto layer = asLayer(item)) return asPasteboardMemberItem(layer, id).asPasteboardItem();
    } catch (const DKError&) {
        // A row whose payload cannot be written stays out of the drag.
    }
    // The icon row ends here as well, being neither group nor layer.
    return std::nullopt;
}

// Reads the members a drag carries and reports through sameDocument whether they come from this
// document. The flag may already be set when the second read fails, so callers should look at it
// only once they hold members.
std::optional<PasteboardMembers> LayerOutlineCoordinator::draggedMembers(const DKPasteboard& pasteboard, bool copies,
                                                                         bool& sameDocument) const {
    // Whether the drag comes from this document is the payload's own word: the
    // members resolved to this document's objects no longer carry it.
    std::optional<PasteboardMembers> members;
    try {
        members = PasteboardMembers::read(pasteboard);
        sameDocument = members && members->uniformDragSourceDocumentID() == configuration_.iconDocument->id();
        // A move needs this document's own objects, so the payload is read again and resolved to
        // them. A copy keeps the members of the first read, which are not tied to those objects.
        if (sameDocument && !copies) members = PasteboardMembers::read(pasteboard, *configuration_.iconDocument);
    } catch (const DKError&) {
        return std::nullopt;
    }
    return members;
}

// Only answers which operation a drop would be; acceptDrop does the work and checks the target
// again for itself. Images are tried before members, and a layer takes neither.
DragOperation LayerOutlineCoordinator::validateDrop(const DKPasteboard& pasteboard, const OutlineItem& target,
                                                    std::int64_t, bool copyOnly) const {
    if (IncomingImageAsset::canImportFromPasteboard(pasteboard)) {
        return asLayer(target) ? DragOperation::none : DragOperation::copy;
    }
    bool sameDocument = false;
    // Read as a move even when copyOnly is set, because only members resolved to this document's
    // objects can match the target group by pointer below.
    const auto members = draggedMembers(pasteboard, false, sameDocument);
    if (!members || !members->hasContent()) return DragOperation::none;
    // Members from this document move unless copyOnly is set; with copyOnly, or from another
    // document, they are copied.
    const DragOperation operation = sameDocument && !copyOnly ? DragOperation::move : DragOperation::copy;
    if (asLayer(target)) return DragOperation::none;
    if (auto group = asGroup(target)) {
        const auto dragged = members->groups();
        // A group cannot be dropped into itself, and this holds for a copy too.
        if (std::find(dragged.begin(), dragged.end(), group) != dragged.end()) return DragOperation::none;
    }
    return operation;
}

bool LayerOutlineCoordinator::acceptDrop(const DKPasteboard& pasteboard, const OutlineItem& target,
                                         std::int64_t childIndex, bool copyOnly) {
    if (IncomingImageAsset::canImportFromPasteboard(pasteboard)) {
        // Without a list of items the drop goes on to the member path below.
        if (const auto items = pasteboard.pasteboardItems()) {
            imageDrop(*items, target, childIndex);
            return true;
        }
    }
    bool sameDocument = false;
    auto members = draggedMembers(pasteboard, copyOnly, sameDocument);
    if (!members || !members->hasContent()) return false;
    // Where the members go; a refused drop leaves no undo name behind for the next edit.
    GroupAndLayerIndex position{0, std::nullopt};
    if (asLayer(target)) return false;
    if (auto group = asGroup(target)) {
        const auto index = indexOf(*iconComposition_, group);
        if (!index) return false;
        // A childIndex of -1 means the drop landed on the row itself, not between its children. On
        // the second group, holding three layers, it gives group 1 and layer 3, after the last
        // one; a childIndex of 2 gives group 1 and layer 2.
        position = {static_cast<std::int64_t>(*index),
                    childIndex == -1 ? static_cast<std::int64_t>(group->children().size()) : childIndex};
    } else {
        // On the icon the index counts groups and no layer position is given. Here -1 puts the
        // members in front of the first group.
        position = {childIndex == -1 ? 0 : childIndex, std::nullopt};
    }
    // copyOnly is asked first, so members copied from another document are also named Duplicate;
    // without it they are named Add.
    configuration_.iconDocument->setPendingUndoActionName(copyOnly ? "Duplicate" : sameDocument ? "Reorder" : "Add");
    IconMemberSelection selection = configuration_.iconMemberSelection.value();
    // The members are moved from here, so they must not be used after this call.
    selection.moveOrInsert(std::move(*members), position);
    configuration_.iconMemberSelection.setValue(selection);
    return true;
}

void LayerOutlineCoordinator::imageDrop(const std::vector<DKPasteboardItem>& items, const OutlineItem& target,
                                        std::int64_t childIndex) {
    const auto assets = IncomingImageAsset::extractAssetsFromPasteboardItems(items);
    // Leaves before the undo name is set, as no edit would follow to use it.
    if (assets.empty()) return;
    configuration_.iconDocument->setPendingUndoActionName("Add");
    // One asset with a suggested group name is enough for the whole drop to be treated as coming
    // from a folder.
    const bool fromFolder = std::any_of(assets.begin(), assets.end(),
                                        [](const IncomingImageAsset& asset) { return asset.suggestedGroupName; });
    IconMemberSelection selection = configuration_.iconMemberSelection.value();
    if (asLayer(target)) return;
    if (auto group = asGroup(target)) {
        const auto index = indexOf(*iconComposition_, group);
        // The target row must belong to the composition this coordinator holds; there is no
        // fallback position for a strange group.
        if (!index) DK_UNREACHABLE();
        // On the row itself the images go after the layers already there.
        const std::int64_t layerIndex = childIndex == -1 ? static_cast<std::int64_t>(group->layers().size())
                                                         : childIndex;
        // Loose images aim at the target group and folder images at the index after it: for a
        // target at 1, that is 1 and 2.
        selection.insertImportedAssets(assets,
                                       GroupAndLayerIndex{static_cast<std::int64_t>(*index) + (fromFolder ? 1 : 0),
                                                          layerIndex});
    } else {
        // On the icon row itself images go after the last group, unlike members in acceptDrop,
        // which go to the front.
        const std::int64_t groupIndex = childIndex == -1 ? static_cast<std::int64_t>(iconComposition_->groups().size())
                                                         : childIndex;
        // Loose images bring no group of their own, so an empty one is inserted first at the very
        // index the assets are then aimed at. This order matters, because afterwards groupIndex
        // names the new group.
        if (!fromFolder) iconComposition_->insertGroup(Group::make(), static_cast<std::size_t>(groupIndex));
        selection.insertImportedAssets(assets, GroupAndLayerIndex{groupIndex, std::nullopt});
    }
    configuration_.iconMemberSelection.setValue(selection);
}

// ---- Rows ---------------------------------------------------------------------------------

std::string LayerRow::name() const {
    if (auto group = member.group()) return group->inspectedName();
    if (auto layer = member.layer()) return layer->inspectedName();
    // Only the icon gets this far; it goes by the document's name, or by Icon when there is none.
    return documentDisplayName.value_or("Icon");
}

std::optional<dk::Binding<std::string>> LayerRow::editableName() const {
    if (auto group = member.group()) {
        // The closures hold the group by shared pointer, so the binding stays usable after this
        // row is gone. The layer's binding below works the same way.
        return dk::Binding<std::string>([group] { return group->inspectedName(); },
                                        [group](std::string name) { group->setInspectedName(name); });
    }
    if (auto layer = member.layer()) {
        return dk::Binding<std::string>([layer] { return layer->inspectedName(); },
                                        [layer](std::string name) { layer->setInspectedName(name); });
    }
    return std::nullopt;
}

// Gives a switch for the member's own hidden flag, narrowed from the whole specializable property
// to the value in effect at the row's slot. The icon has no such flag and gets no binding, which
// eyeSymbol relies on.
std::optional<dk::Binding<bool>> LayerRow::hiddenBinding() const {
    const SpecializationSlot at = slot();
    if (auto group = member.group()) {
        return dk::Binding<SpecializableProperty<bool>>([group] { return group->isHidden(); },
                                                        [group](SpecializableProperty<bool> value) {
                                                            group->setIsHidden(std::move(value));
                                                        })
            .effectiveValueBinding(at);
    }
    if (auto layer = member.layer()) {
        return dk::Binding<SpecializableProperty<bool>>([layer] { return layer->isHidden(); },
                                                        [layer](SpecializableProperty<bool> value) {
                                                            layer->setIsHidden(std::move(value));
                                                        })
            .effectiveValueBinding(at);
    }
    return std::nullopt;
}

const char* LayerRow::symbol() const {
    switch (member.kind()) {
    case SelectableIconMember::Kind::icon: return "app";
    case SelectableIconMember::Kind::group: return "folder";
    case SelectableIconMember::Kind::layer: return "square.3.layers.3d";
    }
    return "app";
}

// A group has only its own flag to ask, while a layer also counts as hidden when its group is. The
// icon is never reported hidden.
bool LayerRow::hiddenOrHasHiddenAncestor() const {
    if (auto group = member.group()) return group->isHidden().effectiveValue(slot());
    if (auto layer = member.layer()) return layer->isHiddenOrHasHiddenGroup(slot());
    return false;
}

std::optional<std::string> LayerRow::eyeSymbol(bool hovering) const {
    const auto hidden = hiddenBinding();
    if (!hidden) return std::nullopt;
    // This is the member's own flag: a layer that is hidden only through its group shows no
    // slashed eye.
    const bool isHidden = hidden->value();
    // A hidden member keeps its slashed eye at all times; a visible one shows the open eye only
    // under the pointer.
    if (!hovering && !isHidden) return std::nullopt;
    return std::string(isHidden ? "eye.slash" : "eye");
}

void LayerRow::hover(const dk::Binding<std::optional<SelectableIconMember>>& hoveredMember, bool entering) const {
    if (member.kind() != SelectableIconMember::Kind::layer) return;
    if (entering) {
        hoveredMember.setValue(member);
    } else if (hoveredMember.value() == member) {
        // Reached only while this row is still the hovered one. If the pointer moves from A to B
        // and B's enter arrives first, A's late leave must not wipe out B.
        hoveredMember.setValue(std::nullopt);
    }
}

// Gathers what the row draws into one value, with each specializable property read at the same
// slot. Fields that do not apply to the member's kind stay at their defaults.
LayerRow::Look LayerRow::look() const {
    Look look;
    look.name = name();
    const SpecializationSlot at = slot();
    if (auto group = member.group()) {
        look.hidden = group->isHidden().effectiveValue(at);
        // No group lies above a group, so its own flag answers both questions.
        look.hiddenOrHasHiddenAncestor = *look.hidden;
    } else if (auto layer = member.layer()) {
        look.hidden = layer->isHidden().effectiveValue(at);
        look.hiddenOrHasHiddenAncestor = layer->isHiddenOrHasHiddenGroup(at);
        look.imageName = layer->imageName().effectiveValue(at);
        // The fill is read only when the thumbnail will show it; otherwise it stays unset.
        if (thumbnailShowsFill()) look.fill = layer->fill().effectiveValue(at);
        if (look.imageName) {
            // Looked up in place: a copy of the store per row would cost more than the row.
            if (const AssetFile* file = iconComposition->asset(*look.imageName)) {
                // Reached only when the composition holds a file under this name. If not, the look
                // keeps the image name but carries no image data.
                const auto context = AssetFile::ResolutionContext::forAssetName(look.imageName,
                                                                                iconComposition->assumedSVGColorSpace(),
                                                                                false, language());
                look.imageData = file->resolvedVariant(context).first->sharedData();
            }
        }
    }
    return look;
}

// ---- The list around the outline ---------------------------------------------------------------

LayerList::KeyPress LayerList::spaceKey(bool nameFieldFocused) const {
    const IconMemberSelection selection = iconMemberSelection.value();
    const auto layer = selection.exclusivelySelectedLayer();
    if (!layer) return KeyPress::ignored;
    const SelectableIconMember member = SelectableIconMember::layer(layer);
    // Checked before the focus test, so space closes an open preview even while a name is being
    // edited.
    if (peekviewTarget.value() == member) {
        peekviewTarget.setValue(std::nullopt);
        return KeyPress::handled;
    }
    // Otherwise the space belongs to the text being typed in the name field.
    if (nameFieldFocused) return KeyPress::ignored;
    const auto name =
        layer->imageName().effectiveSpecialization(renderingConfiguration.validatedSpecializationSlot()).value;
    // A preview opens only for a layer whose image name has an entry in the asset store.
    if (name && iconDocument->iconComposition()->assetStore()[*name]) {
        peekviewTarget.setValue(member);
        return KeyPress::handled;
    }
    // A preview left open for another layer is closed, yet the key counts as ignored because
    // nothing was opened for this one.
    peekviewTarget.setValue(std::nullopt);
    return KeyPress::ignored;
}

void LayerList::newGroup() const {
    const auto composition = iconDocument->iconComposition();
    const auto group = IconComposition::Group::make();
    IconMemberSelection selection = iconMemberSelection.value();
    // The insertion index comes from the old selection, so it must be asked for before setMembers
    // replaces the members with the new group.
    composition->insertGroup(group, static_cast<std::size_t>(selection.groupInsertionIndex()));
    selection.setMembers({SelectableIconMember::group(group)});
    iconMemberSelection.setValue(selection);
}

// Follows the same rule by which the command handler refuses a delete: there must be members, and
// not just the icon.
bool LayerList::canRemove() const {
    const IconMemberSelection selection = iconMemberSelection.value();
    const auto& members = selection.members();
    return !members.empty() && !(members.size() == 1 && *members.begin() == selection.icon());
}

// Subject and binding come from the same selection, so the handler edits the window's selection
// directly. The error binding reads as empty and drops what is written to it, leaving the beep as
// the only sign that nothing was removed.
void LayerList::remove(std::function<void()> beep) const {
    const PasteboardCommandHandler handler{iconMemberSelection.value(),
                                           iconMemberSelection,
                                           true,
                                           dk::Binding<std::optional<DKError>>([] { return std::optional<DKError>(); },
                                                                               [](std::optional<DKError>) {}),
                                           renderingConfiguration,
                                           iconDocument,
                                           std::move(beep)};
    handler.deleteSelection();
}

void LayerList::importFiles(const std::vector<std::string>& paths) const {
    std::vector<IncomingImageAsset> assets;
    try {
        // The files are all read before the selection is touched, so if the second of three fails,
        // the first is not added either.
        for (const auto& path : paths) assets.push_back(IncomingImageAsset::fromFile(DKURL::fileURL(path)));
    } catch (const DKError& error) {
        // The picker's failure is reported, never shown: the user sees nothing added.
        dk::reportAssertionMessage("Failed to import image: " + error.localizedDescription(),
                                   dk::detail::fileIdentifier(FACETRY_MODULE_NAME, "LayerList.cpp"), 50);
        return;
    }
    IconMemberSelection selection = iconMemberSelection.value();
    selection.insertImportedAssets(assets);
    iconMemberSelection.setValue(selection);
}

// Puts SVG first and adds the other importable types in their own order.
std::vector<std::string> LayerList::allowedContentTypes() {
    std::vector<std::string> types{"image/svg+xml"};
    for (const auto& type : IncomingImageAsset::importableTypes()) {
        // The front entry is the SVG type, so it is not listed twice: PNG followed by SVG comes
        // out as SVG, PNG.
        if (type != types.front()) types.push_back(type);
    }
    return types;
}

} // namespace facetry
