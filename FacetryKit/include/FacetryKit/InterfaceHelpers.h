#pragma once

// Small values several interface pieces share: the corners of a rectangle for
// the colour grids, the allowed languages as a language sheet lists them, and
// the counter whose changes make the layer list redraw every row.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryModel/Localization.h>

#include <DKFoundation/NotificationCenter.h>

#include <set>
#include <string>
#include <vector>

namespace facetry {

enum class Extreme { min, max };

// A rectangle's corner: `min` is the side of the smaller coordinate (left, top).
struct FACETRY_KIT_EXPORT Corner {
    Extreme x = Extreme::min;
    Extreme y = Extreme::min;

    // The four corners; made once.
    static const std::set<Corner>& all();
    auto operator<=>(const Corner&) const = default;
};

struct FACETRY_KIT_EXPORT DisplayableLanguage {
    Localization::LanguageID id;
    std::string name;

    // Every allowed language with its display name, sorted by name in plain
    // code order (capitals before lower case, accented letters after both);
    // made once.
    static const std::vector<DisplayableLanguage>& allowedLanguages();
};

// A counter whose every change tells its observers; the layer list bumps it
// when a drag leaves it, so each row redraws and drops a stale drop indicator.
class FACETRY_KIT_EXPORT DragIndicatorDrawBugWorkaround {
public:
    static constexpr const char* nonceDidChangeNotification = "DragIndicatorDrawBugWorkaroundNonceDidChange";

    explicit DragIndicatorDrawBugWorkaround(dk::NotificationCenter& center) : center_(center) {}
    // The default object (nonce 1) of views that were handed none; made once.
    static DragIndicatorDrawBugWorkaround& shared();

    int nonce() const { return nonce_; }
    // Writing the value it holds tells nobody.
    void setNonce(int nonce);
    dk::NotificationCenter& notificationCenter() const { return center_; }

    // Whether a row shows its invisible 1 x 1 point rectangle (even nonces):
    // toggling it is what makes the row draw again.
    static bool showsPixel(int nonce) { return nonce % 2 == 0; }

private:
    dk::NotificationCenter& center_;
    int nonce_ = 1;
};

} // namespace facetry
