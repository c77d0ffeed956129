/*
 * Works out which rows a property inspector shows for the selection, what each row offers, and
 * what a click on it does. The slots specialised by the selected members, plus the base slot,
 * become the rows; in focused mode a single row for the focused slot replaces them. The variation
 * methods decide from the available platforms and the focused slot what may be added, and
 * accessory turns that into a row's icon. A click goes through selectAction, which may find
 * nothing to do, and then performSelectAction, which writes the rendering configuration.
 */
#include <FacetryKit/SpecializablePropertyInspector.h>

#include <FacetryKit/IconDocument.h>

#include <DKFoundation/DKError.h>

namespace facetry {

InspectedDocument InspectedDocument::of(const std::shared_ptr<IconDocument>& document) {
    // The inspector never keeps the window's document alive.
    std::weak_ptr<IconDocument> weak = document;
    return {[weak]() -> std::shared_ptr<IconComposition> {
                const auto held = weak.lock();
                // Gives null once the document is gone, so callers have to check the composition,
                // as selectAction does.
                return held ? held->iconComposition() : nullptr;
            },
            [weak](std::string name) {
                if (const auto held = weak.lock()) held->setPendingUndoActionName(std::move(name));
            }};
}

void SpecializablePropertyInspectorBase::setPendingUndoActionName(std::string name) const {
    // The callback is optional; without one the name is simply dropped.
    if (context_.document.setPendingUndoActionName) context_.document.setPendingUndoActionName(std::move(name));
}

bool SpecializablePropertyInspectorBase::isFocusedMode() const {
    return context_.environment.primarySlotComponent.has_value() && context_.environment.focusOnPrimarySlotComponent;
}

SpecializationSlot SpecializablePropertyInspectorBase::focusedSlot() const {
    return context_.renderingConfiguration.value().validatedSpecializationSlot();
}

std::optional<Platform> SpecializablePropertyInspectorBase::validatedPlatform() const {
    return context_.renderingConfiguration.value().validPlatform();
}

std::vector<SpecializationSlot> SpecializablePropertyInspectorBase::allSlots() const {
    std::vector<SpecializationSlot> slots;
    for (const auto& member : specializedSlots()) slots.insert(slots.end(), member.begin(), member.end());
    // The base slot is always added, so the list is never empty and there is a row even when no
    // member has a variation.
    slots.push_back(SpecializationSlot::base());
    std::stable_sort(slots.begin(), slots.end(), SpecializationSlot::compareDisplayOrder);
    // unique removes only neighbouring duplicates and so depends on the sort above. Members with
    // slots {A} and {A, B} give A, A, B and base before this step, and three slots after it.
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

SpecializationRow SpecializablePropertyInspectorBase::listRow(const SpecializationSlot& slot) const {
    // Gathers the slots and sources for this one row; rows() uses the other overload so as not to
    // repeat that work.
    return listRow(slot, allSlots(), providingSlots(focusedSlot()));
}

SpecializationRow SpecializablePropertyInspectorBase::listRow(const SpecializationSlot& slot,
                                                              const std::vector<SpecializationSlot>& slots,
                                                              const std::vector<SpecializationSlot>& providing) const {
    SpecializationRow row;
    row.slot = slot;
    row.isBase = slot.isBaseSlot();
    row.label = row.isBase ? title() : slot.displayName();
    row.id = {title(), slot};
    row.isFirst = !slots.empty() && slots.front() == slot;
    row.isOnly = slots.size() == 1;
    row.multipleSlicesPresent = slots.size() > 1;
    // all_of is true for an empty list, so with no providing slots each row counts as the primary
    // source, and selectAction then offers nothing for it.
    row.isUniformlyPrimarySource = std::all_of(providing.begin(), providing.end(),
                                               [&](const SpecializationSlot& source) { return source == slot; });
    if (!row.isBase) row.isUniformlyPresent = allMembersHaveVariation(slot);
    return row;
}

SpecializationRow SpecializablePropertyInspectorBase::focusedRow() const {
    SpecializationRow row;
    row.slot = focusedSlot();
    row.label = title();
    // The id uses the base slot, not the focused one, so the row keeps its identity while the
    // focus moves between slots. The suffix keeps it apart from the base row of the list.
    row.id = {title() + ".focused", SpecializationSlot::base()};
    return row;
}

std::vector<SpecializationRow> SpecializablePropertyInspectorBase::rows() const {
    if (isFocusedMode()) return {focusedRow()};
    // The slots and their sources are read once for the whole list, not once a row.
    const auto slots = allSlots();
    const auto providing = providingSlots(focusedSlot());
    std::vector<SpecializationRow> rows;
    for (const auto& slot : slots) rows.push_back(listRow(slot, slots, providing));
    return rows;
}

bool SpecializablePropertyInspectorBase::canVaryAppearance() const {
    const auto platform = validatedPlatform();
    // Having no valid platform counts as being able to vary the appearance.
    return !platform || *platform != Platform::Wristal;
}

bool SpecializablePropertyInspectorBase::canVaryIdiom() const {
    return context_.environment.inspectorEnvironmentValue.selectablePlatforms().size() > 1;
}

bool SpecializablePropertyInspectorBase::canVaryIdiomAndAppearance() const {
    const auto selectable = context_.environment.inspectorEnvironmentValue.selectablePlatforms();
    // A combined variation needs at least two platforms other than Wristal. With Pocketa and
    // Wristal selectable, canVaryIdiom holds because there are two, but this count is 1, so the
    // combined option is not offered.
    const auto squares = std::count_if(selectable.begin(), selectable.end(),
                                       [](Platform platform) { return platform != Platform::Wristal; });
    return canVaryAppearance() && squares > 1;
}

bool SpecializablePropertyInspectorBase::hasSingleVariationOption() const {
    // The inequality acts as an exclusive or: exactly one of the two dimensions may vary. With
    // Pocketa alone selectable and current, only the appearance can, so there is a single option.
    return (canVaryAppearance() != canVaryIdiom()) && !canVaryIdiomAndAppearance();
}

std::optional<SpecializationSlot> SpecializablePropertyInspectorBase::singleVariationSlot() const {
    if (!hasSingleVariationOption()) return std::nullopt;
    const SpecializationSlot focused = focusedSlot();
    // Keeps the focused value in the dimension that can vary and sets the other to base.
    if (canVaryAppearance()) return SpecializationSlot(Idiom::base, focused.appearance);
    return SpecializationSlot(focused.idiom, Appearance::base);
}

std::vector<VariationOption> SpecializablePropertyInspectorBase::variationOptions() const {
    const SpecializationSlot focused = focusedSlot();
    std::vector<VariationOption> options;
    const auto offer = [&](bool holds, SpecializationSlot slot) {
        // The last field turns false once every member has the slot; the option itself stays in
        // the list.
        if (holds) options.push_back({slot, "Vary for " + slot.displayName(), !allMembersHaveVariation(slot)});
    };
    offer(canVaryAppearance(), {Idiom::base, focused.appearance});
    offer(canVaryIdiom(), {focused.idiom, Appearance::base});
    offer(canVaryIdiomAndAppearance(), focused);
    return options;
}

bool SpecializablePropertyInspectorBase::allMembersHaveVariation(const SpecializationSlot& slot) const {
    const auto specialized = specializedSlots();
    // With no members this is true, as for any all_of over an empty range.
    return std::all_of(specialized.begin(), specialized.end(), [&](const auto& member) {
        return std::find(member.begin(), member.end(), slot) != member.end();
    });
}

SliceAccessory SpecializablePropertyInspectorBase::accessory(const SpecializationRow& row, bool hovered) const {
    if (isFocusedMode()) return SliceAccessory::icon;
    if (!row.isBase) return hovered ? SliceAccessory::removeVariation : SliceAccessory::none;
    if (!hovered || !canVary()) return SliceAccessory::icon;
    const auto single = singleVariationSlot();
    // Adding is withheld only when the single possible variation already exists on every member.
    // With several options, single is empty and the add control stays, whatever the members
    // already have.
    return !single || !allMembersHaveVariation(*single) ? SliceAccessory::addVariation : SliceAccessory::icon;
}

std::optional<SelectAction> SpecializablePropertyInspectorBase::selectAction(const SpecializationRow& row) const {
    // The row already supplies the focused value for all, so selecting it would change nothing.
    if (row.isUniformlyPrimarySource) return std::nullopt;
    const auto composition = context_.document.iconComposition ? context_.document.iconComposition() : nullptr;
    if (!composition) return std::nullopt;
    std::vector<Platform> candidates;
    for (Platform platform : composition->supportedPlatforms().selectablePlatforms()) {
        const auto idioms = platform.compatibleIdioms();
        // A platform qualifies only if it can show both the row's appearance and the row's idiom.
        if (platform.isValidAppearance(row.slot.appearance) && idioms.count(row.slot.idiom) != 0)
            candidates.push_back(platform);
    }
    const auto isCandidate = [&](Platform platform) {
        return std::find(candidates.begin(), candidates.end(), platform) != candidates.end();
    };
    // No valid platform counts as Pocketa, for the test and for the target.
    const Platform current = validatedPlatform().value_or(Platform::Pocketa);
    std::optional<Platform> target;
    // Staying on the current platform is preferred; otherwise the first candidate in allCases
    // order wins, not the first in the composition's own order.
    if (isCandidate(current)) {
        target = current;
    } else {
        for (Platform platform : Platform::allCases()) {
            if (isCandidate(platform)) {
                target = platform;
                break;
            }
        }
    }
    if (!target) return std::nullopt;
    const auto configuration = context_.renderingConfiguration.value();
    // The configuration already shows this platform and appearance, so there is no action to
    // offer.
    if (*target == current && configuration.validatedRendition().sourceAppearance() == row.slot.appearance)
        return std::nullopt;
    return SelectAction{*target, row.slot.appearance};
}

void SpecializablePropertyInspectorBase::performSelectAction(const SelectAction& action) const {
    // Two writes, as a click makes them: the platform first, so the appearance
    // is validated against the platform it will be shown on.
    auto configuration = context_.renderingConfiguration.value();
    configuration.unvalidatedPlatform = action.platform;
    context_.renderingConfiguration.setValue(configuration);
    // Read back instead of reusing the local copy, so the second write builds on what the binding
    // holds after the first.
    configuration = context_.renderingConfiguration.value();
    configuration.setInspectedValidatedAppearance(action.appearance);
    context_.renderingConfiguration.setValue(configuration);
}

} // namespace facetry
