/*
 * Maps class names to factories whose type has been erased, each stored with the family it was
 * registered for. A lookup must name both, because the family is the one record of what the
 * untyped pointer really is. One mutex guards the table, and lists of names are copies made under
 * it.
 */
#include "DKFoundation/DKClassRegistry.h"

#include "DKFoundation/DKError.h"

DKClassRegistry& DKClassRegistry::shared() {
    // Never destroyed: registrars of libraries unloaded at exit still unregister.
    static DKClassRegistry* registry = new DKClassRegistry;
    return *registry;
}

void DKClassRegistry::insert(std::string name, const std::type_info& family, std::shared_ptr<const void> factory) {
    std::lock_guard lock(mutex_);
    // The name is copied, not moved, as the message below still needs it. An existing entry is
    // left untouched.
    auto [it, inserted] = entries_.try_emplace(name, Entry{std::type_index(family), std::move(factory)});
    // Two libraries defining one class name would make lookups depend on load order.
    if (!inserted) DK_FATAL("The class name \"" + name + "\" is registered twice");
}

void DKClassRegistry::unregisterClass(std::string_view name) {
    std::lock_guard lock(mutex_);
    // An unknown name is ignored.
    if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
}

std::shared_ptr<const void> DKClassRegistry::find(std::string_view name, const std::type_info& family) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    // A name registered for another family counts as not found, so a caller never gets a factory
    // of the wrong type.
    if (it == entries_.end() || it->second.family != std::type_index(family)) return nullptr;
    // The caller shares ownership, so the factory outlives an unregisterClass() on another thread.
    return it->second.factory;
}

bool DKClassRegistry::contains(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return entries_.find(name) != entries_.end();
}

std::vector<std::string> DKClassRegistry::classNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) names.push_back(name);
    return names;
}

std::vector<std::string> DKClassRegistry::classNames(const std::type_info& family) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries_) {
        if (entry.family == std::type_index(family)) names.push_back(name);
    }
    return names;
}
