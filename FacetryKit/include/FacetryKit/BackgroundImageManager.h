#pragma once

// The pictures the canvas can show behind the icon: the built-in ones that ship
// in FacetryKit's resources ("Backgrounds") and the user's own, kept in
// "$XDG_DATA_HOME/<application identifier>/Backgrounds". One observable library
// per process holds both; it reads the two folders once, decoding the pictures'
// thumbnails on several threads, adds and removes the user's pictures in memory
// and writes the user folder back as a whole. Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/AssetName.h>
#include <FacetryModel/ObservableModelObject.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKFoundation/DKJSONCoding.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

class FACETRY_KIT_EXPORT BackgroundImageManager : public ObservableModelObject {
public:
    // The user's pictures first: the order in which a name is looked for.
    enum class Scope { user, system };
    using ScopeBackgrounds = std::map<AssetName, AssetFile>;
    using Backgrounds = std::map<Scope, ScopeBackgrounds>;

    static constexpr const char* backgroundsKey = "backgrounds";
    static constexpr const char* folderName = "Backgrounds";
    // A larger file is no background of ours: it is skipped, not read.
    static constexpr std::uint64_t maximumFileSize = 64ull << 20;
    // The scale of the thumbnails decoded while loading, so the chooser shows
    // them without decoding.
    static constexpr double preloadedThumbnailScale = 2.0;

    // Where the two folders are. The user folder is none when the application
    // has no home to keep it in.
    struct Folders {
        std::string system;
        std::optional<std::string> user;
    };
    // The built-in folder in FacetryKit's bundle, and the user folder under the
    // application's identifier in the XDG data folder.
    static Folders defaultFolders();

    // An empty library over the folders; nothing is read.
    static std::shared_ptr<BackgroundImageManager> make(Folders folders);
    // The process's library over the default folders, loaded when first used; a
    // folder that cannot be read is reported with one line and left empty.
    static BackgroundImageManager& shared();

    // The user folder, created with its parents when `create` is set (a
    // creation error is left for the reading or writing that follows). Throws
    // when there is no place for it.
    std::string userFolder(bool create) const;
    const std::string& systemFolder() const { return folders_.system; }

    // Reads the user folder, then the system folder, both even when the first
    // fails; the first error is thrown afterwards.
    void load();
    // Adds every picture of the folder to the scope. Files whose extension
    // names no image type the decoders read are left out; so are files that
    // cannot be read or decoded (not regular files, too large, empty,
    // truncated, beyond the decoders' limits), each with one line on standard
    // error, and the others still load. Throws when the folder cannot be listed.
    void load(Scope scope, const std::string& folder);

    // Adds the picture under a name made safe for a file name (no "/", no
    // leading dots) and free in the scope ("sky 2.png" when "sky.png" is
    // taken); returns the name used.
    AssetName insert(AssetFile assetFile, const AssetName& proposedName, Scope scope);
    // Takes the name out of the scope; the file goes at the next save.
    void remove(const AssetName& name, Scope scope);
    // Replaces the user folder with exactly the user pictures, one file each,
    // in one step: on failure the folder keeps what it held. Throws when the
    // folder cannot be written or something other than a folder is in its place.
    void saveUserBackgrounds();

    // Observed: reading registers nothing here, but every change announces the
    // key `backgroundsKey`; assigning an equal value announces nothing.
    const Backgrounds& backgrounds() const { return backgrounds_; }
    void setBackgrounds(Backgrounds backgrounds);

    // The scope's pictures ordered by display name, byte by byte.
    std::vector<NamedAssetFile> backgrounds(Scope scope) const;
    // The system pictures, then the user's.
    std::vector<NamedAssetFile> allBackgrounds() const;
    // The first scope holding the name (the user's before the system's).
    std::optional<Scope> scope(const AssetName& name) const;

private:
    explicit BackgroundImageManager(Folders folders) : folders_(std::move(folders)) {}

    Folders folders_;
    Backgrounds backgrounds_;
};

// The name a picture is stored under: "/" becomes "-" and leading dots go, so
// the name stays one visible file inside the folder; an empty stem becomes
// "Background".
FACETRY_KIT_EXPORT AssetName backgroundFileName(const AssetName& proposed);

// Adds the picture in the file at `path` to the user's backgrounds: decoded and
// stored as PNG whatever its format, named after the file with the extension
// "png" ("Sky.heic" becomes "Sky.png", or "Sky 2.png" when that is taken).
// Returns the picture as stored. Throws, adding nothing, when the file cannot
// be read or decoded or the picture cannot be encoded. Does not save.
FACETRY_KIT_EXPORT NamedAssetFile importUserBackground(BackgroundImageManager& manager, const std::string& path);

// A chosen picture as the window keeps it: its scope and its name.
struct FACETRY_KIT_EXPORT StateSavingBitmapRepresentation {
    BackgroundImageManager::Scope scope = BackgroundImageManager::Scope::user;
    AssetName name;

    // The scope that holds the bitmap's name, the user's when none does.
    static StateSavingBitmapRepresentation of(const RenderingConfiguration::Background::Bitmap& bitmap,
                                              const BackgroundImageManager& manager);
    // The picture of that name in that scope; none when it is not there (any more).
    std::optional<RenderingConfiguration::Background::Bitmap> resolved(const BackgroundImageManager& manager) const;

    // {"name": <file name>, "scope": "user" | "system"}.
    static StateSavingBitmapRepresentation decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const StateSavingBitmapRepresentation&) const = default;
};

} // namespace facetry

// The scope's stored form: "user" or "system"; any other text is data-corrupted.
template <>
struct FACETRY_KIT_EXPORT dk::JSONCoding<facetry::BackgroundImageManager::Scope> {
    static facetry::BackgroundImageManager::Scope decode(const Decoder& decoder);
    static void encode(const facetry::BackgroundImageManager::Scope& scope, Encoder& encoder);
};
