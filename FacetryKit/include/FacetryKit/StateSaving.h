#pragma once

// Ties one piece of a window's state (a binding) to one key of the window-state
// store: restored when the view appears, saved whenever the value changes or
// the window's document moves to another file. The domain is the document's
// file; an untitled window has none, and then only passthrough keys are kept,
// in the store's fallbacks. The view calls appear(), valueChanged() and
// documentURLChanged() as those happen.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/LazyKeyValueStore.h>

#include <DKInterface/Binding.h>

#include <functional>
#include <optional>
#include <string>

namespace facetry {

// The standardised path of a document's file (tilde expanded, "." and ".."
// components and repeated separators removed); none for an untitled document.
FACETRY_KIT_EXPORT std::optional<std::string> stateSavingDomainID(const std::optional<std::string>& documentPath);

// The keys the document window keeps, and whether each carries over between
// windows through the fallbacks.
struct FACETRY_KIT_EXPORT StateSavingKey {
    const char* key;
    bool passthrough;
    static const std::vector<StateSavingKey>& documentWindowKeys();
};

template <typename V, typename S = V>
class StateSavingView {
public:
    using Serializer = std::function<S(const V&)>;
    using Deserializer = std::function<V(const S&)>;
    using Validator = std::function<V(const V&)>;

    // Identity conversion: the value is stored as it is.
    StateSavingView(LazyKeyValueStore& store, dk::Binding<V> value, std::string key, bool passthrough,
                    Validator validator = {}) requires std::same_as<V, S>
        : StateSavingView(
              store, std::move(value), std::move(key), passthrough, [](const V& v) { return v; },
              [](const S& s) { return s; }, std::move(validator)) {}

    // Conversions that may throw: a failure skips that restore or save.
    StateSavingView(LazyKeyValueStore& store, dk::Binding<V> value, std::string key, bool passthrough,
                    Serializer serializer, Deserializer deserializer, Validator validator = {})
        : store_(store), value_(std::move(value)), key_(std::move(key)), passthrough_(passthrough),
          serializer_(std::move(serializer)), deserializer_(std::move(deserializer)), validator_(std::move(validator)) {
    }

    const dk::Binding<V>& value() const { return value_; }
    const std::optional<std::string>& domainID() const { return domainID_; }
    bool isActive() const { return domainID_.has_value() || passthrough_; }

    // The view appeared in a window whose document lies at `documentPath`:
    // restores the saved value (through the deserializer and the validator).
    // Returns whether the binding was assigned, so the caller shows it without animation.
    bool appear(const std::optional<std::string>& documentPath) {
        domainID_ = stateSavingDomainID(documentPath);
        lastSeen_ = value_.value();
        if (!isActive()) return false;
        const auto stored = store_.value<S>(key_, domainID_, passthrough_);
        if (!stored) return false;
        try {
            V restored = deserializer_(*stored);
            if (validator_) restored = validator_(restored);
            value_.setValue(restored);
        } catch (...) {
            // A stored value that no longer fits is left unused.
            return false;
        }
        // The assignment is a change like any other: a value restored from the
        // fallbacks is then kept in the window's own domain too.
        valueChanged();
        return true;
    }

    // The document was saved under another path (or for the first time).
    void documentURLChanged(const std::optional<std::string>& documentPath) {
        auto domainID = stateSavingDomainID(documentPath);
        if (domainID == domainID_) return;
        domainID_ = std::move(domainID);
        save();
    }

    // Saves when the bound value differs from the last one seen.
    void valueChanged() {
        V now = value_.value();
        if (lastSeen_ && *lastSeen_ == now) return;
        lastSeen_ = std::move(now);
        save();
    }

private:
    void save() {
        if (!isActive()) return;
        try {
            store_.setValue(serializer_(value_.value()), key_, domainID_, passthrough_);
        } catch (...) {
            // Nothing is written for a value that cannot be stored.
        }
    }

    LazyKeyValueStore& store_;
    dk::Binding<V> value_;
    std::string key_;
    bool passthrough_;
    Serializer serializer_;
    Deserializer deserializer_;
    Validator validator_;
    std::optional<std::string> domainID_;
    std::optional<V> lastSeen_;
};

} // namespace facetry
