#include <FacetryKit/LazyKeyValueStore.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <DKFoundation/UserDefaults.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace facetry {

namespace {

// The application's defaults, whatever process reads them.
constexpr const char* applicationDefaultsDomain = "com.tessaly.Facetry";

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

enum class ReadFailure { missing, refused };

// The file's bytes, read only when it is a regular file of a sensible size: a
// folder, a device or a huge file under the name is refused, not read.
std::variant<std::string, ReadFailure> readStateFile(const std::string& path, std::string& why) {
    // Not blocking: opening a pipe put under the name would otherwise wait for a
    // writer, and the application with it. Regular files read the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return ReadFailure::missing;
        why = DKError::fromErrno(errno, path).localizedDescription();
        return ReadFailure::refused;
    }
    const Closer closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "“" + path + "” is not a file.";
        return ReadFailure::refused;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            why = DKError::fromErrno(errno, path).localizedDescription();
            return ReadFailure::refused;
        }
        if (count == 0) break;
        // Checked while reading, so a file that grows meanwhile is bounded too.
        if (bytes.size() + size_t(count) > LazyKeyValueStore::maximumFileSize) {
            why = "“" + path + "” is larger than window state can be.";
            return ReadFailure::refused;
        }
        bytes.append(buffer, size_t(count));
    }
    return bytes;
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
        auto read = readStateFile(*fileLocation_, why);
        if (auto* bytes = std::get_if<std::string>(&read)) {
            try {
                snapshot = dk::decodeJSONData<Snapshot>(*bytes);
            } catch (const DKError& error) {
                why = error.localizedDescription();
                snapshot = {};
            }
        }
        // A missing file is a first launch; anything else is worth one line. The
        // file itself stays as it is until a state changes.
        if (!why.empty()) DK_REPORT("Ignoring the saved window state: " + why);
    }
    storage_ = Storage::fromSnapshot(snapshot);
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
    const std::string location = *fileLocation_;
    waitForWrite();
    std::weak_ptr<LazyKeyValueStore> weak = weak_from_this();
    dk::RunLoop* loop = &runLoop_;
    writer_ = std::thread([snapshot, location, weak, loop, generation] {
        try {
            const std::string bytes = dk::jsonData(snapshot, true, false);
            const auto slash = location.rfind('/');
            DKFileManager::createDirectory(location.substr(0, slash), true);
            DKFileManager::writeFile(location, bytes, DKDataWritingOptions{.atomic = true});
        } catch (const DKError& error) {
            // Losing window state costs only convenience: say so and go on.
            DK_REPORT(error.localizedDescription());
        }
        loop->perform(0, {dk::RunLoop::commonModes}, [weak, generation] {
            if (auto store = weak.lock()) store->writeFinished(generation);
        });
    });
}

void LazyKeyValueStore::writeFinished(std::int64_t generation) {
    saveInFlight_ = false;
    if (saveRequestGeneration_ != generation) requestSave();
}

} // namespace facetry
