// The application's own files as it reads them at launch, from arbitrary bytes. The first
// byte picks the file (even: the defaults domain, odd: the window state) and the rest is
// its contents. From the defaults come the recent colours, the toolbar's arrangement, the
// snapping and inspector focus switches, whether saved window state is ignored, and the
// recent documents; from the window state, a document window's state restored over a new
// document. Reading either file never changes it.

#include <FacetryKit/CompositionInspector.h>
#include <FacetryKit/DocumentCommands.h>
#include <FacetryKit/DocumentWindowState.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconDocumentView.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/LazyKeyValueStore.h>
#include <FacetryKit/RecentColors.h>
#include <FacetryKit/ToolbarArrangement.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/Clock.h>
#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/RunLoop.h>
#include <DKFoundation/UserDefaults.h>
#include <DKInterface/DKDocumentController.h>
#include <DKInterface/DKUserDefaults.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

// The document whose window state the inputs restore; the seeds and the dictionary name it.
constexpr const char* kDocumentPath = "/fuzz/Doc.icon";

std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

std::shared_ptr<dk::ManualClock>& manualClock() {
    static std::shared_ptr<dk::ManualClock> manual = std::make_shared<dk::ManualClock>();
    return manual;
}

void writeExactly(const std::string& path, std::span<const uint8_t> bytes) {
    DKFileManager::writeFile(path, bytes);
    if (DKFileManager::contentsOfFile(path).size() != bytes.size()) std::abort();
}

// The file as it was written, or the fuzzer stops: reading state must not rewrite it.
void expectUnchanged(const std::string& path, std::span<const uint8_t> bytes) {
    const auto now = DKFileManager::contentsOfFile(path);
    if (!std::equal(now.begin(), now.end(), bytes.begin(), bytes.end())) std::abort();
}

// Runs what the reading left on the main run loop, timers included.
void drainMainRunLoop() {
    dk::RunLoop& loop = dk::RunLoop::main();
    for (int i = 0; i < 3; ++i) {
        loop.runPending(dk::RunLoop::defaultMode);
        manualClock()->advance(dk::Clock::Seconds(60));
    }
    loop.runPending(dk::RunLoop::defaultMode);
}

void readDefaults(std::span<const uint8_t> bytes) {
    using namespace facetry;
    const std::string path =
        dk::UserDefaults::defaultsDirectory() + "/" + std::string(applicationDefaultsDomain) + ".json";
    writeExactly(path, bytes);
    dk::UserDefaults::forgetLoadedDomains();

    (void)RecentColorsManager::make(RecentColorsManager::Store::applicationDefaults())->colors();
    const ToolbarArrangement toolbar(DocumentToolbar::identifier, DocumentToolbar::items(true),
                                     ToolbarArrangement::Store::applicationDefaults(DocumentToolbar::identifier));
    (void)toolbar.placedItems();
    (void)DocumentCommands::snapToGuides();
    using Content = IconMemberSelection::HomogeneousContent::Kind;
    for (Content kind : {Content::layers, Content::groups, Content::layersAndGroups, Content::icon}) {
        for (const auto& section : compositionInspectorSections(kind, true))
            (void)focusDefaultsBinding(section).value();
    }
    (void)dk::UserDefaults::value(LazyKeyValueStore::ignoreSavedStateDefault, applicationDefaultsDomain);
    DKUserDefaults defaults(applicationDefaultsDomain);
    DKDocumentController documents([] { return std::shared_ptr<DKDocument>(); }, defaults);
    (void)documents.recentDocumentPaths();

    drainMainRunLoop();
    expectUnchanged(path, bytes);
}

void restoreWindowState(std::span<const uint8_t> bytes) {
    using namespace facetry;
    const std::string path = scratchFolder() + "/" + LazyKeyValueStore::fileName;
    writeExactly(path, bytes);
    {
        auto store = LazyKeyValueStore::make(path, dk::RunLoop::main());
        auto document = IconDocument::make();
        IconComposition::LayerList layers{IconComposition::Layer::make("a1"), IconComposition::Layer::make("a2")};
        document->setIconComposition(IconComposition::make({IconComposition::Group::make("A", layers)}));
        auto backgrounds = BackgroundImageManager::make({"/nonexistent", std::nullopt});
        IconDocumentView view(document);
        DocumentWindowStateBindings(view, *store, true, *backgrounds).appear(kDocumentPath);
        (void)view.zoomLevel();
        (void)view.renderingConfiguration();
        (void)view.iconMemberSelection();
    }
    drainMainRunLoop();
    expectUnchanged(path, bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/app-state-fuzzer-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    scratchFolder() = folder;
    std::atexit([] { DKFileManager::removeItemIfPresent(scratchFolder()); });
    // The defaults folder of this process only, made before the first read.
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("XDG_STATE_HOME", folder, 1);
    setenv("XDG_DATA_HOME", folder, 1);
    DKFileManager::createDirectory(dk::UserDefaults::defaultsDirectory(), true);
    dk::RunLoop::main().setClock(manualClock());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> contents(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        readDefaults(contents);
    } else {
        restoreWindowState(contents);
    }
    return 0;
}
