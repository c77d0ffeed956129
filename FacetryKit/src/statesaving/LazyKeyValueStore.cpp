#include <FacetryKit/LazyKeyValueStore.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace facetry {

namespace {

// The application's defaults, whatever process reads them.
constexpr const char* applicationDefaultsDomain = "com.tessaly.Facetry";

// The strings of an object's members; members that are no string are counted as damaged and left out.
std::map<std::string, std::string> stringMembers(const nlohmann::json& object, std::size_t& damaged) {
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : object.items()) {
        if (value.is_string()) {
            result.emplace(key, value.get<std::string>());
        } else {
            ++damaged;
        }
    }
    return result;
}

// The snapshot the parsed file holds, read member by member, domain by domain and value by
// value: what is damaged is counted and left out, the rest is kept. A missing or mistyped
// member counts as one damaged value.
LazyKeyValueStore::Snapshot tolerantSnapshot(const nlohmann::json& file, std::size_t& damaged) {
    LazyKeyValueStore::Snapshot snapshot;
    if (!file.is_object()) {
        ++damaged;
        return snapshot;
    }
    const auto member = [&](const char* name, bool (nlohmann::json::*kind)() const noexcept) -> const nlohmann::json* {
        const auto found = file.find(name);
        if (found != file.end() && ((*found).*kind)()) return &*found;
        ++damaged;
        return nullptr;
    };
    if (const auto* domains = member("domains", &nlohmann::json::is_object)) {
        for (const auto& [id, values] : domains->items()) {
            if (values.is_object()) {
                snapshot.domains.emplace(id, stringMembers(values, damaged));
            } else {
                ++damaged;
            }
        }
    }
    if (const auto* fallbacks = member("fallbacks", &nlohmann::json::is_object))
        snapshot.fallbacks = stringMembers(*fallbacks, damaged);
    if (const auto* ordered = member("orderedDomainIDs", &nlohmann::json::is_array)) {
        for (const auto& id : *ordered) {
            if (id.is_string()) {
                snapshot.orderedDomainIDs.push_back(id.get<std::string>());
            } else {
                ++damaged;
            }
        }
    }
    return snapshot;
}

// Whether two stored texts hold the same value: the text written for a value may differ in
// form from the text it was read from ("3" and "3.0").
bool sameStoredValue(const std::string& a, const std::string& b) {
    if (a == b) return true;
    try {
        return dk::parseJSONData(a) == dk::parseJSONData(b);
    } catch (const DKError&) {
        return false;
    }
}

const std::string* storedText(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
}

std::function<std::string()>& bundleIdentifierProvider() {
    static std::function<std::string()> provider;
    return provider;
}

} // namespace

LazyKeyValueStore::Snapshot LazyKeyValueStore::Snapshot::decode(const dk::Decoder& decoder) {
    const auto container = decoder.keyedContainer();
    Snapshot snapshot;
    snapshot.domains = container.decode<std::map<std::string, std::map<std::string, std::string>>>("domains");
    snapshot.fallbacks = container.decode<std::map<std::string, std::string>>("fallbacks");
    snapshot.orderedDomainIDs = container.decode<std::vector<std::string>>("orderedDomainIDs");
    return snapshot;
}

void LazyKeyValueStore::Snapshot::encode(dk::Encoder& encoder) const {
    auto container = encoder.keyedContainer();
    container.encode(domains, "domains");
    container.encode(fallbacks, "fallbacks");
    container.encode(orderedDomainIDs, "orderedDomainIDs");
}

LazyKeyValueStore::Storage LazyKeyValueStore::Storage::fromSnapshot(const Snapshot& snapshot) {
    Storage storage;
    const auto domainOf = [](std::optional<std::string> id, const std::map<std::string, std::string>& values) {
        Domain domain{std::move(id), {}, 0};
        for (const auto& [key, text] : values) domain.storage[key] = {LazyValue::Kind::raw, text, nullptr};
        return domain;
    };
    storage.domains[std::nullopt] = domainOf(std::nullopt, snapshot.fallbacks);
    for (const auto& [id, values] : snapshot.domains) storage.domains[id] = domainOf(id, values);
    // The first listed is the most recent: it gets the highest stamp.
    std::int64_t stamp = 0;
    for (auto id = snapshot.orderedDomainIDs.rbegin(); id != snapshot.orderedDomainIDs.rend(); ++id) {
        auto domain = storage.domains.find(*id);
        if (domain == storage.domains.end() || !domain->first) continue;
        domain->second.accessGeneration = stamp++;
    }
    return storage;
}

LazyKeyValueStore::Snapshot LazyKeyValueStore::Storage::snapshot() const {
    const auto texts = [](const Domain& domain) {
        std::map<std::string, std::string> result;
        for (const auto& [key, value] : domain.storage) {
            if (value.kind != LazyValue::Kind::written) {
                result[key] = value.text;
            } else if (auto text = value.box ? value.box->encodedString() : std::nullopt) {
                result[key] = *text;
            }
        }
        return result;
    };
    std::vector<const Domain*> documents;
    for (const auto& [id, domain] : domains) {
        if (id) documents.push_back(&domain);
    }
    std::stable_sort(documents.begin(), documents.end(),
                     [](const Domain* a, const Domain* b) { return a->accessGeneration > b->accessGeneration; });
    Snapshot snapshot;
    for (size_t i = 0; i < documents.size() && i < 2; ++i) {
        snapshot.orderedDomainIDs.push_back(*documents[i]->id);
        snapshot.domains[*documents[i]->id] = texts(*documents[i]);
    }
    if (auto fallback = domains.find(std::nullopt); fallback != domains.end())
        snapshot.fallbacks = texts(fallback->second);
    return snapshot;
}

std::shared_ptr<LazyKeyValueStore> LazyKeyValueStore::make(std::optional<std::string> fileLocation,
                                                           dk::RunLoop& runLoop, bool ignoreSavedState) {
    std::shared_ptr<LazyKeyValueStore> store(new LazyKeyValueStore(std::move(fileLocation), runLoop));
    store->load(ignoreSavedState);
    return store;
}

LazyKeyValueStore::LazyKeyValueStore(std::optional<std::string> fileLocation, dk::RunLoop& runLoop)
    : fileLocation_(std::move(fileLocation)), runLoop_(runLoop) {}

LazyKeyValueStore::~LazyKeyValueStore() { waitForWrite(); }

void LazyKeyValueStore::waitForWrite() {
    if (writer_.joinable()) writer_.join();
}

void LazyKeyValueStore::load(bool ignoreSavedState) {
    Snapshot snapshot;
    if (!ignoreSavedState && fileLocation_) {
        std::string why;
        try {
            // Read as anyone may have left it: a link, a pipe, a folder or a huge file
            // under the name is refused, not followed, waited on or read.
            const auto bytes = DKFileManager::contentsOfOwnFile(*fileLocation_, maximumFileSize);
            std::size_t damaged = 0;
            snapshot = tolerantSnapshot(dk::parseJSONData(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                           bytes.size())),
                                        damaged);
            if (damaged) {
                why = std::to_string(damaged) + (damaged == 1 ? " entry" : " entries") + " of “" + *fileLocation_ +
                      "” could not be read; the others are kept.";
            }
        } catch (const DKError& error) {
            if (!error.isNoSuchFileError()) {
                why = error.localizedDescription();
                unreadableFileInTheWay_ = true;
            }
            snapshot = {};
        }
        // A missing file is a first launch; anything else is worth one line. The
        // file itself stays as it is until a state changes.
        if (!why.empty()) DK_REPORT("Ignoring the saved window state: " + why);
    }
    storage_ = Storage::fromSnapshot(snapshot);
    loaded_ = std::move(snapshot);
}

bool LazyKeyValueStore::differsFromLoaded(const Snapshot& snapshot) const {
    // A fallback copied into a document's domain holds no state of its own while the
    // fallback is as it was loaded: reading the domain gave that value before.
    const auto unchangedFallback = [&](const std::string& key, const std::string& text) {
        const std::string* loaded = storedText(loaded_.fallbacks, key);
        const std::string* now = storedText(snapshot.fallbacks, key);
        return loaded && now && sameStoredValue(*loaded, text) && sameStoredValue(*now, *loaded);
    };
    for (const auto& [id, values] : snapshot.domains) {
        const auto loadedDomain = loaded_.domains.find(id);
        for (const auto& [key, text] : values) {
            const std::string* loaded = loadedDomain == loaded_.domains.end() ? nullptr
                                                                              : storedText(loadedDomain->second, key);
            if (loaded ? !sameStoredValue(*loaded, text) : !unchangedFallback(key, text)) return true;
        }
    }
    for (const auto& [key, text] : snapshot.fallbacks) {
        const std::string* loaded = storedText(loaded_.fallbacks, key);
        if (!loaded || !sameStoredValue(*loaded, text)) return true;
    }
    return false;
}

std::optional<std::string> LazyKeyValueStore::defaultFileLocation(const std::string& bundleIdentifier) {
    std::string stateHome;
    if (const char* home = std::getenv("XDG_STATE_HOME"); home && home[0] == '/') {
        stateHome = home;
    } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
        stateHome = std::string(user) + "/.local/state";
    } else {
        return std::nullopt;
    }
    // The identifier names one folder: it may not climb out of the state folder.
    if (bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string::npos || bundleIdentifier == "." ||
        bundleIdentifier == "..")
        return std::nullopt;
    return stateHome + "/" + bundleIdentifier + "/" + fileName;
}

void LazyKeyValueStore::setBundleIdentifierProvider(std::function<std::string()> provider) {
    bundleIdentifierProvider() = std::move(provider);
}

std::optional<std::string> LazyKeyValueStore::bundleIdentifier() {
    const auto& provider = bundleIdentifierProvider();
    std::string identifier = provider ? provider() : std::string();
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

LazyKeyValueStore& LazyKeyValueStore::shared() {
    static const std::shared_ptr<LazyKeyValueStore> store = [] {
        const auto identifier = bundleIdentifier();
        if (!identifier) DK_UNREACHABLE();
        const auto ignore = dk::UserDefaults::value(ignoreSavedStateDefault, applicationDefaultsDomain);
        return make(defaultFileLocation(*identifier), dk::RunLoop::main(),
                    ignore && ignore->is_boolean() && ignore->get<bool>());
    }();
    return *store;
}

void LazyKeyValueStore::requestSave() {
    ++saveRequestGeneration_;
    if (!fileLocation_ || saveInFlight_) return;
    const std::int64_t generation = saveRequestGeneration_;
    saveInFlight_ = true;
    std::weak_ptr<LazyKeyValueStore> weak = weak_from_this();
    runLoop_.performAfter(dk::RunLoop::Seconds(saveDelay), {dk::RunLoop::commonModes}, [weak, generation] {
        if (auto store = weak.lock()) store->saveIfUnchanged(generation);
    });
}

void LazyKeyValueStore::saveIfUnchanged(std::int64_t generation) {
    if (saveRequestGeneration_ != generation) {
        // A change came during the wait: wait again from now.
        saveInFlight_ = false;
        requestSave();
        return;
    }
    const Snapshot snapshot = storage_.snapshot();
    if (!differsFromLoaded(snapshot)) {
        // Nothing differs from what the file held: writing would only drop what this
        // run did not use (the domains past the two kept, entries that could not be read).
        saveInFlight_ = false;
        return;
    }
    const std::string location = *fileLocation_;
    const bool moveAside = unreadableFileInTheWay_;
    waitForWrite();
    std::weak_ptr<LazyKeyValueStore> weak = weak_from_this();
    dk::RunLoop* loop = &runLoop_;
    writer_ = std::thread([snapshot, location, moveAside, weak, loop, generation]() mutable {
        bool written = false;
        try {
            // A file that could not be read may hold every other document's state
            // in a form a later version or a person can still recover: it is moved
            // aside, never written over.
            if (moveAside) moveUnreadableFileAside(location);
            const std::string bytes = dk::jsonData(snapshot, true, false);
            const auto slash = location.rfind('/');
            DKFileManager::createDirectory(location.substr(0, slash), true);
            DKFileManager::writeFile(location, bytes, DKDataWritingOptions{.atomic = true});
            written = true;
        } catch (const DKError& error) {
            // Losing window state costs only convenience: say so and go on.
            DK_REPORT(error.localizedDescription());
        }
        std::optional<Snapshot> onDisk;
        if (written) onDisk = std::move(snapshot);
        loop->perform(0, {dk::RunLoop::commonModes}, [weak, generation, onDisk = std::move(onDisk)]() mutable {
            if (auto store = weak.lock()) store->writeFinished(generation, std::move(onDisk));
        });
    });
}

void LazyKeyValueStore::moveUnreadableFileAside(const std::string& location) {
    std::string aside = location + unreadableSuffix;
    for (int number = 2; std::filesystem::exists(std::filesystem::symlink_status(aside)); ++number)
        aside = location + unreadableSuffix + "-" + std::to_string(number);
    try {
        DKFileManager::moveItem(location, aside);
    } catch (const DKError& error) {
        // Gone meanwhile: nothing is left to keep.
        if (error.isNoSuchFileError()) return;
        throw;
    }
    DK_REPORT("The unreadable window state “" + location + "” was moved aside to “" + aside + "”.");
}

void LazyKeyValueStore::writeFinished(std::int64_t generation, std::optional<Snapshot> written) {
    // What the file holds now is what later saves compare with; an unreadable
    // file it replaced is out of the way.
    if (written) {
        loaded_ = std::move(*written);
        unreadableFileInTheWay_ = false;
    }
    saveInFlight_ = false;
    if (saveRequestGeneration_ != generation) requestSave();
}

} // namespace facetry
