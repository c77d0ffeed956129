#pragma once

// The setter machinery that the composition, groups and layers share: a write
// of a setting is observed under its key and, when the member belongs to a
// document, registers an undo action that writes the previous value back
// through the member's own setter (which in turn registers the redo).

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <FacetryModel/FacetryDocument.h>
#include <FacetryModel/ObservableModelObject.h>

namespace facetry {

// Derived provides document() and self().
template <typename Derived>
class UndoableModelObject : public ObservableModelObject {
protected:
    template <typename T>
    void writeSetting(const std::string& key, T& storage, T value, T (Derived::*getter)() const,
                      void (Derived::*setter)(T)) {
        storeObserved<T>(key, storage, std::move(value),
                         [&](const T& previous) { registerSettingUndo(true, getter, setter, previous); });
    }

    template <typename T>
    void modifySetting(const std::string& key, T& storage, const std::function<void(T&)>& edit,
                       T (Derived::*getter)() const, void (Derived::*setter)(T)) {
        modifyObserved<T>(key, storage, edit,
                          [&](const T& previous) { registerSettingUndo(true, getter, setter, previous); });
    }

    // With no document nothing is recorded: the member is still being built.
    template <typename T>
    void registerSettingUndo(bool reportsMember, T (Derived::*getter)() const, void (Derived::*setter)(T),
                             const T& previous) {
        auto& member = static_cast<Derived&>(*this);
        auto document = member.document();
        if (!document) return;
        auto self = member.self();
        MemberLense<T> lense(self, getter, setter);
        document->registerUndo(reportsMember ? std::shared_ptr<FacetryDocumentMember>(self) : nullptr,
                               [lense, previous] { lense.set(previous); });
    }
};

} // namespace facetry
