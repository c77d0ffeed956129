#pragma once

// The observation protocol of the model's reference objects: a write that
// changes a property is bracketed by will-change and did-change for its key; a
// write of an equal value is stored silently; an in-place edit is always
// announced.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <string>
#include <utility>

#include <DKFoundation/DKObject.h>

namespace facetry {

class FACETRY_MODEL_EXPORT ObservableModelObject : public DKObject {
protected:
    // Stores the value, silently when `unchanged(old, new)` holds, and runs
    // `afterStore` with the previous value in both cases (inside the bracket when
    // announced).
    template <typename T, typename Unchanged = std::equal_to<T>>
    void storeObserved(const std::string& key, T& storage, T newValue,
                       const std::function<void(const T& previous)>& afterStore = {},
                       Unchanged unchanged = Unchanged()) {
        T previous = storage;
        if (unchanged(previous, newValue)) {
            storage = std::move(newValue);
            if (afterStore) afterStore(previous);
            return;
        }
        willChange(key);
        storage = std::move(newValue);
        if (afterStore) afterStore(previous);
        didChange(key);
    }

    // Hands the stored value to `edit` and always announces the change; when the
    // edit ends, also by an exception, the edited value stays stored and
    // `afterStore` runs with the value from before the edit.
    template <typename T>
    void modifyObserved(const std::string& key, T& storage, const std::function<void(T&)>& edit,
                        const std::function<void(const T& previous)>& afterStore = {}) {
        willChange(key);
        T previous = storage;
        try {
            edit(storage);
        } catch (...) {
            if (afterStore) afterStore(previous);
            didChange(key);
            throw;
        }
        if (afterStore) afterStore(previous);
        didChange(key);
    }

    // Announces a change made by `body`.
    void announceChange(const std::string& key, const std::function<void()>& body) {
        willChange(key);
        body();
        didChange(key);
    }
};

} // namespace facetry
