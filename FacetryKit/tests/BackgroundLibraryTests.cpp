// The background library on temporary folders: loading, ordering, renaming,
// saving and reloading, what bad files and folders do, importing, deleting
// from the chooser, and the window's saved choice.

#include <gtest/gtest.h>

#include "KitTestSupport.h"

#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryKit/BackgroundChooser.h>
#include <FacetryKit/BackgroundImageManager.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKJSONCoding.h>

#include <GXGraphics/GXImageCodecs.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace facetry {
namespace {

using Scope = BackgroundImageManager::Scope;

// Checks a picture library against a throwaway directory tree, comparing what the manager holds in
// memory with what is on disk. The fixture writes two system pictures and builds a manager without
// loading it, so a test can add files first and then choose when the folders are read. Where a
// test edits the library directly and then inspects the user folder, it calls saveUserBackgrounds
// in between. The popover tests go through a binding onto `selected` instead, and there importing
// and deleting must reach the folder without a separate save. A second manager over the same
// folders stands in for a restart.
void writeFile(const std::string& path, const AssetFile::Data& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A path that cannot be opened gives empty data instead of an error, so a comparison with
// non-empty bytes also proves that the file exists.
AssetFile::Data fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return AssetFile::Data(std::istreambuf_iterator<char>(in), {});
}

// Returned by value, because the asset that owns the bytes is a temporary that ends with this
// statement.
AssetFile::Data png(std::array<uint8_t, 4> rgba, size_t side = 8) {
    return testing::pngAsset(side, side, rgba).baseVariant()->data();
}

const std::string photoJPEG = std::string(FACETRY_FIXTURES_DIR) + "/images/photo.jpg";

// Keeps the order of the list, so comparing the result with a literal also checks sorting.
std::vector<std::string> names(const std::vector<NamedAssetFile>& list) {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(item.name.fileName);
    return result;
}

class BackgroundLibrary : public ::testing::Test {
public:
    void SetUp() override {
        // A writable array and not a pointer to a literal: mkdtemp replaces the X characters in
        // place.
        char pattern[] = "/tmp/backgrounds-XXXXXX";
        root = ::mkdtemp(pattern);
        system = root + "/system";
        // The path is set but the folder is not created. Tests that need files in it create it
        // first; the others begin with no user folder.
        user = root + "/data/com.tessaly.Facetry/Backgrounds";
        DKFileManager::createDirectory(system, true);
        writeFile(system + "/Sky.png", png({80, 140, 230, 255}));
        writeFile(system + "/Dunes.png", png({220, 180, 120, 255}));
        library = BackgroundImageManager::make({system, user});
    }
    // Write permission on the user folder comes back before the removal, since entries of an
    // unwritable folder cannot be unlinked. The result of chmod is ignored because a test may
    // never have made the folder.
    void TearDown() override {
        ::chmod(user.c_str(), 0755);
        DKFileManager::removeItemIfPresent(root);
    }

    std::string root, system, user;
    std::shared_ptr<BackgroundImageManager> library;
    // Storage behind the popover's binding. Stays empty until the popover or a test sets it.
    std::optional<BackgroundBitmap> selected;

    // The picture popover over a library, choosing into `selected` and deleting as the chooser does.
    BackgroundImagePopoverContent popoverOver(BackgroundImageManager& manager) {
        // Both closures capture the fixture, so a popover must not outlive the test that made it.
        dk::Binding<std::optional<BackgroundBitmap>> selection([this] { return selected; },
                                                               [this](std::optional<BackgroundBitmap> b) {
                                                                   selected = b;
                                                               });
        // Deletes from the manager that was passed in, not from `library`, which lets a test build
        // a popover over a second manager. That manager is held by reference and has to outlive
        // the popover.
        return {selection, manager, [&manager](const BackgroundBitmap& b) { return deleteUserBackground(manager, b); }};
    }
};

TEST_F(BackgroundLibrary, LoadsBothFoldersSortedByDisplayNameAndListsSystemPicturesFirst) {
    DKFileManager::createDirectory(user, true);
    // Written before A.jpg, so a list in order of creation would fail the check below.
    writeFile(user + "/b.png", png({0, 0, 0, 255}));
    DKFileManager::copyItem(photoJPEG, user + "/A.jpg");
    writeFile(user + "/notes.txt", {'h', 'i'});
    library->load();
    EXPECT_EQ(names(library->backgrounds(Scope::user)), (std::vector<std::string>{"A.jpg", "b.png"}));
    EXPECT_EQ(names(library->backgrounds(Scope::system)), (std::vector<std::string>{"Dunes.png", "Sky.png"}));
    // The two sorted lists are joined, not merged: Sky.png comes before A.jpg although A sorts
    // first.
    EXPECT_EQ(names(library->allBackgrounds()), (std::vector<std::string>{"Dunes.png", "Sky.png", "A.jpg", "b.png"}));
    EXPECT_EQ(library->scope(AssetName("A.jpg")), Scope::user);
    EXPECT_EQ(library->scope(AssetName("Sky.png")), Scope::system);
    EXPECT_FALSE(library->scope(AssetName("Moon.png")));
}

TEST_F(BackgroundLibrary, TheBuiltInPicturesAllLoad) {
    const auto shipped =
        BackgroundImageManager::make({std::string(FACETRY_KIT_SOURCE_RESOURCES) + "/Backgrounds", user});
    ::testing::internal::CaptureStderr();
    // Skipped files are reported on stderr, so an empty capture means that no shipped picture was
    // rejected, and a failure prints which one was. The list below is exact: adding a shipped
    // picture means extending it.
    shipped->load();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(names(shipped->allBackgrounds()),
              (std::vector<std::string>{"Dusk.png", "Graphite.png", "Meadow.png", "Sky.png"}));
}

TEST_F(BackgroundLibrary, BadFilesAreSkippedWithOneLineEachAndTheOthersStillLoad) {
    DKFileManager::createDirectory(user, true);
    writeFile(user + "/good.png", png({10, 200, 10, 255}));
    const auto whole = png({200, 10, 10, 255}, 64);
    // The first half still carries the PNG signature, so the damage shows only further into the
    // file.
    writeFile(user + "/truncated.png", AssetFile::Data(whole.begin(), whole.begin() + long(whole.size() / 2)));
    writeFile(user + "/empty.png", {});
    writeFile(user + "/garbage.jpg", AssetFile::Data(300, 0x5a));
    // Larger than any background may be, without taking the disk.
    writeFile(user + "/huge.png", whole);
    // truncate lengthens the file to one byte over the limit. It still begins with a complete
    // picture, so its size is what sets it apart from good.png.
    ASSERT_EQ(::truncate((user + "/huge.png").c_str(), off_t(BackgroundImageManager::maximumFileSize + 1)), 0);
    // Opening a pipe for reading blocks until a writer appears, so a loader that just opened every
    // entry would hang here.
    ASSERT_EQ(::mkfifo((user + "/pipe.png").c_str(), 0644), 0);
    DKFileManager::createDirectory(user + "/folder.png", false);
    ASSERT_EQ(::symlink("/nonexistent/picture.png", (user + "/dangling.png").c_str()), 0);

    ::testing::internal::CaptureStderr();
    library->load();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(library->backgrounds(Scope::user)), (std::vector<std::string>{"good.png"}));
    EXPECT_EQ(library->backgrounds(Scope::system).size(), 2u);
    for (const char* bad :
         {"truncated.png", "empty.png", "garbage.jpg", "huge.png", "pipe.png", "folder.png", "dangling.png"}) {
        SCOPED_TRACE(bad);
        size_t lines = 0;
        // Counts mentions of the name in its curly quotes, moving one byte on after each hit. A
        // file reported twice gives 2 and fails, as does one skipped silently, which gives 0.
        for (size_t at = log.find(std::string("“") + bad + "”"); at != std::string::npos;
             at = log.find(std::string("“") + bad + "”", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u);
    }
    EXPECT_EQ(log.find("good.png"), std::string::npos);
}

TEST_F(BackgroundLibrary, InsertRenamesTakenAndUnsafeNamesAndEveryChangeIsObserved) {
    int changes = 0;
    const auto token = library->observe(BackgroundImageManager::backgroundsKey, [&] { ++changes; });
    const AssetFile picture(png({1, 2, 3, 255}));
    struct Case {
        const char* proposed;
        const char* stored;
    };
    // The rows run in order against one library that was never loaded, so a name is taken only by
    // an earlier row. Slashes turn into hyphens and leading dots are dropped: "../../evil.png"
    // becomes "..-..-evil.png" and then "-..-evil.png". Nothing is left of "..", which gets the
    // fallback name.
    const Case cases[] = {
        {"sky.png", "sky.png"},   {"sky.png", "sky 2.png"},
        {"sky.png", "sky 3.png"}, {"../../evil.png", "-..-evil.png"},
        {"a/b.png", "a-b.png"},   {".hidden.png", "hidden.png"},
        {"...png", "png"},        {"..", "Background"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library->insert(picture, AssetName(c.proposed), Scope::user).fileName, c.stored);
    EXPECT_EQ(changes, 8);
    library->remove(AssetName("sky 2.png"), Scope::user);
    library->remove(AssetName("never there.png"), Scope::user);
    // Eight inserts and two removals. Removing a name that is not there still notifies.
    EXPECT_EQ(changes, 10);
    EXPECT_FALSE(library->scope(AssetName("sky 2.png")));
    // The same name may live in the other scope.
    EXPECT_EQ(library->insert(picture, AssetName("sky.png"), Scope::system).fileName, "sky.png");
    library->setBackgrounds(library->backgrounds());
    // The system insert and the assignment together add one to the 10, so handing back an equal
    // value does not count as another change.
    EXPECT_EQ(changes, 11);
}

TEST_F(BackgroundLibrary, SavingWritesExactlyTheUserPicturesAndReloadsEqual) {
    library->load();
    const auto red = png({255, 0, 0, 255}), blue = png({0, 0, 255, 255});
    library->insert(AssetFile(red), AssetName("Red.png"), Scope::user);
    library->insert(AssetFile(blue), AssetName("Blue.png"), Scope::user);
    // Saved once and then removed, so the second save has to delete a file and not merely write
    // the remaining ones.
    library->insert(AssetFile(blue), AssetName("Gone.png"), Scope::user);
    library->saveUserBackgrounds();
    library->remove(AssetName("Gone.png"), Scope::user);
    library->saveUserBackgrounds();

    // Sorted here because a directory listing has no guaranteed order.
    auto listing = DKFileManager::contentsOfDirectory(user);
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{"Blue.png", "Red.png"}));
    // Byte for byte the inserted data: saving does not encode the picture again.
    EXPECT_EQ(fileBytes(user + "/Red.png"), red);
    EXPECT_EQ(names(library->backgrounds(Scope::system)), (std::vector<std::string>{"Dunes.png", "Sky.png"}));

    // A separate manager shares no memory with the first, so equality shows that the folders alone
    // carry the whole library.
    const auto reloaded = BackgroundImageManager::make({system, user});
    reloaded->load();
    EXPECT_EQ(reloaded->backgrounds(), library->backgrounds());
}

TEST_F(BackgroundLibrary, AFileOrAnUnwritablePlaceForTheUserFolderReportsAndKeepsTheLibraryInMemory) {
    // A file in the folder's place.
    DKFileManager::createDirectory(user.substr(0, user.rfind('/')), true);
    writeFile(user, {'x'});
    // The failure concerns the user folder alone; the system pictures must be in place even though
    // load throws.
    EXPECT_THROW(library->load(), DKError);
    EXPECT_EQ(library->backgrounds(Scope::system).size(), 2u);
    library->insert(AssetFile(png({9, 9, 9, 255})), AssetName("Mine.png"), Scope::user);
    EXPECT_THROW(library->saveUserBackgrounds(), DKError);
    // The failed save must not replace or empty the file that stands in the folder's place.
    EXPECT_EQ(fileBytes(user), AssetFile::Data{'x'});
    EXPECT_EQ(names(library->backgrounds(Scope::user)), (std::vector<std::string>{"Mine.png"}));

    // A folder that cannot be made: the system's read-only process tree.
    const auto readOnly = BackgroundImageManager::make({system, "/proc/facetry-backgrounds/Backgrounds"});
    EXPECT_THROW(readOnly->load(), DKError);
    EXPECT_EQ(readOnly->backgrounds(Scope::system).size(), 2u);
    readOnly->insert(AssetFile(png({9, 9, 9, 255})), AssetName("Mine.png"), Scope::user);
    EXPECT_THROW(readOnly->saveUserBackgrounds(), DKError);
    EXPECT_EQ(readOnly->backgrounds(Scope::user).size(), 1u);

    // No home at all.
    const auto homeless = BackgroundImageManager::make({system, std::nullopt});
    EXPECT_THROW(homeless->saveUserBackgrounds(), DKError);
}

TEST_F(BackgroundLibrary, ImportStoresPNGWithRenamingAndAFileThatDoesNotDecodeAddsNothing) {
    // Takes the name that photo.jpg would get once its extension changes to png, which forces the
    // import to "photo 2.png".
    library->insert(AssetFile(png({1, 1, 1, 255})), AssetName("photo.png"), Scope::user);
    const auto imported = importUserBackground(*library, photoJPEG);
    EXPECT_EQ(imported.name.fileName, "photo 2.png");
    const auto stored = library->backgrounds().at(Scope::user).at(AssetName("photo 2.png"));
    const auto& data = stored.baseVariant()->data();
    ASSERT_GT(data.size(), 8u);
    // The second byte of the PNG signature is 'P', so the JPEG was converted and not stored under
    // a new extension.
    EXPECT_EQ(data[1], 'P');
    const auto original = GXImageDecode(fileBytes(photoJPEG));
    const auto decoded = GXImageDecode(data);
    EXPECT_EQ(decoded.width(), original.width());
    EXPECT_EQ(decoded.height(), original.height());

    const std::string heic = std::string(FACETRY_FIXTURES_DIR) + "/images/shot.heic";
    EXPECT_EQ(importUserBackground(*library, heic).name.fileName, "shot.png");

    const std::string text = root + "/notes.png";
    writeFile(text, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    // Three ways to fail: contents that are no picture under a picture's extension, a path with no
    // file, and a directory.
    for (const std::string& bad : {text, root + "/missing.jpg", root}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(importUserBackground(*library, bad), DKError);
    }
    // photo.png, photo 2.png and shot.png; the failed imports left no entry behind.
    EXPECT_EQ(library->backgrounds(Scope::user).size(), 3u);
}

TEST_F(BackgroundLibrary, ThePopoverImportsSavesAndSelectsTheLastAndThrowsForTheFailures) {
    library->load();
    BackgroundImagePopoverContent popover = popoverOver(*library);
    const std::string text = root + "/notes.png";
    writeFile(text, {'n', 'o'});
    // The unreadable file sits in the middle. The photo after it must still be imported and
    // selected, so the error is thrown once the whole list has been tried.
    EXPECT_THROW(popover.importFiles({photoJPEG, text, photoJPEG}), DKError);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->namedImageAsset.name.fileName, "photo 2.png");
    // Sorting uses the name without its extension: "photo" comes before "photo 2", while whole
    // file names would sort the other way, a space being lower than a dot.
    EXPECT_EQ(names(library->backgrounds(Scope::user)), (std::vector<std::string>{"photo.png", "photo 2.png"}));
    EXPECT_EQ(popover.choices().size(), 4u);
    EXPECT_TRUE(DKFileManager::fileExists(user + "/photo 2.png"));
}

TEST_F(BackgroundLibrary, DeletingSelectsTheNextOrThePreviousAndLeavesSystemPictures) {
    library->load();
    for (const char* name : {"u1.png", "u2.png", "u3.png"})
        library->insert(AssetFile(png({5, 5, 5, 255})), AssetName(name), Scope::user);
    // Puts the three files on disk, so the listing after the steps shows that deleting in the
    // popover removes them there too.
    library->saveUserBackgrounds();
    BackgroundImagePopoverContent popover = popoverOver(*library);
    // Dunes, Sky, u1, u2, u3.
    const auto select = [&](const char* name) {
        for (const auto& choice : popover.choices())
            if (choice.namedImageAsset.name.fileName == name) selected = choice;
    };
    struct Step {
        const char* select;
        const char* expected;
        size_t remaining;
    };
    // The steps build on each other. Without u2 the list is Dunes, Sky, u1, u3; u3 then has no
    // successor, so u1 is chosen and three remain.
    const Step steps[] = {
        {"u2.png", "u3.png", 4},   // the next one
        {"u3.png", "u1.png", 3},   // the last: the previous one
        {"Sky.png", "Sky.png", 3}, // a system picture stays
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.select);
        select(step.select);
        popover.deleteSelection();
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->namedImageAsset.name.fileName, step.expected);
        EXPECT_EQ(popover.choices().size(), step.remaining);
    }
    EXPECT_EQ(DKFileManager::contentsOfDirectory(user), (std::vector<std::string>{"u1.png"}));

    // The only picture stays selected after it goes.
    const auto lone = BackgroundImageManager::make({root + "/none", root + "/lone"});
    lone->insert(AssetFile(png({5, 5, 5, 255})), AssetName("only.png"), Scope::user);
    BackgroundImagePopoverContent single = popoverOver(*lone);
    selected = single.choices().front();
    single.deleteSelection();
    EXPECT_EQ(selected->namedImageAsset.name.fileName, "only.png");
    EXPECT_TRUE(single.choices().empty());
}

TEST_F(BackgroundLibrary, TheSavedChoiceIsAScopeAndANameAndRestoresOnlyWhatIsStillThere) {
    library->load();
    // Index 1 is Sky.png, as the list starts with the system pictures Dunes and Sky.
    const BackgroundBitmap sky{library->allBackgrounds()[1]};
    const auto saved = StateSavingBitmapRepresentation::of(sky, *library);
    EXPECT_EQ(saved.scope, Scope::system);
    // Keeps keys in the order they are written, so the dump below pins the saved form exactly. The
    // name hides the fixture's `root` path within this test.
    nlohmann::ordered_json root;
    dk::Encoder(root).encode(saved);
    EXPECT_EQ(root.dump(), R"({"name":"Sky.png","scope":"system"})");
    const nlohmann::json json = root;
    EXPECT_EQ(dk::Decoder(json).decode<StateSavingBitmapRepresentation>(), saved);
    EXPECT_EQ(saved.resolved(*library)->namedImageAsset.name, sky.namedImageAsset.name);

    const BackgroundBitmap unknown{{AssetName("Elsewhere.png"), AssetFile(png({0, 0, 0, 255}))}};
    // A picture the library does not know is recorded under the user scope, and resolving it later
    // finds nothing.
    EXPECT_EQ(StateSavingBitmapRepresentation::of(unknown, *library).scope, Scope::user);
    EXPECT_FALSE(StateSavingBitmapRepresentation::of(unknown, *library).resolved(*library));
    // Removed in memory while the file stays on disk, which shows that resolving consults the
    // library and not the folder.
    library->remove(AssetName("Sky.png"), Scope::system);
    EXPECT_FALSE(saved.resolved(*library));
    const nlohmann::json badScope = nlohmann::json::parse(R"({"name":"Sky.png","scope":"shared"})");
    // An unknown scope is an error and does not fall back to one of the two known scopes.
    EXPECT_THROW(dk::Decoder(badScope).decode<StateSavingBitmapRepresentation>(), DKError);
}

} // namespace
} // namespace facetry
