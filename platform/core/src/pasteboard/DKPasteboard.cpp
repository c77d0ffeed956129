/*
 * Keeps one backend per pasteboard name in a table shared by the whole process and hands out
 * pasteboard objects that work on it, so two objects made for one name see the same items. Reads
 * ask the backend for its items anew on each call. Writes take a copy of the item list, change it
 * and set the whole list back. The registry's mutex guards the table and the factory, not the
 * contents of a backend.
 */
#include <DKFoundation/DKPasteboard.h>

#include <DKFoundation/DKUUID.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DKPasteboardBackend>> backends;
    DKPasteboard::BackendFactory factory;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

} // namespace

// Counts each replacement, even by an equal or empty list.
void DKInMemoryPasteboardBackend::setItems(std::vector<DKPasteboardItem> items) {
    items_ = std::move(items);
    ++changeCount_;
}

std::shared_ptr<DKPasteboard> DKPasteboard::general() { return named(DKPasteboardNameGeneral); }

std::shared_ptr<DKPasteboard> DKPasteboard::named(const std::string& name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Indexing adds an empty slot for a new name. It is filled under the same lock, so two threads
    // asking for one new name end up with one backend.
    auto& backend = shared.backends[name];
    if (!backend) {
        // Runs with the registry locked, so a factory must not call named() or setBackendFactory()
        // itself. A factory that gives null leaves the name to the in-memory backend.
        if (shared.factory) backend = shared.factory(name);
        if (!backend) backend = std::make_shared<DKInMemoryPasteboardBackend>();
    }
    return std::make_shared<DKPasteboard>(name, backend);
}

std::shared_ptr<DKPasteboard> DKPasteboard::withUniqueName() { return named("DKPasteboard-" + DKUUID().uuidString()); }

// Names that already have a backend keep it; the new factory is asked from the next unknown name
// on.
void DKPasteboard::setBackendFactory(BackendFactory factory) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.factory = std::move(factory);
}

std::int64_t DKPasteboard::clearContents() {
    backend_->setItems({});
    return backend_->changeCount();
}

void DKPasteboard::writeItems(const std::vector<DKPasteboardItem>& items) {
    auto all = backend_->items();
    all.insert(all.end(), items.begin(), items.end());
    backend_->setItems(std::move(all));
}

void DKPasteboard::setData(Data data, const std::string& type) {
    auto all = backend_->items();
    // The data goes to the first item, which is created when the pasteboard is empty; further
    // items stay as they are.
    if (all.empty()) all.emplace_back();
    all.front().setData(std::move(data), type);
    backend_->setItems(std::move(all));
}

void DKPasteboard::setString(const std::string& string, const std::string& type) {
    setData(Data(string.begin(), string.end()), type);
}

std::optional<std::vector<DKPasteboardItem>> DKPasteboard::pasteboardItems() const {
    auto items = backend_->items();
    if (items.empty()) return std::nullopt;
    return items;
}

// Lists each type once, in order of first appearance: items offering a, b and b, c give a, b, c.
std::optional<std::vector<std::string>> DKPasteboard::types() const {
    const auto items = backend_->items();
    if (items.empty()) return std::nullopt;
    std::vector<std::string> result;
    for (const auto& item : items) {
        for (const auto& type : item.types()) {
            if (std::find(result.begin(), result.end(), type) == result.end()) result.push_back(type);
        }
    }
    return result;
}

std::optional<DKPasteboard::Data> DKPasteboard::dataForType(const std::string& type) const {
    for (const auto& item : backend_->items()) {
        if (const auto* bytes = item.bytesForType(type)) return bytes->copy();
    }
    return std::nullopt;
}

std::optional<std::string> DKPasteboard::stringForType(const std::string& type) const {
    for (const auto& item : backend_->items()) {
        if (const auto* bytes = item.bytesForType(type)) return std::string(bytes->text());
    }
    return std::nullopt;
}

// The order of the wanted types decides, not the order in which they are offered.
std::optional<std::string> DKPasteboard::availableType(const std::vector<std::string>& wanted) const {
    const auto offered = types();
    if (!offered) return std::nullopt;
    for (const auto& type : wanted) {
        if (std::find(offered->begin(), offered->end(), type) != offered->end()) return type;
    }
    return std::nullopt;
}

void DKPasteboard::releaseGlobally() {
    backend_->setItems({});
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // The next named() call for this name makes a new backend, which objects made earlier do not
    // share.
    shared.backends.erase(name_);
}
