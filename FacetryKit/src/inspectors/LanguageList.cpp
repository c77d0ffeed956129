/*
 * Drives the list of a composition's languages, with its badges, accessory buttons and a context
 * menu acting on one language. Copying, cutting and pasting images report a DKError through
 * PresentedError, and otherwise dismiss whatever it was showing. Moving a language only starts
 * here: remappedLanguage names the source, and the sheet is shown for as long as it is set.
 */
#include <FacetryKit/LanguageList.h>

#include <FacetryModel/Diagnostic.h>

namespace facetry {

SupportedLanguagesList::SupportedLanguagesList(std::shared_ptr<IconComposition> composition,
                                               dk::Binding<RenderingConfiguration> renderingConfiguration,
                                               std::shared_ptr<DKPasteboard> generalPasteboard,
                                               std::function<void()> beep)
    : composition_(std::move(composition)), configuration_(std::move(renderingConfiguration)),
      general_(std::move(generalPasteboard)), beep_(std::move(beep)) {}

std::vector<DisplayableLanguage> SupportedLanguagesList::rows() const {
    return sortedLanguages(composition_->specializableLanguageIDs());
}

bool SupportedLanguagesList::reservesBadgeSpace() const {
    // One unknown language is enough to reserve the space, for rows without a badge too.
    return !unknownSpecializableLanguageIDs(*composition_).empty();
}

bool SupportedLanguagesList::showsBadge(const Localization::LanguageID& id) const {
    return unknownSpecializableLanguageIDs(*composition_).contains(id);
}

std::string SupportedLanguagesList::badgeHelp(const Localization::LanguageID& id) const {
    return showsBadge(id) ? incorrectLocaleCodeDiagnosticDescription({id}) : std::string();
}

std::vector<SupportedLanguagesList::AccessoryButton> SupportedLanguagesList::accessoryButtons() const {
    // Removing takes any non-empty selection, while moving needs exactly one language, the
    // condition pressMove() checks again.
    return {{"Add", "plus", true},
            {"Remove", "minus", !selectedLanguages.empty()},
            {"Move", "rectangle.portrait.and.arrow.right", selectedLanguages.size() == 1}};
}

void SupportedLanguagesList::pressMove() {
    if (selectedLanguages.size() == 1) remappedLanguage = *selectedLanguages.begin();
}

dk::Binding<bool> SupportedLanguagesList::remapSheetBinding() {
    return dk::Binding<bool>([this] { return remappedLanguage.has_value(); },
                             [this](bool shown) {
                                 // A request to show is ignored, because it carries no language.
                                 // Only pressMove() and the context menu can open the sheet;
                                 // closing it clears the language.
                                 if (!shown) remappedLanguage.reset();
                             });
}

std::vector<SupportedLanguagesList::MenuItem> SupportedLanguagesList::contextMenu(const LanguageIDSet& languages,
                                                                                  PresentedError& presented) {
    // Every item acts on a single language, so an empty or multiple selection gets no menu.
    if (languages.size() != 1) return {};
    const Localization::LanguageID language = *languages.begin();
    // The actions capture this pointer and the list itself, so both must outlive the returned
    // items.
    PresentedError* errors = &presented;
    const MenuItem divider;
    return {
        {"Switch to \u201C" + language.displayName() + "\u201D", "eye", true,
         [this, language] { switchLocalization(language); }},
        divider,
        {"Cut Images", "scissors", true, [this, language, errors] { cutImages(language, *errors); }},
        {"Copy Images", "document.on.document", true, [this, language, errors] { copyImages(language, *errors); }},
        {"Paste Images", "document.on.clipboard", composition_->assetStore().canPasteLocalizedAssets(*general_),
         [this, language, errors] { pasteImages(language, *errors); }},
        divider,
        {"Remove All Images", "arrow.counterclockwise", true, [this, language] { removeAllImages(language); }},
        divider,
        {"Move Localization", "rectangle.portrait.and.arrow.right", true,
         [this, language] { remappedLanguage = language; }},
        divider,
        {"Delete Localization", "trash", true, [this, language] { removeLanguages({language}); }},
    };
}

void SupportedLanguagesList::switchLocalization(const Localization::LanguageID& language) const {
    // The whole configuration is read, changed in one field and written back, so its other
    // settings are kept.
    RenderingConfiguration configuration = configuration_.value();
    configuration.localization = Localization::language(language);
    configuration_.setValue(configuration);
}

void SupportedLanguagesList::cutImages(const Localization::LanguageID& language, PresentedError& presented) const {
    try {
        composition_->assetStore().copyLocalizedAssets(language, *general_);
    } catch (const DKError& error) {
        // The variants stay where they are when they could not be copied.
        presented.present(error);
        return;
    }
    removeAllImages(language);
    presented.dismiss();
}

void SupportedLanguagesList::copyImages(const Localization::LanguageID& language, PresentedError& presented) const {
    try {
        composition_->assetStore().copyLocalizedAssets(language, *general_);
        presented.dismiss();
    } catch (const DKError& error) {
        presented.present(error);
    }
}

void SupportedLanguagesList::pasteImages(const Localization::LanguageID& language, PresentedError& presented) const {
    // Nothing to paste changes nothing, and leaves no empty undo step behind.
    bool pasted = false;
    if (!composition_->assetStore().canPasteLocalizedAssets(*general_)) {
        // The beep function is optional; without it the refusal is silent.
        if (beep_) beep_();
        presented.dismiss();
        return;
    }
    try {
        composition_->modifyAssetStore(
            [&](IconComposition::AssetStore& store) { pasted = store.pasteLocalizedAssets(*general_, language); });
    } catch (const DKError& error) {
        presented.present(error);
        return;
    }
    // The store can still report that nothing was pasted after the earlier check passed, and this
    // gets the same beep.
    if (!pasted && beep_) beep_();
    presented.dismiss();
}

void SupportedLanguagesList::removeAllImages(const Localization::LanguageID& language) const {
    composition_->modifyAssetStore(
        [&](IconComposition::AssetStore& store) { store.remove(std::vector<Localization::LanguageID>{language}); });
}

void SupportedLanguagesList::removeLanguages(const LanguageIDSet& languages) {
    if (languages.empty()) return;
    // Copied because the caller may pass selectedLanguages itself, and the loop at the end erases
    // from that set.
    const std::vector<Localization::LanguageID> removed(languages.begin(), languages.end());
    RenderingConfiguration configuration = configuration_.value();
    // The removal is given the localization of the local copy, which is then written back, so a
    // change the call makes to it reaches the binding.
    composition_->removeSpecializableLanguageIDs(removed, true, configuration.localization);
    configuration_.setValue(configuration);
    // Removed languages must leave the selection too, or the Remove and Move buttons would still
    // count them.
    for (const auto& language : removed) selectedLanguages.erase(language);
}

} // namespace facetry
