/*
 * Provides shared tables and a change signal for interface code. The corner set and the sorted
 * language list are built on first use and then handed out by reference. The drag indicator object
 * posts a notification through its own center whenever its nonce takes a new value.
 */
#include <FacetryKit/InterfaceHelpers.h>

#include <algorithm>

namespace facetry {

const std::set<Corner>& Corner::all() {
    static const std::set<Corner> corners = {{Extreme::min, Extreme::min},
                                             {Extreme::min, Extreme::max},
                                             {Extreme::max, Extreme::min},
                                             {Extreme::max, Extreme::max}};
    return corners;
}

const std::vector<DisplayableLanguage>& DisplayableLanguage::allowedLanguages() {
    static const std::vector<DisplayableLanguage> languages = [] {
        std::vector<DisplayableLanguage> result;
        for (const auto& id : Localization::LanguageID::allowedLanguageIDs()) result.push_back({id, id.displayName()});
        // Byte order, not the user's collation, so the list reads the same everywhere;
        // the identifier breaks ties so equal names keep one order.
        std::sort(result.begin(), result.end(), [](const DisplayableLanguage& a, const DisplayableLanguage& b) {
            if (a.name != b.name) return a.name < b.name;
            return a.id.localeID < b.id.localeID;
        });
        return result;
    }();
    return languages;
}

DragIndicatorDrawBugWorkaround& DragIndicatorDrawBugWorkaround::shared() {
    // Declared before the workaround so that it is destroyed after it, since statics go in reverse
    // order of construction.
    static dk::NotificationCenter center;
    static DragIndicatorDrawBugWorkaround workaround(center);
    return workaround;
}

void DragIndicatorDrawBugWorkaround::setNonce(int nonce) {
    if (nonce == nonce_) return;
    // Stored before posting, so an observer that reads the nonce sees the new value; setting an
    // equal value posts nothing.
    nonce_ = nonce;
    center_.post(nonceDidChangeNotification, this);
}

} // namespace facetry
