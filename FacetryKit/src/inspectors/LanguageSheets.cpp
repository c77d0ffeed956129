/*
 * Sorts and filters languages, and carries out the two sheets that add languages to a composition
 * or move one language's assets to another. The add sheet starts with the composition's own
 * languages ticked and hands back the whole set, so its count of new ones is a difference. The
 * move sheet carries assets over a temporary pasteboard and removes the source language only after
 * the paste has succeeded.
 */
#include <FacetryKit/LanguageSheets.h>

#include <DKFoundation/Locale.h>

#include <algorithm>

namespace facetry {

std::vector<DisplayableLanguage> sortedLanguages(const LanguageIDSet& languageIDs) {
    std::vector<DisplayableLanguage> languages;
    languages.reserve(languageIDs.size());
    for (const auto& id : languageIDs) languages.push_back({id, id.displayName()});
    // Bytes of UTF-8 order as their code points do; the identifier settles equal names.
    std::sort(languages.begin(), languages.end(), [](const auto& a, const auto& b) {
        return a.name != b.name ? a.name < b.name : a.id.localeID < b.id.localeID;
    });
    return languages;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    // Compared a whole user-perceived character at a time, so a match never
    // starts or ends inside one.
    const auto characters = dk::Locale::userPerceivedCharacters(text);
    const auto partCharacters = dk::Locale::userPerceivedCharacters(part);
    const std::size_t count = partCharacters.size();
    // Adding to start, and not subtracting count from the size, avoids unsigned wrap-around when
    // the part is longer than the text; the loop then simply never runs. For "man" in "German",
    // starts 0 to 3 are tried and the last one matches.
    for (std::size_t start = 0; start + count <= characters.size(); ++start) {
        std::string window;
        for (std::size_t i = start; i < start + count; ++i) window += characters[i];
        if (dk::Locale::equalIgnoringCase(window, part)) return true;
    }
    return false;
}

std::vector<DisplayableLanguage> filteredLanguages(const std::vector<DisplayableLanguage>& languages,
                                                   std::string_view filter) {
    if (filter.empty()) return languages;
    std::vector<DisplayableLanguage> kept;
    for (const auto& language : languages) {
        // The identifier is searched as well, so typing a language code finds its row even if the
        // displayed name does not contain it.
        if (containsIgnoringCase(language.name, filter) || containsIgnoringCase(language.id.localeID, filter)) {
            kept.push_back(language);
        }
    }
    return kept;
}

// ---- Adding languages -------------------------------------------------------------

AddLanguageSheet::AddLanguageSheet(std::shared_ptr<IconComposition> composition,
                                   dk::Binding<bool> showingAddLanguageSheet)
    : selectedLanguages(composition->specializableLanguageIDs()), composition_(std::move(composition)),
      showing_(std::move(showingAddLanguageSheet)) {}

std::vector<DisplayableLanguage> AddLanguageSheet::rows() const {
    // The filter only narrows the rows. A language ticked earlier and now filtered out is still
    // added.
    return filteredLanguages(DisplayableLanguage::allowedLanguages(), languageFilter);
}

void AddLanguageSheet::setTicked(const Localization::LanguageID& id, bool ticked) {
    // Only languages the locale data knows can be added.
    if (isRowDisabled(id) || !Localization::LanguageID::allowedLanguageIDs().contains(id)) return;
    if (ticked) {
        selectedLanguages.insert(id);
    } else {
        selectedLanguages.erase(id);
    }
}

bool AddLanguageSheet::isRowDisabled(const Localization::LanguageID& id) const {
    return composition_->specializableLanguageIDs().contains(id);
}

long AddLanguageSheet::newLanguageCount() const {
    // Both sizes are made signed first, so a composition that has more languages than are ticked
    // gives a negative count and not a huge one. With 5 ticked and 3 already present the result is
    // 2.
    return static_cast<long>(selectedLanguages.size()) -
           static_cast<long>(composition_->specializableLanguageIDs().size());
}

std::string AddLanguageSheet::addButtonTitle() const {
    const long count = newLanguageCount();
    // Counts of 0 and 1 share the singular title; at 0 the button is disabled.
    return count < 2 ? std::string("Add Language") : "Add " + std::to_string(count) + " Languages";
}

bool AddLanguageSheet::addButtonEnabled() const { return newLanguageCount() > 0; }

void AddLanguageSheet::addSelectedLanguages() const {
    showing_.setValue(false);
    composition_->addSpecializableLanguageIDs(selectedLanguages);
}

// ---- Moving a language ------------------------------------------------------------

RemapLanguageSheet::RemapLanguageSheet(std::shared_ptr<IconComposition> composition,
                                       dk::Binding<bool> showingRemapLanguageSheet,
                                       dk::Binding<RenderingConfiguration> renderingConfiguration,
                                       Localization::LanguageID sourceLanguage)
    : composition_(std::move(composition)), showing_(std::move(showingRemapLanguageSheet)),
      configuration_(std::move(renderingConfiguration)), source_(std::move(sourceLanguage)) {}

std::string RemapLanguageSheet::subtitle() const {
    return "Move localized assets from \u201C" + source_.displayName() + "\u201D to a new localization";
}

bool RemapLanguageSheet::isSelectable(const Localization::LanguageID& id) const {
    // Moving onto the source is ruled out, because the source is removed at the end of a move.
    return !(id == source_) && Localization::LanguageID::allowedLanguageIDs().contains(id);
}

std::vector<DisplayableLanguage> RemapLanguageSheet::filteredLanguages() const {
    // The qualification is needed: inside the class, the member of the same name hides the free
    // function.
    return facetry::filteredLanguages(DisplayableLanguage::allowedLanguages(), languageFilter);
}

std::optional<DKError> RemapLanguageSheet::moveLocalization() const {
    // A pasteboard of its own leaves what the user has copied untouched.
    const auto pasteboard = DKPasteboard::withUniqueName();
    std::optional<DKError> failure;
    try {
        moveLocalizedAssets(*pasteboard);
    } catch (const DKError& error) {
        failure = error;
    }
    // Reached after success and after a caught DKError alike, so the temporary pasteboard is
    // emptied and released either way.
    pasteboard->clearContents();
    pasteboard->releaseGlobally();
    return failure;
}

void RemapLanguageSheet::moveLocalizedAssets(DKPasteboard& pasteboard) const {
    // The button is disabled for anything else.
    DK_ASSERT(moveEnabled(), "Expected a language other than the source");
    // Dereferencing relies on the assertion above, which expects a selected language.
    const Localization::LanguageID target = *selectedLanguage;
    composition_->assetStore().copyLocalizedAssets(source_, pasteboard);
    composition_->addSpecializableLanguageIDs({target});
    bool pasted = false;
    composition_->modifyAssetStore(
        [&](IconComposition::AssetStore& store) { pasted = store.pasteLocalizedAssets(pasteboard, target); });
    // Thrown before the removal below, so a paste that adds nothing leaves the source language in
    // place and the sheet open.
    if (!pasted) throw DKError::make("Failed to add assets to " + target.displayName());
    RenderingConfiguration configuration = configuration_.value();
    // The previewed localization is passed along and written back afterwards, as in
    // SupportedLanguagesList::removeLanguages().
    composition_->removeSpecializableLanguageIDs(std::vector<Localization::LanguageID>{source_}, true,
                                                 configuration.localization);
    configuration_.setValue(configuration);
    showing_.setValue(false);
}

} // namespace facetry
