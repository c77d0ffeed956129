#pragma once

// Items for matching and interpolation tests: a labelled box that blends with a box of the
// same label in either case, optionally split into atoms laid out left to right.

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/interpolation/Interpolator.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace qxtest {

class LabelItem final : public QX::DisplayList::Item {
public:
    char label;
    QX::Rect box;
    uint32_t atoms = not_divisible;

    LabelItem(char label, QX::Rect box) : Item(1, QX::BlendMode::source_over), label(label), box(box) {}

    uint32_t type_id() const override { return 0x7e; }
    Item* copy(QX::DisplayList::Builder& builder, uint32_t) const override {
        return builder.contents()->heap.emplace<LabelItem>(*this);
    }
    QX::Rect bounds(uint32_t) const override { return box; }
    float min_scale() const override { return 0; }
    bool matches(const QX::DisplayList::Predicate&) const override { return true; }
    void print(QX::SexpString& sexp, uint32_t) const override { sexp.printf(false, "(label %c)", label); }
    // A label stands for an item in interpolation plans and is never drawn.
    void render(QX::GXContext&) const override {}
    uint32_t atom_count() const override { return atoms; }
    std::optional<QX::Point2f> atom_position(uint32_t index) const override {
        if (atoms == not_divisible) return std::nullopt;
        return QX::Point2f{box.origin.x + box.size.x * float(index) / float(atoms), box.origin.y};
    }
    QX::Rect atom_bounds(uint32_t first, uint32_t count) const override {
        if (atoms == not_divisible) return box;
        const float w = box.size.x / float(atoms);
        return QX::Rect(box.origin.x + w * float(first), box.origin.y, w * float(count), box.size.y);
    }
    void prepare_mix(QX::DisplayList::Interpolator::Contents&, QX::DisplayList::Interpolator::Op& op,
                     const Item& other) const override {
        const auto* peer = dynamic_cast<const LabelItem*>(&other);
        if (peer && std::tolower(peer->label) == std::tolower(label)) op.set_type(QX::Mixable::mixable);
    }
};

// Owns the items of one list, linked in order; one item per letter.
struct ItemList {
    std::vector<std::unique_ptr<LabelItem>> items;

    explicit ItemList(const std::string& labels, float y = 0) {
        for (char c : labels) add(c, QX::Rect(float(items.size()) * 10, y, 10, 10));
    }
    LabelItem& add(char label, QX::Rect box) {
        items.push_back(std::make_unique<LabelItem>(label, box));
        if (items.size() > 1) items[items.size() - 2]->next = items.back().get();
        return *items.back();
    }
    const QX::DisplayList::Item* head() const { return items.empty() ? nullptr : items.front().get(); }
};

} // namespace qxtest
