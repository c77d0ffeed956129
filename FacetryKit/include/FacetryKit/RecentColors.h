#pragma once

// The colours the user chose last in any colour picker of the application, most
// recent first, kept across restarts in the application's defaults under
// "recentIconColors". A choice is first only proposed (pending); a commit moves
// it to the front. Colour-panel changes commit themselves 3 seconds after the
// last of a burst, so dragging through the panel leaves one entry, the colour it
// came to rest on, instead of one per intermediate colour.
//
// Main thread only; the delayed commit is a perform of the current run loop.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <FacetryModel/IconColor.h>
#include <FacetryModel/ObservableModelObject.h>

#include <nlohmann/json_fwd.hpp>

namespace facetry {

class FACETRY_KIT_EXPORT RecentColorsManager final : public ObservableModelObject {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    // Where the list is kept: the value under the defaults key, and its replacement.
    struct Store {
        std::function<std::optional<nlohmann::json>()> read;
        std::function<void(const nlohmann::json&)> write;

        // The key "recentIconColors" of the application's defaults. A write that
        // fails is dropped: the list in memory stays as it is.
        static Store applicationDefaults();
    };

    static constexpr const char* defaultsKey = "recentIconColors";
    static constexpr double autoCommitDelay = 3.0;

    static inline const std::string colorsKey = "colors";
    static inline const std::string commitGenerationKey = "commitGeneration";
    static inline const std::string ambiguouslyCommittedColorKey = "ambiguouslyCommittedColor";

    // The one instance of the process, over the application's defaults, loaded
    // when first asked for.
    static RecentColorsManager& shared();
    // A manager over another store (loaded at once), for tests and tools.
    static std::shared_ptr<RecentColorsManager> make(Store store);
    RecentColorsManager(MakeKey, Store store);

    // Always `fixedSize` entries once loaded; white fills places no choice took.
    const std::vector<IconColor>& colors() const { return colors_; }
    std::size_t fixedSize() const { return fixedSize_; }
    std::int64_t commitGeneration() const { return commitGeneration_; }
    const std::optional<IconColor>& ambiguouslyCommittedColor() const { return ambiguouslyCommittedColor_; }

    // Makes the colour pending. With `autoCommit` it commits itself after the
    // delay unless another proposal came in between.
    void proposeColor(const IconColor& color, bool autoCommit);
    // Moves the pending colour to the front (removing an equal entry further
    // down) and saves; nothing without a pending colour.
    void commitAmbiguousColor();

    // Rereads the store: entries that do not parse are dropped one by one, the
    // list padded or cut to its size. Writes nothing back.
    void load();

private:
    void save() const;
    std::vector<IconColor> withFixedSize(std::vector<IconColor> colors) const;
    void commitIfCurrent(std::int64_t generation);
    void setColors(std::vector<IconColor> colors);

    Store store_;
    std::vector<IconColor> colors_;
    std::size_t fixedSize_ = 10;
    std::int64_t commitGeneration_ = 0;
    std::optional<IconColor> ambiguouslyCommittedColor_;
};

} // namespace facetry
