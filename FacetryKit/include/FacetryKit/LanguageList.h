#pragma once

// The list of the document's languages in the document settings, without
// widgets: its rows and their badges for identifiers the locale data does not
// know, its accessory buttons, its context menu and the language operations
// (preview a language; cut, copy, paste or clear one language's images; remove
// languages with their images; move a language through the remap sheet).
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <FacetryKit/AlertOnThrow.h>
#include <FacetryKit/LanguageSheets.h>

namespace facetry {

class FACETRY_KIT_EXPORT SupportedLanguagesList {
public:
    static constexpr const char* emptyText = "No Languages";
    static constexpr const char* badgeSymbol = "exclamationmark.octagon.fill";

    // One entry of the context menu, or a divider.
    struct MenuItem {
        std::string title;
        std::string symbol;
        bool enabled = true;
        std::function<void()> action;
        bool isDivider() const { return title.empty(); }
    };
    // An accessory-bar button.
    struct AccessoryButton {
        std::string label;
        std::string symbol;
        bool enabled;
    };

    SupportedLanguagesList(std::shared_ptr<IconComposition> composition,
                           dk::Binding<RenderingConfiguration> renderingConfiguration,
                           std::shared_ptr<DKPasteboard> generalPasteboard = DKPasteboard::general(),
                           std::function<void()> beep = {});

    bool showingAddLanguagesSheet = false;
    std::optional<Localization::LanguageID> remappedLanguage;
    LanguageIDSet selectedLanguages;

    const std::shared_ptr<IconComposition>& composition() const { return composition_; }
    const dk::Binding<RenderingConfiguration>& renderingConfiguration() const { return configuration_; }

    std::vector<DisplayableLanguage> rows() const;
    bool showsEmptyState() const { return composition_->specializableLanguageIDs().empty(); }
    // Every row keeps room for the badge while some language is unknown.
    bool reservesBadgeSpace() const;
    bool showsBadge(const Localization::LanguageID& id) const;
    std::string badgeHelp(const Localization::LanguageID& id) const;

    // "Add", "Remove" and "Move", in that order.
    std::vector<AccessoryButton> accessoryButtons() const;
    void pressAdd() { showingAddLanguagesSheet = true; }
    void pressRemove() { removeLanguages(selectedLanguages); }
    void pressMove();
    // The remap sheet's flag: set while a language is being moved; writing false ends the move.
    dk::Binding<bool> remapSheetBinding();

    // The menu for the languages a right-click applies to: items only for exactly
    // one language. Errors of Cut, Copy and Paste go to `presented`.
    std::vector<MenuItem> contextMenu(const LanguageIDSet& languages, PresentedError& presented);

    void switchLocalization(const Localization::LanguageID& language) const;
    void cutImages(const Localization::LanguageID& language, PresentedError& presented) const;
    void copyImages(const Localization::LanguageID& language, PresentedError& presented) const;
    void pasteImages(const Localization::LanguageID& language, PresentedError& presented) const;
    void removeAllImages(const Localization::LanguageID& language) const;
    // The languages leave the document with their images; a preview of one of
    // them falls back to its writing direction.
    void removeLanguages(const LanguageIDSet& languages);

private:
    std::shared_ptr<IconComposition> composition_;
    dk::Binding<RenderingConfiguration> configuration_;
    std::shared_ptr<DKPasteboard> general_;
    std::function<void()> beep_;
};

} // namespace facetry
