#pragma once

// The language sheets of the document settings without widgets: every language
// the locale data knows, listed by name and filtered as the user types; the
// sheet that adds languages to the document; and the sheet that moves one
// language's localized assets to another language.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>
#include <DKInterface/Binding.h>
#include <FacetryKit/InterfaceHelpers.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/Localization.h>
#include <FacetryModel/RenderingConfiguration.h>

namespace facetry {

using LanguageIDSet = std::unordered_set<Localization::LanguageID>;

// The languages paired with their names of the moment, in the order of
// DisplayableLanguage::allowedLanguages(): by code point, case and locale aside,
// so a capital Z comes before a small a.
FACETRY_KIT_EXPORT std::vector<DisplayableLanguage> sortedLanguages(const LanguageIDSet& languageIDs);
// Whether `part` occurs in `text`, letter case aside.
FACETRY_KIT_EXPORT bool containsIgnoringCase(std::string_view text, std::string_view part);
// The entries whose name, or else identifier, contains the filter as typed; an
// empty filter keeps all. Order kept.
FACETRY_KIT_EXPORT std::vector<DisplayableLanguage> filteredLanguages(const std::vector<DisplayableLanguage>& languages,
                                                                      std::string_view filter);

inline constexpr const char* filterLanguagesPrompt = "Filter Languages";

// Adds languages to the document: its own languages show ticked and locked.
class FACETRY_KIT_EXPORT AddLanguageSheet {
public:
    static constexpr const char* cancelTitle = "Cancel";

    AddLanguageSheet(std::shared_ptr<IconComposition> composition, dk::Binding<bool> showingAddLanguageSheet);

    std::string languageFilter;
    LanguageIDSet selectedLanguages;

    std::vector<DisplayableLanguage> rows() const;
    bool isTicked(const Localization::LanguageID& id) const { return selectedLanguages.contains(id); }
    void setTicked(const Localization::LanguageID& id, bool ticked);
    // The document's languages cannot be unticked.
    bool isRowDisabled(const Localization::LanguageID& id) const;
    // "Add Language", or "Add N Languages" for two and more new ones.
    std::string addButtonTitle() const;
    bool addButtonEnabled() const;

    void cancel() const { showing_.setValue(false); }
    // Closes the sheet, then adds every ticked language (the document's own included).
    void addSelectedLanguages() const;

private:
    long newLanguageCount() const;
    std::shared_ptr<IconComposition> composition_;
    dk::Binding<bool> showing_;
};

// Moves one language's localized assets to another language and drops the
// first from the document.
class FACETRY_KIT_EXPORT RemapLanguageSheet {
public:
    static constexpr const char* title = "Move Localization";
    static constexpr const char* moveButtonTitle = "Move Localization";
    static constexpr const char* cancelTitle = "Cancel";
    static constexpr const char* sourceMark = "(Source)";

    RemapLanguageSheet(std::shared_ptr<IconComposition> composition, dk::Binding<bool> showingRemapLanguageSheet,
                       dk::Binding<RenderingConfiguration> renderingConfiguration,
                       Localization::LanguageID sourceLanguage);

    std::optional<Localization::LanguageID> selectedLanguage;
    std::string languageFilter;

    const Localization::LanguageID& sourceLanguage() const { return source_; }
    std::string subtitle() const;
    std::vector<DisplayableLanguage> filteredLanguages() const;
    // The source row cannot be chosen as the target, nor can an identifier the
    // locale data does not know.
    bool isSelectable(const Localization::LanguageID& id) const;
    bool moveEnabled() const { return selectedLanguage && isSelectable(*selectedLanguage); }

    void cancel() const { showing_.setValue(false); }
    // The move through a private pasteboard, released afterwards whatever
    // happened; the error to present, or none when the sheet closed.
    std::optional<DKError> moveLocalization() const;
    // The move proper: copy the source's variants, add the target, paste them
    // as the target's, then remove the source with its variants. Throws.
    void moveLocalizedAssets(DKPasteboard& pasteboard) const;

private:
    std::shared_ptr<IconComposition> composition_;
    dk::Binding<bool> showing_;
    dk::Binding<RenderingConfiguration> configuration_;
    Localization::LanguageID source_;
};

} // namespace facetry
