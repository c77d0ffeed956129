#pragma once

// A two-way binding: a getter and a setter over a value that lives elsewhere
// (a model object's property, a field of a window's state). Controls read and
// write through bindings; projections make bindings to a part of a value.
// Knows no widgets. Main thread, like the values it reaches.

#include <functional>
#include <utility>

namespace dk {

template <typename T>
class Binding {
public:
    using Value = T;

    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    T value() const { return get_(); }
    void setValue(T value) const { set_(std::move(value)); }

    // A binding to one field of the value: writing the field writes the whole
    // value back with only that field changed.
    template <typename U, typename Whole = T>
    Binding<U> field(U Whole::*member) const {
        auto outer = *this;
        return Binding<U>([outer, member] { return outer.value().*member; },
                          [outer, member](U field) {
                              T whole = outer.value();
                              whole.*member = std::move(field);
                              outer.setValue(std::move(whole));
                          });
    }

    // A binding through a pair of conversions (say, degrees shown for an angle stored in radians).
    template <typename U, typename ToView, typename FromView>
    Binding<U> map(ToView toView, FromView fromView) const {
        auto outer = *this;
        return Binding<U>([outer, toView] { return U(toView(outer.value())); },
                          [outer, fromView](U value) { outer.setValue(T(fromView(std::move(value)))); });
    }

    // Writes, then calls `action` with the old and new value when they differ.
    Binding onChange(std::function<void(const T& old, const T& now)> action) const {
        auto outer = *this;
        return Binding(get_, [outer, action](T value) {
            const T old = outer.value();
            outer.setValue(value);
            if (!(old == value)) action(old, value);
        });
    }

    // Runs `onChange` first when `value` differs from what the binding holds;
    // writes in every case.
    void setIfChanged(T value, const std::function<void()>& onChange) const {
        if (!(value == this->value())) onChange();
        setValue(std::move(value));
    }

    // A binding over the same value whose writes go through setIfChanged, so
    // `action` runs before a write that changes something.
    Binding onWillChange(std::function<void()> action) const {
        auto outer = *this;
        return Binding(get_, [outer, action](T value) { outer.setIfChanged(std::move(value), action); });
    }

    // Calls `action` with the coming value before each write.
    Binding beforeWrite(std::function<void(const T& coming)> action) const {
        auto outer = *this;
        return Binding(get_, [outer, action](T value) {
            action(value);
            outer.setValue(std::move(value));
        });
    }

    // For a binding to a whole specialisable property: a binding to the value one
    // slot shows. Reading gives the slot's effective value; writing changes the
    // entry that supplies the slot (or adds a base entry when none does), so the
    // change reaches every slot that entry serves.
    template <typename Slot, typename Property = T>
    Binding<typename Property::Value> effectiveValueBinding(const Slot& slot) const {
        return slotBinding<Property>(slot, [](Property& property, typename Property::Value value, const Slot& at) {
            property.setEffectiveValue(std::move(value), at);
        });
    }

    // The same reading; writing gives the slot an entry of its own.
    template <typename Slot, typename Property = T>
    Binding<typename Property::Value> explicitValueBinding(const Slot& slot) const {
        return slotBinding<Property>(slot, [](Property& property, typename Property::Value value, const Slot& at) {
            property.setExplicitValue(std::move(value), at);
        });
    }

private:
    // Reads the slot's effective value; writes by `edit` on a copy of the whole
    // property, then writes the copy back through this binding.
    template <typename Property, typename Slot, typename Edit>
    Binding<typename Property::Value> slotBinding(const Slot& slot, Edit edit) const {
        auto outer = *this;
        return Binding<typename Property::Value>([outer, slot] { return outer.value().effectiveValue(slot); },
                                                 [outer, slot, edit](typename Property::Value value) {
                                                     Property property = outer.value();
                                                     edit(property, std::move(value), slot);
                                                     outer.setValue(std::move(property));
                                                 });
    }

    std::function<T()> get_;
    std::function<void(T)> set_;
};

} // namespace dk
