#pragma once

// The per-document window state of the application (zoom, inspector pane,
// rendition, background...) across launches, in one JSON file per user,
// "StateSaving.json". Values live in domains: one per document, named by the
// document's file path, and one fallback domain that carries a few values from
// window to window. Each value is kept as JSON text and decoded only when a view
// asks for it, in the type it asks for. Changes are saved together once 2.5 s
// pass without another change, on a background thread, into a temporary sibling
// renamed over the file; the file keeps only the two most recently used
// document domains. A damaged file loses only its damaged entries, and the file
// is rewritten only once a state differs from what it held. A file that cannot
// be read at all is never written over: the first save moves it aside (its name
// with ".unreadable" added) and says so in one line. Main thread only, except
// the write itself.

#include <FacetryKit/FacetryKitExport.h>

#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/RunLoop.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace facetry {

class FACETRY_KIT_EXPORT LazyKeyValueStore : public std::enable_shared_from_this<LazyKeyValueStore> {
public:
    static constexpr const char* fileName = "StateSaving.json";
    static constexpr double saveDelay = 2.5;
    // A larger file is no window state of ours; it is left unread (and unharmed).
    static constexpr std::size_t maximumFileSize = 8 * 1024 * 1024;
    // The application default that starts every launch without saved state.
    static constexpr const char* ignoreSavedStateDefault = "IgnoreSavedWindowState";
    // Added to the name of a file that could not be read when it is moved aside.
    static constexpr const char* unreadableSuffix = ".unreadable";

    // The type-erased value of one key.
    class AnyValue {
    public:
        virtual ~AnyValue() = default;
        // The value's JSON text: pretty-printed, sorted keys, "/" escaped; none
        // when there is no value or it cannot be encoded.
        virtual std::optional<std::string> encodedString() const = 0;
    };
    template <typename T>
    class SomeValue final : public AnyValue {
    public:
        explicit SomeValue(std::optional<T> value) : value(std::move(value)) {}
        // Text that does not decode as T keeps no value.
        static std::shared_ptr<SomeValue> decoding(const std::string& text) {
            try {
                return std::make_shared<SomeValue>(dk::decodeJSONData<T>(text));
            } catch (const std::exception&) {
                return std::make_shared<SomeValue>(std::nullopt);
            }
        }
        std::optional<std::string> encodedString() const override {
            if (!value) return std::nullopt;
            try {
                return dk::jsonData(*value);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        std::optional<T> value;
    };

    struct LazyValue {
        enum class Kind { raw, synced, written };
        Kind kind = Kind::raw;
        // The text read from the file (raw, synced); empty for written values.
        std::string text;
        std::shared_ptr<AnyValue> box;
    };

    struct Domain {
        std::optional<std::string> id;
        std::map<std::string, LazyValue> storage;
        std::int64_t accessGeneration = 0;
    };

    // The file's contents: "domains", "fallbacks" and "orderedDomainIDs", all required.
    struct Snapshot {
        std::map<std::string, std::map<std::string, std::string>> domains;
        std::map<std::string, std::string> fallbacks;
        std::vector<std::string> orderedDomainIDs;

        static Snapshot decode(const dk::Decoder& decoder);
        void encode(dk::Encoder& encoder) const;
    };

    struct Storage {
        std::int64_t latestDomainAccess = 0;
        // The entry under no ID is the fallback domain.
        std::map<std::optional<std::string>, Domain> domains;

        static Storage fromSnapshot(const Snapshot& snapshot);
        // The two most recently used document domains and the fallbacks, as text.
        Snapshot snapshot() const;
    };

    // A store backed by the file at `fileLocation` (none: nothing is loaded or
    // saved), whose saves wait on `runLoop` (the main one).
    static std::shared_ptr<LazyKeyValueStore> make(std::optional<std::string> fileLocation,
                                                   dk::RunLoop& runLoop = dk::RunLoop::main(),
                                                   bool ignoreSavedState = false);
    // Waits for a write under way.
    ~LazyKeyValueStore();

    // "$XDG_STATE_HOME/<bundle identifier>/StateSaving.json" (by default under
    // ~/.local/state); none when there is no home to put it in.
    static std::optional<std::string> defaultFileLocation(const std::string& bundleIdentifier);
    // Where the process's store finds the application's identifier; the
    // application sets it before the first window state is read.
    static void setBundleIdentifierProvider(std::function<std::string()> provider);
    // What the provider gives now; none without a provider or an identifier.
    static std::optional<std::string> bundleIdentifier();
    // The process's store, loaded on first use from the default location under
    // the application's identifier (an application without one is a programming error).
    static LazyKeyValueStore& shared();

    const std::optional<std::string>& fileURL() const { return fileLocation_; }
    const Storage& storage() const { return storage_; }
    std::int64_t saveRequestGeneration() const { return saveRequestGeneration_; }
    bool saveInFlight() const { return saveInFlight_; }

    // The document domain's value first, then (passthrough keys only) the
    // fallback's. A value found marks its domain as used; reading never saves.
    template <typename T>
    std::optional<T> value(const std::string& key, const std::optional<std::string>& domainID, bool passthrough) {
        if (domainID) {
            if (auto found = valueInDomain<T>(key, domainID)) return found;
        }
        if (passthrough) return valueInDomain<T>(key, std::nullopt);
        return std::nullopt;
    }

    // Writes the fallback (passthrough keys) and the document domain; a save is
    // scheduled when either changed. Writing what a value already holds is no change.
    template <typename T>
    void setValue(const T& value, const std::string& key, const std::optional<std::string>& domainID,
                  bool passthrough) {
        bool changed = false;
        if (passthrough) changed = setValueInDomain(value, key, std::nullopt) || changed;
        if (domainID) changed = setValueInDomain(value, key, domainID) || changed;
        if (changed) requestSave();
    }

    void requestSave();
    // Blocks until a write under way is on disk; its completion then waits on
    // the run loop like any other.
    void waitForWrite();

private:
    LazyKeyValueStore(std::optional<std::string> fileLocation, dk::RunLoop& runLoop);

    void load(bool ignoreSavedState);
    void saveIfUnchanged(std::int64_t generation);
    // Whether a state in the snapshot differs from what the file held at launch.
    bool differsFromLoaded(const Snapshot& snapshot) const;
    void writeFinished(std::int64_t generation, std::optional<Snapshot> written);
    // On the writer's thread: renames the file at `location` to a free name beside it.
    static void moveUnreadableFileAside(const std::string& location);
    void markUsed(Domain& domain) { domain.accessGeneration = ++storage_.latestDomainAccess; }

    template <typename T>
    std::optional<T> valueInDomain(const std::string& key, const std::optional<std::string>& domainID) {
        auto domain = storage_.domains.find(domainID);
        if (domain == storage_.domains.end()) return std::nullopt;
        auto entry = domain->second.storage.find(key);
        if (entry == domain->second.storage.end()) return std::nullopt;
        LazyValue& stored = entry->second;
        if (stored.kind == LazyValue::Kind::raw) {
            stored.box = SomeValue<T>::decoding(stored.text);
            stored.kind = LazyValue::Kind::synced;
        }
        const auto* box = dynamic_cast<const SomeValue<T>*>(stored.box.get());
        std::optional<T> result = box ? box->value : std::nullopt;
        if (result) markUsed(domain->second);
        return result;
    }

    template <typename T>
    bool setValueInDomain(const T& value, const std::string& key, const std::optional<std::string>& domainID) {
        Domain& domain = storage_.domains[domainID];
        domain.id = domainID;
        auto [entry, inserted] = domain.storage.try_emplace(key);
        LazyValue& stored = entry->second;
        if (!inserted && stored.kind != LazyValue::Kind::raw) {
            const auto* box = dynamic_cast<const SomeValue<T>*>(stored.box.get());
            // Both absent cannot happen here: the new value is present.
            if (box && box->value && *box->value == value) return false;
        }
        stored = {LazyValue::Kind::written, {}, std::make_shared<SomeValue<T>>(value)};
        markUsed(domain);
        return true;
    }

    std::optional<std::string> fileLocation_;
    dk::RunLoop& runLoop_;
    Storage storage_;
    // What the file held at launch, less what could not be read, or what the last write put there.
    Snapshot loaded_;
    // The file was there but could not be read: the next write moves it aside first.
    bool unreadableFileInTheWay_ = false;
    std::int64_t saveRequestGeneration_ = 0;
    bool saveInFlight_ = false;
    std::thread writer_;
};

} // namespace facetry
