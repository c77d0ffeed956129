/*
 * Keeps the background pictures in memory, in one observed map by scope (built-in or the user's)
 * and name. Loading a folder decodes thumbnails in parallel, then inserts the results one by one;
 * importing turns a chosen picture into PNG and inserts it the same way. Insertions and removals
 * reach the disk only through saveUserBackgrounds, which replaces the whole user folder with what
 * the map holds, so loading has to come first. Window state keeps a scope and a name instead of
 * the picture, and these are looked up in the map when it is restored.
 */
#include <FacetryKit/BackgroundImageManager.h>

#include "PictureFiles.h"

#include <FacetryKit/ImageResources.h>
#include <FacetryKit/LazyKeyValueStore.h>
#include <FacetryKit/PNGData.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/ParallelBands.h>

#include <GXGraphics/GXImageCodecs.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>

namespace facetry {

namespace {

using Scope = BackgroundImageManager::Scope;
using Bitmap = RenderingConfiguration::Background::Bitmap;

// Decoding a picture is worth handing to another thread many times over.
constexpr std::size_t decodingWork = std::size_t(1) << 20;

// Whether the decoders read pictures of this name, by its extension alone.
bool namesDecodablePicture(const AssetName& name) {
    // Files of no known type and SVG files are passed over without a report. One with a fitting
    // name but unreadable contents gets as far as loadPicture and is reported by load.
    const auto type = name.presumedFileType();
    return type && *type != AssetFileType::svg;
}

// Holds either the file with an empty failure, or no file and the reason for the report.
struct LoadedPicture {
    std::optional<AssetFile> assetFile;
    std::string failure;
};

// Reads one picture and decodes its thumbnail into the asset file's cache; a
// file that gives no thumbnail is no picture the chooser could show.
LoadedPicture loadPicture(const std::string& path, const AssetName& name) {
    try {
        AssetFile file(readPictureFile(path, BackgroundImageManager::maximumFileSize));
        if (Bitmap{{name, file}}.thumbnail(BackgroundImageManager::preloadedThumbnailScale)) return {file, {}};
        // The asset file keeps no reason; the decoder gives one.
        try {
            // The decoded image is dropped; the call is made only for the error it throws.
            GXImageDecode(file.baseVariant()->data());
        } catch (const DKError& error) {
            return {std::nullopt, error.localizedDescription()};
        }
        return {std::nullopt, "The picture cannot be decoded."};
    } catch (const DKError& error) {
        return {std::nullopt, error.localizedDescription()};
    }
}

// Used in reports only. The words kept in saved state come from the JSON coding at the end.
std::string scopeName(Scope scope) { return scope == Scope::user ? "user" : "system"; }

} // namespace

AssetName backgroundFileName(const AssetName& proposed) {
    std::string name = proposed.fileName;
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), '\0', '-');
    // A name of dots alone finds no other character and is erased whole, so "..." ends as
    // "Background"; "../sky.png" has become "..-sky.png" by now and ends as "-sky.png".
    name.erase(0, name.find_first_not_of('.'));
    AssetName result(name);
    if (result.displayName().empty()) {
        const std::string extension = result.pathExtension();
        result = AssetName(extension.empty() ? "Background" : "Background." + extension);
    }
    return result;
}

// The user folder starts out absent and is filled in only when the identifier is usable and a data
// folder is found. Otherwise the built-in folder is still returned, and userFolder throws when
// asked for the other.
BackgroundImageManager::Folders BackgroundImageManager::defaultFolders() {
    Folders folders{ImageResource::bundle().resourcePath() + "/" + folderName, std::nullopt};
    const auto identifier = LazyKeyValueStore::bundleIdentifier();
    // An application runs with an identifier; without one the library has no home.
    if (!identifier) DK_UNREACHABLE();
    // The identifier names one folder: it may not climb out of the data folder.
    if (identifier->find('/') != std::string::npos || *identifier == "." || *identifier == "..") return folders;
    try {
        folders.user = userDataFolder() + "/" + *identifier + "/" + folderName;
    } catch (const DKError&) {
        // No home: the user's pictures cannot be kept, the built-in ones still show.
    }
    return folders;
}

std::shared_ptr<BackgroundImageManager> BackgroundImageManager::make(Folders folders) {
    return std::shared_ptr<BackgroundImageManager>(new BackgroundImageManager(std::move(folders)));
}

BackgroundImageManager& BackgroundImageManager::shared() {
    // The first caller loads both folders before it gets the manager, and callers on other threads
    // wait for that. A load error is only reported, so the manager stays in use with the pictures
    // that did load.
    static const std::shared_ptr<BackgroundImageManager> manager = [] {
        auto made = make(defaultFolders());
        try {
            made->load();
        } catch (const DKError& error) {
            DK_REPORT("The backgrounds could not all be loaded: " + error.localizedDescription());
        }
        return made;
    }();
    return *manager;
}

std::string BackgroundImageManager::userFolder(bool create) const {
    if (!folders_.user) {
        throw DKError::make("The folder for your backgrounds cannot be found.",
                            "There is no home folder to keep them in.");
    }
    if (create) {
        try {
            DKFileManager::createDirectory(*folders_.user, true);
        } catch (const DKError&) {
            // Reading or writing the folder reports what is wrong with it.
        }
    }
    return *folders_.user;
}

void BackgroundImageManager::load() {
    std::exception_ptr firstError;
    try {
        // The folder is created first, so a first run lists an empty folder instead of failing.
        load(Scope::user, userFolder(true));
    } catch (const DKError&) {
        firstError = std::current_exception();
    }
    // A broken user folder does not hide the built-in pictures.
    try {
        load(Scope::system, systemFolder());
    } catch (const DKError&) {
        if (!firstError) firstError = std::current_exception();
    }
    // Thrown after both scopes were tried, so the pictures that loaded are already in the map.
    // When both fail, the user folder's error is the one thrown.
    if (firstError) std::rethrow_exception(firstError);
}

// Adds to the scope without clearing it: loading the same folder twice keeps each picture twice,
// the second time under another name. A folder that cannot be listed throws, while a picture that
// cannot be read is reported and skipped.
void BackgroundImageManager::load(Scope scope, const std::string& folder) {
    std::vector<AssetName> names;
    for (auto& entry : DKFileManager::contentsOfDirectory(folder)) {
        AssetName name(std::move(entry));
        if (namesDecodablePicture(name)) names.push_back(std::move(name));
    }
    // Each worker writes only its own slot, so no queue is needed and the
    // pictures are inserted in listing order whatever thread finished first.
    std::vector<LoadedPicture> loaded(names.size());
    // The insertions below rely on this returning only when every band is done; that keeps changes
    // to the observed map on the calling thread.
    dk::parallelBands(names.size(), decodingWork, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) loaded[i] = loadPicture(folder + "/" + names[i].fileName, names[i]);
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (loaded[i].assetFile) {
            insert(std::move(*loaded[i].assetFile), names[i], scope);
        } else {
            DK_REPORT("Skipping the " + scopeName(scope) + " background “" + names[i].fileName +
                      "”: " + loaded[i].failure);
        }
    }
}

AssetName BackgroundImageManager::insert(AssetFile assetFile, const AssetName& proposedName, Scope scope) {
    AssetNameSet taken;
    if (const auto found = backgrounds_.find(scope); found != backgrounds_.end()) {
        for (const auto& [name, file] : found->second) taken.insert(name);
    }
    // The name is cleaned before it is made unique, since cleaning could bring a clash back:
    // "a/b.png" and "a-b.png" both become "a-b.png". Only names in the same scope count as taken,
    // and the caller must go on with the returned name.
    const AssetName name = AssetFile::uniqueFilenameIn(backgroundFileName(proposedName), taken);
    modifyObserved<Backgrounds>(backgroundsKey, backgrounds_, [&](Backgrounds& backgrounds) {
        backgrounds[scope].insert_or_assign(name, std::move(assetFile));
    });
    return name;
}

void BackgroundImageManager::remove(const AssetName& name, Scope scope) {
    // An unknown name removes nothing. A user picture's file stays on disk until the next
    // saveUserBackgrounds.
    modifyObserved<Backgrounds>(backgroundsKey, backgrounds_,
                                [&](Backgrounds& backgrounds) { backgrounds[scope].erase(name); });
}

void BackgroundImageManager::setBackgrounds(Backgrounds backgrounds) {
    storeObserved(backgroundsKey, backgrounds_, std::move(backgrounds));
}

void BackgroundImageManager::saveUserBackgrounds() {
    std::string folder = userFolder(true);
    struct stat info {};
    // A folder the user linked elsewhere is written where the link leads, and stays linked.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(folder.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        // realpath allocates the buffer, so it is released with free. If it fails, the path stays
        // that of the link and the check below refuses it.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
        if (resolved) folder = resolved.get();
    }
    // Writing replaces whatever is at the path: a file the user keeps there is
    // not ours to swap for a folder.
    if (::lstat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        // A link that leads nowhere or to a file also ends here: it was not resolved above, and
        // lstat describes the link itself, not its target.
        throw DKError::make("Your backgrounds could not be saved.",
                            "“" + folder + "” is in the way: it is not a folder.",
                            "Move the item away, then add the background again.");
    }
    // With no user pictures this stays empty and an empty folder is written, so removing the last
    // picture also clears the disk.
    DKFileWrapper::Children children;
    if (const auto found = backgrounds_.find(Scope::user); found != backgrounds_.end()) {
        for (const auto& [name, file] : found->second) {
            // A background is one picture, never a set of per-language pictures.
            if (!file.localizedVariants().empty()) DK_UNREACHABLE();
            children.emplace(name.fileName, DKFileWrapper::regularFile(file.baseVariant()->data()));
        }
    }
    // Built beside the folder and swapped in whole, so a failure leaves the
    // pictures saved before in place.
    DKFileWrapper::directory(std::move(children))->write(folder);
}

std::vector<NamedAssetFile> BackgroundImageManager::backgrounds(Scope scope) const {
    std::vector<NamedAssetFile> result;
    if (const auto found = backgrounds_.find(scope); found != backgrounds_.end()) {
        for (const auto& [name, file] : found->second) result.push_back({name, file});
    }
    // Names that display alike, such as "Sky.jpg" and "Sky.png", keep the map's order because the
    // sort is stable.
    std::stable_sort(result.begin(), result.end(), [](const NamedAssetFile& a, const NamedAssetFile& b) {
        return a.name.displayName() < b.name.displayName();
    });
    return result;
}

std::vector<NamedAssetFile> BackgroundImageManager::allBackgrounds() const {
    // The built-in pictures come first, then the user's; each part is sorted by itself and the two
    // are not merged.
    auto result = backgrounds(Scope::system);
    auto user = backgrounds(Scope::user);
    result.insert(result.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
    return result;
}

// When both scopes hold the name, the first one in the map's order is returned.
std::optional<Scope> BackgroundImageManager::scope(const AssetName& name) const {
    for (const auto& [scope, pictures] : backgrounds_) {
        if (pictures.contains(name)) return scope;
    }
    return std::nullopt;
}

NamedAssetFile importUserBackground(BackgroundImageManager& manager, const std::string& path) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
    const std::string fileName = path.substr(path.rfind('/') + 1);
    const auto failure = [&](const std::string& reason) {
        return DKError::make("The file “" + fileName + "” couldn’t be added as a background.", reason);
    };
    std::optional<AssetFile::Data> png;
    try {
        png = pngData(GXImageDecode(readPictureFile(path, BackgroundImageManager::maximumFileSize)));
    } catch (const DKError& error) {
        throw failure(error.localizedDescription());
    }
    // Thrown outside the try, so this reason is not wrapped a second time.
    if (!png) throw failure("The picture cannot be stored as PNG.");
    // The bytes are PNG now whatever the source was, so the extension follows: "Sky.jpg" is
    // proposed as "Sky.png".
    const AssetName name(AssetName(fileName).displayName() + ".png");
    // Inserted only after everything that can fail on the picture itself, so a refused picture
    // leaves the map as it was. The caller still has to save.
    const AssetName stored = manager.insert(AssetFile(std::move(*png)), name, Scope::user);
    return {stored, manager.backgrounds().at(Scope::user).at(stored)};
}

StateSavingBitmapRepresentation StateSavingBitmapRepresentation::of(const Bitmap& bitmap,
                                                                    const BackgroundImageManager& manager) {
    const AssetName& name = bitmap.namedImageAsset.name;
    // A picture found in neither scope is recorded as the user's; it resolves later only if the
    // user scope then holds that name.
    return {manager.scope(name).value_or(Scope::user), name};
}

std::optional<Bitmap> StateSavingBitmapRepresentation::resolved(const BackgroundImageManager& manager) const {
    // Only the saved scope is searched. A picture removed since then gives none, not one of the
    // same name from the other scope.
    const auto pictures = manager.backgrounds().find(scope);
    if (pictures == manager.backgrounds().end()) return std::nullopt;
    const auto found = pictures->second.find(name);
    if (found == pictures->second.end()) return std::nullopt;
    return Bitmap{{found->first, found->second}};
}

StateSavingBitmapRepresentation StateSavingBitmapRepresentation::decode(const dk::Decoder& decoder) {
    const auto container = decoder.keyedContainer();
    // The two keys must match those encode writes, or saved state can no longer be read.
    return {container.decode<Scope>("scope"), AssetName(container.decode<std::string>("name"))};
}

void StateSavingBitmapRepresentation::encode(dk::Encoder& encoder) const {
    auto container = encoder.keyedContainer();
    container.encode(name.fileName, "name");
    container.encode(scope, "scope");
}

} // namespace facetry

facetry::BackgroundImageManager::Scope dk::JSONCoding<facetry::BackgroundImageManager::Scope>::decode(
    const Decoder& decoder) {
    using Scope = facetry::BackgroundImageManager::Scope;
    const auto text = decoder.decode<std::string>();
    // The match is exact, so "User" is refused as corrupted data.
    if (text == "user") return Scope::user;
    if (text == "system") return Scope::system;
    throw decoder.dataCorruptedError("Cannot initialize Scope from invalid String value " + text);
}

void dk::JSONCoding<facetry::BackgroundImageManager::Scope>::encode(const facetry::BackgroundImageManager::Scope& scope,
                                                                    Encoder& encoder) {
    // Every scope but user is written as "system", so a further scope needs its own word both here
    // and in decode.
    encoder.encode(std::string(scope == facetry::BackgroundImageManager::Scope::user ? "user" : "system"));
}
