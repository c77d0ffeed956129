/*
 * Turns an icon composition snapshot into its JSON manifest and back, leaving the asset files to
 * the package code. Writing goes through a light view that refers to the snapshot; reading fills a
 * separate content struct, checks its names and then moves the parts into a new snapshot. Optional
 * settings are left out of the text when they hold their default, and reading restores that
 * default when the key is absent.
 */
#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKError.h>

#include "PackageEntryNames.h"

namespace facetry {

namespace {

// The manifest object as read: the snapshot without its assets.
struct ManifestContent {
    PropertySnapshot<IconFill> fill;
    std::vector<IconGroupSnapshot> groups;
    std::vector<Localization::LanguageID> specializableLanguageIDs;
    std::optional<AssumedSVGColorSpace> assumedSVGColorSpace;
    std::optional<SupportedPlatforms> supportedPlatforms;
    bool implicitAssetMirroring = false;

    static ManifestContent decode(const dk::Decoder& decoder) {
        const dk::KeyedDecoder object = decoder.keyedContainer();
        ManifestContent content;
        // The groups are required, unlike the languages and the settings below, which go through
        // decodeIfPresent and may be missing.
        content.groups = object.decode<std::vector<IconGroupSnapshot>>("groups");
        content.fill = decodeSpecializableProperty<IconFill>(object, "fill", "fill-specializations");
        content.specializableLanguageIDs = object.decodeIfPresent<std::vector<Localization::LanguageID>>("languages")
                                               .value_or(std::vector<Localization::LanguageID>{});
        content.assumedSVGColorSpace =
            object.decodeIfPresent<AssumedSVGColorSpace>("color-space-for-untagged-svg-colors");
        content.supportedPlatforms = object.decodeIfPresent<SupportedPlatforms>("supported-platforms");
        content.implicitAssetMirroring = object.decodeIfPresent<bool>("implicit-asset-mirroring").value_or(false);
        return content;
    }
};

// The manifest object as written, straight from the snapshot: a copy of its groups would
// cost as much as encoding them.
struct ManifestOfSnapshot {
    // A reference, so this view must not outlive the snapshot; manifestData() uses it as a
    // temporary within one call.
    const IconCompositionSnapshot& snapshot;

    void encode(dk::Encoder& encoder) const {
        dk::KeyedEncoder object = encoder.keyedContainer();
        object.encode(snapshot.groups, "groups");
        encodeSpecializableProperty(object, snapshot.fill, "fill", "fill-specializations");
        // An empty list writes no key, and decode() turns the missing key back into an empty list.
        if (!snapshot.specializableLanguageIDs.empty()) object.encode(snapshot.specializableLanguageIDs, "languages");
        object.encodeIfPresent(snapshot.assumedSVGColorSpace, "color-space-for-untagged-svg-colors");
        object.encodeIfPresent(snapshot.supportedPlatforms, "supported-platforms");
        // False is written as no key at all, which decode() reads as false.
        if (snapshot.implicitAssetMirroring) object.encode(true, "implicit-asset-mirroring");
    }
};

// Names in a manifest become entry names of the package when the document is
// localised or its assets are looked up, so they must stay inside it.
void requirePlainNames(const ManifestContent& content) {
    // The first unusable name throws, so a manifest with one bad language or asset name is refused
    // as a whole.
    for (const auto& languageID : content.specializableLanguageIDs) detail::requirePlainLanguageID(languageID);
    for (const auto& name : detail::assetNamesUsedBy(content.groups)) detail::requirePlainAssetName(name);
}

} // namespace

std::string IconCompositionSnapshot::manifestData() const {
    DKJSONWritingOptions options;
    options.prettyPrinted = true;
    // Sorted keys make the text independent of the order of the encode calls above, so equal
    // snapshots give stable text.
    options.sortedKeys = true;
    options.escapeSlashes = false;
    return dk::jsonText(ManifestOfSnapshot{*this}, options);
}

// For showing to a person: a DKError becomes readable text instead of a failure. Other exception
// types still pass through, and the result must not be taken for valid JSON.
std::string IconCompositionSnapshot::manifestDescription() const {
    try {
        return manifestData();
    } catch (const DKError& error) {
        return "Encoding error: " + error.localizedDescription();
    }
}

IconCompositionSnapshot IconCompositionSnapshot::fromManifestData(std::string_view data) {
    ManifestContent content = dk::decodeJSONData<ManifestContent>(data);
    // Checked before anything is moved out of content, since the check reads the groups and
    // languages that the lines below empty. The returned snapshot has no assets yet;
    // fromSerialization() adds them, using the names checked here.
    requirePlainNames(content);
    IconCompositionSnapshot snapshot;
    snapshot.fill = std::move(content.fill);
    snapshot.groups = std::move(content.groups);
    snapshot.specializableLanguageIDs = std::move(content.specializableLanguageIDs);
    snapshot.assumedSVGColorSpace = content.assumedSVGColorSpace;
    snapshot.supportedPlatforms = content.supportedPlatforms;
    snapshot.implicitAssetMirroring = content.implicitAssetMirroring;
    return snapshot;
}

} // namespace facetry
