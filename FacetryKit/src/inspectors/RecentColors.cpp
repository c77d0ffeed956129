/*
 * Keeps a newest-first list of recent colours at a fixed length and persists it through a pair of
 * store callbacks. A colour arrives in two steps: proposeColor holds it as pending, and
 * commitAmbiguousColor moves it to the front of the list and saves. With auto-commit a delayed
 * run-loop call does the second step; otherwise the colour stays pending until something else
 * commits it. A generation counter ties each delayed call to the proposal that scheduled it.
 */
#include <FacetryKit/RecentColors.h>

#include <FacetryKit/InterfaceAdditions.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/RunLoop.h>
#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace facetry {

RecentColorsManager::Store RecentColorsManager::Store::applicationDefaults() {
    return {[] { return dk::UserDefaults::value(defaultsKey, applicationDefaultsDomain); },
            [](const nlohmann::json& value) {
                try {
                    dk::UserDefaults::setValue(defaultsKey, value, applicationDefaultsDomain);
                } catch (const DKError&) {
                    // The recent colours are a convenience: an unwritable defaults
                    // file costs only their persistence.
                }
            }};
}

RecentColorsManager& RecentColorsManager::shared() {
    // Made on first use and never released, so no exit-time destructor races
    // whoever still reads it.
    static const auto* const instance = new std::shared_ptr<RecentColorsManager>(make(Store::applicationDefaults()));
    return **instance;
}

std::shared_ptr<RecentColorsManager> RecentColorsManager::make(Store store) {
    // The manager has to be owned by a shared_ptr, because proposeColor calls shared_from_this.
    // Loading happens before the pointer is returned, so callers never see an unfilled list.
    auto manager = std::make_shared<RecentColorsManager>(MakeKey(), std::move(store));
    manager->load();
    return manager;
}

RecentColorsManager::RecentColorsManager(MakeKey, Store store) : store_(std::move(store)) {}

void RecentColorsManager::load() {
    std::vector<IconColor> parsed;
    // A store without a read callback counts as one with nothing stored, which gives a list of
    // white places.
    const auto stored = store_.read ? store_.read() : std::nullopt;
    if (stored && stored->is_array()) {
        for (const auto& entry : *stored) {
            if (!entry.is_string()) {
                // Not an array of strings at all: nothing of it is trusted.
                parsed.clear();
                break;
            }
            try {
                parsed.push_back(IconColor::fromStringRepresentation(entry.get<std::string>()));
            } catch (const DKError&) {
                // One damaged entry costs only itself.
            }
        }
    }
    // Sets the list in memory only. Stored data that was dropped while parsing stays in the store
    // until the next commit overwrites it.
    setColors(withFixedSize(std::move(parsed)));
}

std::vector<IconColor> RecentColorsManager::withFixedSize(std::vector<IconColor> colors) const {
    // Places no choice took show white; entries beyond the size are the oldest.
    colors.resize(fixedSize_, IconColor::white());
    return colors;
}

void RecentColorsManager::setColors(std::vector<IconColor> colors) {
    storeObserved(colorsKey, colors_, std::move(colors));
}

void RecentColorsManager::save() const {
    // Without a write callback the list lives in memory only.
    if (!store_.write) return;
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& color : colors_) entries.push_back(color.stringRepresentation());
    store_.write(entries);
}

void RecentColorsManager::proposeColor(const IconColor& color, bool autoCommit) {
    storeObserved(ambiguouslyCommittedColorKey, ambiguouslyCommittedColor_, std::optional<IconColor>(color));
    // Raised for non-committing proposals too. If A is proposed with auto-commit at generation 1
    // and B without it at generation 2, A's delayed call finds 1 != 2 and leaves B pending.
    storeObserved(commitGenerationKey, commitGeneration_, commitGeneration_ + 1);
    if (!autoCommit) return;
    const std::int64_t generation = commitGeneration_;
    // The delayed call holds a weak reference, so it does not prolong the manager's life; if the
    // manager is gone by then, nothing is committed.
    std::weak_ptr<RecentColorsManager> weakSelf = std::static_pointer_cast<RecentColorsManager>(shared_from_this());
    dk::RunLoop::current().performAfter(dk::Clock::Seconds(autoCommitDelay), {dk::RunLoop::defaultMode},
                                        [weakSelf, generation] {
                                            if (auto self = weakSelf.lock()) self->commitIfCurrent(generation);
                                        });
}

void RecentColorsManager::commitIfCurrent(std::int64_t generation) {
    // A later proposal, committing or not, owns the pending colour now.
    if (generation == commitGeneration_) commitAmbiguousColor();
}

void RecentColorsManager::commitAmbiguousColor() {
    // A second commit of the same proposal ends here, without reordering or saving again.
    if (!ambiguouslyCommittedColor_) return;
    // Copied out first, because the next statement empties the optional.
    const IconColor color = *ambiguouslyCommittedColor_;
    storeObserved(ambiguouslyCommittedColorKey, ambiguouslyCommittedColor_, std::optional<IconColor>());
    std::vector<IconColor> colors = colors_;
    // Removing the colour before inserting it makes a repeat move to the front instead of
    // appearing twice: committing C to A, B, C gives C, A, B. A new colour pushes the last place
    // out when the size is fixed again.
    if (auto found = std::find(colors.begin(), colors.end(), color); found != colors.end()) colors.erase(found);
    colors.insert(colors.begin(), color);
    setColors(withFixedSize(std::move(colors)));
    save();
}

} // namespace facetry
