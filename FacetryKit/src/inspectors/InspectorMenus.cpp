/*
 * Builds the copy and paste pair for the inspectors' context menus. The three public functions
 * differ in their titles and in the slots they pass, and one helper turns these into items. A slot
 * names a single variant, while an empty slot is what the all-variants menu passes for both items.
 */
#include <FacetryKit/InspectorMenus.h>

namespace facetry {

namespace {

constexpr const char* copyImage = "document.on.document";
constexpr const char* pasteImage = "document.on.clipboard";

// The copy and the paste item over one set of types, each with its own slot.
std::vector<InspectorMenuItem> copyAndPaste(const PropertiesPasteboardCommandHandler& handler,
                                            const std::set<CopyablePropertyType>& types, std::string copyTitle,
                                            std::string pasteTitle, const std::optional<SpecializationSlot>& copySlot,
                                            const std::optional<SpecializationSlot>& pasteSlot) {
    // Whether each item is enabled is asked once, when the menu is built. The actions capture the
    // handler, types and slot by value, so they do not depend on the caller's references still
    // being valid when an item is chosen.
    return {{std::move(copyTitle), copyImage, handler.canCopy(types, copySlot),
             [handler, types, copySlot] { handler.copy(types, copySlot); }},
            {std::move(pasteTitle), pasteImage, handler.canPaste(types, pasteSlot),
             [handler, types, pasteSlot] { handler.paste(types, pasteSlot); }}};
}

} // namespace

std::vector<InspectorMenuItem> sliceContextMenuItems(const PropertiesPasteboardCommandHandler& handler,
                                                     CopyablePropertyType type, const SpecializationSlot& slot,
                                                     bool canPasteOverrideAllSlots) {
    const std::string title(type.displayTitle());
    // Copying always uses the given slot. Only pasting can widen, by passing an empty slot in its
    // place.
    const std::optional<SpecializationSlot> pasteSlot =
        canPasteOverrideAllSlots ? std::nullopt : std::optional<SpecializationSlot>(slot);
    return copyAndPaste(handler, {type}, "Copy " + title, "Paste " + title, slot, pasteSlot);
}

std::vector<InspectorMenuItem> allVariantsContextMenuItems(const PropertiesPasteboardCommandHandler& handler,
                                                           CopyablePropertyType type) {
    const std::string title(type.displayTitle());
    return copyAndPaste(handler, {type}, "Copy All " + title + " Variants", "Paste " + title + " Variants",
                        std::nullopt, std::nullopt);
}

std::vector<InspectorMenuItem> sectionContextMenuItems(const PropertiesPasteboardCommandHandler& handler,
                                                       const std::string& sectionTitle,
                                                       const std::set<CopyablePropertyType>& types,
                                                       const std::optional<SpecializationSlot>& exclusiveSlot) {
    // Both items use the same slot, so what can be copied and what a paste changes have the same
    // scope. An empty slot gives the scope of the all-variants menu.
    return copyAndPaste(handler, types, "Copy All " + sectionTitle + " Styles", "Paste " + sectionTitle + " Styles",
                        exclusiveSlot, exclusiveSlot);
}

} // namespace facetry
