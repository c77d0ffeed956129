/*
 * Matches the items of two display lists and turns the result into the operations of an
 * interpolation layer. The adaptor flattens each list into elements, one per atom, and when
 * identifiers, mix flags or differing methods call for it, sorts them into groups that are matched
 * separately. Within a group the transition's method picks the pairs, and a lazily filled matrix
 * remembers how each pair blends so that item comparison runs once per pair. Pairs become mix
 * operations, and what is left goes to resolve_group. The constructor must run before finalize,
 * which does nothing unless the matrix was set up.
 */
#include "displaylist/interpolation/Matching.h"

#include "animation/Sequencer.h"
#include "animation/Transition.h"
#include "base/Config.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/Metadata.h"
#include "displaylist/interpolation/AtomizedItems.h"
#include "displaylist/interpolation/ListDiff.h"
#include "displaylist/styles/PredicateStyles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QX::DisplayList {

namespace {

// As a signed number this is the smallest int32_t, so in a signed maximum any limit read from a
// transition replaces it. An unlimited 0xFFFFFFFF reads as -1 there and loses to a real limit: of
// -1 and 5, 5 is kept.
constexpr uint32_t unset_changes = 0x80000000u;
// Stands in for the group of operations whose elements exist in the old list alone, until finalize
// finds them a neighbour to travel with.
constexpr uint32_t removal_only_group = 0xFFFFFFFu;
// Given to removals that have no following old item to join. It sits just below
// removal_only_group, so one test for group() >= no_group covers both markers.
constexpr uint32_t no_group = 0xFFFFFFEu;

int32_t print_tree_flags() {
    // Read once, on the first call; later changes of the setting go unnoticed.
    static const int32_t flags = debug_int("QX_PRINT_TREE").value_or(0);
    return flags;
}

bool print_interpolators() {
    static const bool on = debug_bool("QX_PRINT_INTERPOLATORS").value_or(false);
    return on;
}

uint32_t method_of(const Transition* t) { return t ? uint32_t(t->method) : 0; }

// Looks at the item's own metadata and leaves out the layer's fallback, so an item without a
// transition of its own counts as 0 for sorting and grouping.
uint32_t raw_method(const Item* item) { return method_of(Metadata::find_transition(item->metadata)); }

// Namespaces compare as two big-endian words, a missing one first.
int compare_namespaces(const UUID* a, const UUID* b) {
    // One missing gives -1 or 1, and two missing give 0, which makes all items without a namespace
    // equal.
    if (!a || !b) return int(a != nullptr) - int(b != nullptr);
    return std::memcmp(a->bytes, b->bytes, sizeof(a->bytes));
}

// Strict order by namespace, identifier, own method, then items with disable_mix first.
// finalize_group relies on that last step, because it strips such items from the front of a group
// only. Elements equal in all four keep list order through the stable sorts.
bool sorts_before(const EditAdaptor::Element& x, const EditAdaptor::Element& y) {
    const Item& a = *x.item;
    const Item& b = *y.item;
    if (a.metadata != b.metadata) {
        const int c = compare_namespaces(Metadata::find_namespace(a.metadata), Metadata::find_namespace(b.metadata));
        if (c != 0) return c < 0;
    }
    if (a.identifier != b.identifier) return a.identifier < b.identifier;
    const uint32_t ma = raw_method(&a), mb = raw_method(&b);
    if (ma != mb) return ma < mb;
    return (a.flags & Item::disable_mix) && !(b.flags & Item::disable_mix);
}

// Tells whether an element belongs to the group opened by key. Items with a nonzero identifier
// belong together when the namespace agrees, even if their methods differ; items with identifier 0
// are grouped by method alone, and their namespace is not compared.
bool same_group(const EditAdaptor::Element& key, const EditAdaptor::Element& e) {
    if (e.item->identifier != key.item->identifier) return false;
    if (e.item->identifier != 0 && e.item->metadata != key.item->metadata)
        return compare_namespaces(Metadata::find_namespace(e.item->metadata),
                                  Metadata::find_namespace(key.item->metadata)) == 0;
    return raw_method(e.item) == raw_method(key.item);
}

// What the elements of one side of a group ask for together: the union of their bounds, the
// largest method and change limit, and all property bits. Method 0 and unset_changes mean that no
// element had a say, and resolve_method fills them in later.
struct GroupSummary {
    uint32_t count = 0;
    Rect bounds;
    uint32_t method = 0;
    int32_t max_changes = int32_t(unset_changes);
    uint8_t properties = 0;
};

GroupSummary summarise(const Interpolator::Layer& layer, const EditAdaptor::Element* e, uint32_t count) {
    GroupSummary s;
    s.count = count;
    const Item* last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const Item* item = e[i].item;
        // The atoms of one item follow each other, so comparing with the last item is enough to
        // count its bounds and transition once.
        if (item == last) continue;
        last = item;
        s.bounds.Union(item->styled_bounds(0));
        if (!item->metadata) continue;
        const Transition* t = e[i].transition(layer);
        if (!t) continue;
        s.method = std::max(s.method, uint32_t(t->method));
        s.max_changes = std::max(s.max_changes, int32_t(t->max_changes));
        s.properties |= t->properties();
    }
    return s;
}

// Fills in what the elements left open from the contents' shared transition. Without one, method
// stays 0 and the number of changes becomes unlimited (0xFFFFFFFF).
void resolve_method(const Interpolator::Layer& layer, uint32_t& method, uint32_t& max_changes) {
    const Transition* shared = layer.contents->transition;
    if (method == 0 && shared) method = uint32_t(shared->method);
    if (max_changes == unset_changes) max_changes = shared ? shared->max_changes : 0xFFFFFFFFu;
}

// Moves the elements not marked as paired to the front, keeping their order.
uint32_t compact(EditAdaptor::Element* e, uint32_t n, const std::vector<uint8_t>& paired) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // k never passes i, so an element is read before its place can be overwritten.
        if (!paired[i]) e[k++] = e[i];
    }
    return k;
}

// True when the sequencer delays whole groups rather than glyphs. Each group then needs its own
// rectangle, since set_animation takes the position from there.
bool sequences_per_item(const Interpolator::Contents& contents) {
    return contents.sequencer && !contents.sequencer->sequences_glyphs();
}

} // namespace

const Transition* EditAdaptor::Element::transition(const Interpolator::Layer& layer) const {
    return layer.item_transition(item ? Metadata::find_transition(item->metadata) : nullptr);
}

// Entry for whole contents. A null side is an empty list, so everything on the other side arrives
// or leaves; a side that is present must still be marked unoptimized or the layer fails.
void make_interpolator(Interpolator::Layer& layer, const Contents* from, const Contents* to) {
    if (print_tree_flags() & print_matching) {
        SexpString sexp;
        sexp.push("make-interpolator");
        sexp.push("from");
        if (from) from->print(sexp);
        sexp.pop();
        sexp.push("to");
        if (to) to->print(sexp);
        sexp.pop();
        sexp.pop();
        std::fprintf(stderr, "%s\n", sexp.text().c_str());
    }
    if ((from && !from->unoptimized) || (to && !to->unoptimized)) {
        layer.failed();
        return;
    }
    make_interpolator(layer, from ? from->root.items : nullptr, to ? to->root.items : nullptr);
    if (print_interpolators()) {
        SexpString sexp;
        sexp.push("interpolator");
        layer.print(sexp);
        for (const auto& [key, nested] : layer.contents->layers) {
            sexp.push("layer");
            // The key packs two ids, the first in the high 32 bits: 0x0000000300000007 prints as
            // (3 . 7).
            sexp.printf(false, "#:ids (%d . %d)", int(key >> 32), int(uint32_t(key)));
            if (nested) nested->print(sexp);
            sexp.pop();
        }
        sexp.pop();
        std::fprintf(stderr, "%s\n", sexp.text().c_str());
    }
}

// Rebuilds one layer from two item lists. contents.max_effect_duration is shared by nested calls,
// so it is zeroed to collect this layer's effects alone and the caller's value is put back on both
// ways out. depth goes up after the limit check and must come down again before returning.
void make_interpolator(Interpolator::Layer& layer, const Item* from, const Item* to) {
    Interpolator::Contents& contents = *layer.contents;
    const float saved_duration = contents.max_effect_duration;
    contents.max_effect_duration = 0;
    layer.clear();
    if (contents.depth >= max_match_depth) {
        layer.failed();
        contents.max_effect_duration = saved_duration;
        return;
    }
    ++contents.depth;
    EditAdaptor adaptor(layer, from, to);
    adaptor.finalize(layer);
    layer.non_fade |= adaptor.properties() & Transition::property_non_fade;
    layer.grouped |= adaptor.needs_grouping();
    layer.active_duration = contents.max_effect_duration;
    if (adaptor.properties() & Transition::property_effects) {
        // Without animations of their own, all operations run on the base animation with no delay,
        // so its duration is enough. Otherwise each counts with its start: 0.5 long beginning at
        // 0.2 ends at 0.7.
        if (layer.has_animations) {
            for (const Interpolator::Op& op : layer.ops)
                layer.active_duration =
                    std::max(layer.active_duration, contents.animation_max_duration(op.animation) + op.begin);
        } else {
            layer.active_duration =
                std::max(layer.active_duration, contents.animation_max_duration(contents.base_animation_id));
        }
    }
    contents.max_effect_duration = saved_duration;
    --contents.depth;
}

// Appends one element per atom and gathers what decides the grouping: a bit per method seen, the
// largest method and limit, and the property bits. Returns false when the list has too many
// elements or an item index is too large, which leaves the adaptor not ready.
bool EditAdaptor::read_list(Interpolator::Layer& layer, const Item* first, vector<Element>& elements,
                            vector<const Item*, 8>& items, uint32_t& method_mask) {
    const Transition* shared = layer.contents->transition;
    AtomizedItems cursor(first);
    uintptr_t last_metadata = 1; // matches no chain
    while (cursor.item && cursor.atom_count != 0) {
        if (elements.size() >= max_match_elements || cursor.item_index > 0x1FFFFFFEu) return false;
        const Item* item = cursor.item;
        needs_grouping_ |= item->identifier != 0 || (item->flags & Item::disable_mix);
        if (!item->metadata) {
            method_mask |= 1;
            if (shared) properties_ |= shared->properties();
        } else if (uintptr_t(item->metadata) != last_metadata) {
            if (const Transition* t = layer.item_transition(Metadata::find_transition(item->metadata))) {
                // Methods of 31 and above share the top bit, since shifting a 32-bit word by 32 or
                // more is undefined.
                method_mask |= 1u << std::min(uint32_t(t->method), 31u);
                max_method_ = std::max(max_method_, uint32_t(t->method));
                max_changes_ = std::max(max_changes_, int32_t(t->max_changes));
                properties_ |= t->properties();
            } else {
                method_mask |= 1;
            }
        }
        last_metadata = uintptr_t(item->metadata);
        // An atom of 0xFFFFFFFF marks an item that is taken whole. The slot starts as the position
        // in the list, which is right when there is a single group; group_elements renumbers it
        // otherwise.
        elements.push_back(Element{item, cursor.item_index, cursor.atomized ? cursor.atom_index : 0xFFFFFFFFu,
                                   uint32_t(elements.size()), 0});
        if (items.empty() || items[items.size() - 1] != item) items.push_back(item);
        cursor.advance(1);
    }
    return true;
}

EditAdaptor::EditAdaptor(Interpolator::Layer& layer, const Item* from, const Item* to) {
    const Interpolator::Contents& contents = *layer.contents;
    if (sequences_per_item(contents)) properties_ |= Transition::property_group_bounds;
    uint32_t method_mask = 0;
    if (!read_list(layer, from, from_elements_, from_items_, method_mask)) return;
    if (!read_list(layer, to, to_elements_, to_items_, method_mask)) return;

    // A mask with at most one bit set means one method throughout: 0b100 & 0b011 is 0, while 0b101
    // & 0b100 is not. Two empty lists give mask 0 and also pass.
    if (!needs_grouping_ && (method_mask & (method_mask - 1)) == 0) {
        max_from_group_ = from_elements_.size();
        max_to_group_ = to_elements_.size();
    } else {
        needs_grouping_ = true;
        group_elements();
    }
    // The matrix needs room for the largest group on each side only, because groups are handled
    // one after another. The product is taken in 64 bits so that it cannot wrap before the limit
    // is checked.
    const uint64_t cells = uint64_t(max_from_group_) * max_to_group_;
    if (cells > max_match_cells) return;
    // Scales the slot to a row offset, so that from.slot + to.slot is the cell index. With 5 as
    // the largest old group, new slot 3 becomes 15, and old slot 2 gives cell 17.
    for (Element& e : to_elements_) e.slot *= max_from_group_;
    // A cell takes four bits, eight to a word, and 0 means not yet computed. If one list is empty
    // the matrix is empty too, but the adaptor is still ready, as no pair will be looked up.
    matrix_.assign(size_t((cells + 7) / 8), 0u);
    ready_ = true;
}

// Sorts both lists by the same order and walks them like a merge, numbering the groups and the
// slots inside each. A group may have elements on one side only. The stable sort keeps list order
// inside equal keys, which the matching methods depend on.
void EditAdaptor::group_elements() {
    std::stable_sort(from_elements_.begin(), from_elements_.end(), sorts_before);
    std::stable_sort(to_elements_.begin(), to_elements_.end(), sorts_before);
    const uint32_t nf = from_elements_.size(), nt = to_elements_.size();
    uint32_t i = 0, j = 0, group = 0;
    while (i < nf || j < nt) {
        // Takes the smaller of the two next elements as key; on a tie it is the new one. The key
        // always matches itself, so each round consumes at least one element.
        const bool from_key = j >= nt || (i < nf && sorts_before(from_elements_[i], to_elements_[j]));
        const Element key = from_key ? from_elements_[i] : to_elements_[j];
        uint32_t slot = 0;
        for (; i < nf && same_group(key, from_elements_[i]); ++i) {
            from_elements_[i].slot = slot++;
            from_elements_[i].group_index = group;
        }
        max_from_group_ = std::max(max_from_group_, slot);
        slot = 0;
        for (; j < nt && same_group(key, to_elements_[j]); ++j) {
            to_elements_[j].slot = slot++;
            to_elements_[j].group_index = group;
        }
        max_to_group_ = std::max(max_to_group_, slot);
        ++group;
    }
    several_groups_ = group > 1;
}

// Asks the old item how it would mix with the new one, using a throwaway operation, and stores the
// answer. 1 means the pair does not blend; 2 and above are the operation type itself, which
// mix_elements reads back, so a type must fit in four bits.
uint8_t EditAdaptor::make_matrix_value(Interpolator::Layer& layer, const Element& from, const Element& to) {
    uint8_t value = 1;
    if (from.item && to.item) {
        Interpolator::Op probe;
        probe.set_count(1);
        probe.from = {from.item_index, from.atom};
        probe.to = {to.item_index, to.atom};
        from.item->prepare_mix(*layer.contents, probe, *to.item);
        const uint8_t type = probe.type();
        value = (type == Interpolator::Op::remove || type == Interpolator::Op::insert ||
                 type == Interpolator::Op::copy_to || type == Interpolator::Op::cross_fade)
                    ? 1
                    : type;
    }
    const uint32_t index = from.slot + to.slot;
    uint32_t& word = matrix_[index / 8];
    // Cell 17 lies in word 2 at shift 4, since 17 / 8 is 2 and 17 % 8 is 1.
    const uint32_t shift = (index % 8) * 4;
    word = (word & ~(0xFu << shift)) | (uint32_t(value) << shift);
    return value;
}

uint8_t EditAdaptor::cell(Interpolator::Layer& layer, const Element& from, const Element& to) {
    const uint32_t index = from.slot + to.slot;
    const uint8_t value = (matrix_[index / 8] >> ((index % 8) * 4)) & 0xF;
    // Computed values are at least 1, so a zero is a cell nobody has asked for since the matrix
    // was last cleared.
    return value ? value : make_matrix_value(layer, from, to);
}

// Produces the layer's operations and puts them in their final order. One plain group is matched
// directly; otherwise each group is matched in turn with its own method, limit and, where needed,
// rectangles.
void EditAdaptor::finalize(Interpolator::Layer& layer) {
    if (!ready_) return;
    // Entries 0 and 1 are the old and new rectangles that operations use when their group has none
    // of its own. They must come first, as those indices are fixed.
    layer.rects.push_back(Rect());
    layer.rects.push_back(Rect());
    Interpolator::Contents& contents = *layer.contents;
    if (!several_groups_ && !(properties_ & Transition::property_group_bounds)) {
        uint32_t method = max_method_, max_changes = uint32_t(max_changes_);
        resolve_method(layer, method, max_changes);
        const bool ok = finalize_group(layer, method, max_changes, 0, from_elements_.data(), from_elements_.size(),
                                       to_elements_.data(), to_elements_.size(), 0, 1);
        if (!ok && !layer.has_animations && !(layer.op_types & (1u << Interpolator::Op::cross_fade))) {
            layer.failed();
            return;
        }
    } else {
        const uint32_t nf = from_elements_.size(), nt = to_elements_.size();
        uint32_t i = 0, j = 0;
        bool any = false;
        Rect from_total, to_total;
        vector<std::pair<uint32_t, uint32_t>, 8> removal_only; // ranges of operations
        while (i < nf || j < nt) {
            // The groups are numbered in sorted order across both lists, so the smaller number at
            // the two positions is the next group, and a side without it contributes an empty
            // range.
            const uint32_t g = std::min(i < nf ? from_elements_[i].group_index : UINT32_MAX,
                                        j < nt ? to_elements_[j].group_index : UINT32_MAX);
            uint32_t ni = i, nj = j;
            while (ni < nf && from_elements_[ni].group_index == g) ++ni;
            while (nj < nt && to_elements_[nj].group_index == g) ++nj;
            const GroupSummary fs = summarise(layer, from_elements_.data() + i, ni - i);
            const GroupSummary ts = summarise(layer, to_elements_.data() + j, nj - j);
            uint32_t from_rect = 0, to_rect = 1;
            if (sequences_per_item(contents) || ((fs.properties | ts.properties) & Transition::property_group_bounds)) {
                if (fs.count) {
                    from_rect = layer.rects.size();
                    layer.rects.push_back(fs.bounds);
                }
                if (ts.count) {
                    to_rect = layer.rects.size();
                    layer.rects.push_back(ts.bounds);
                }
            }
            // Operations are grouped under the item index of the group's first new element, so the
            // final sort follows the new list.
            const uint32_t group = ts.count ? to_elements_[j].item_index : removal_only_group;
            uint32_t method = std::max(fs.method, ts.method);
            uint32_t max_changes = uint32_t(std::max(fs.max_changes, ts.max_changes));
            resolve_method(layer, method, max_changes);
            const uint32_t before = layer.ops.size();
            any |= finalize_group(layer, method, max_changes, group, from_elements_.data() + i, ni - i,
                                  to_elements_.data() + j, nj - j, from_rect, to_rect);
            if (group == removal_only_group && layer.ops.size() > before)
                removal_only.push_back({before, layer.ops.size()});
            // Slots start again at 0 in the next group, so cells left from this one would be read
            // as answers for other pairs.
            std::fill(matrix_.begin(), matrix_.end(), 0u);
            from_total.Union(fs.bounds);
            to_total.Union(ts.bounds);
            i = ni;
            j = nj;
        }
        if (!any && !layer.has_animations && !(layer.op_types & (1u << Interpolator::Op::cross_fade)) &&
            !(properties_ & Transition::property_group_bounds)) {
            layer.failed();
            return;
        }
        layer.rects[0] = from_total;
        layer.rects[1] = to_total;
        // A group that only lost items travels with the group of the nearest following
        // old item.
        for (const auto& [begin, end] : removal_only) {
            // The first operation of the range decides for the whole range, so a group's removals
            // stay together.
            const uint32_t i0 = layer.ops[begin].from.first, a0 = layer.ops[begin].from.second;
            uint32_t best_d1 = 0x7FFFFFFF, best_d2 = 0x7FFFFFFF, chosen = no_group;
            for (const Interpolator::Op& op : layer.ops) {
                const auto type = op.type();
                // Distance is measured in the old list, so operations that insert or copy the new
                // side are passed over, as are those still without a real group. Removals given a
                // group by an earlier round do count.
                if (op.group() >= no_group || type == Interpolator::Op::insert || type == Interpolator::Op::copy_to)
                    continue;
                const int64_t d1 = int64_t(op.from.first) - i0, d2 = int64_t(op.from.second) - a0;
                // A later atom of the same item beats any later item, because it sets best_d1 to
                // 0. For a removal at item 4, operations at items 6 and 9 give 6, but one at item
                // 4 with a higher atom wins over both.
                if ((d1 > 0 && d1 < best_d1) || (d1 == 0 && d2 >= 1 && d2 < best_d2)) {
                    best_d1 = uint32_t(d1);
                    best_d2 = d1 == 0 ? uint32_t(d2) : best_d2;
                    chosen = op.group();
                }
            }
            for (uint32_t k = begin; k < end; ++k) layer.ops[k].set_group(chosen);
        }
    }
    // Inside a group, two operations that both have a new position follow the new list, and two
    // that both have an old position follow the old list. An insert and a removal share neither,
    // so the removal goes last.
    std::stable_sort(layer.ops.begin(), layer.ops.end(), [](const Interpolator::Op& a, const Interpolator::Op& b) {
        if (a.group() != b.group()) return a.group() < b.group();
        const auto ta = a.type(), tb = b.type();
        const bool ra = ta == Interpolator::Op::remove, rb = tb == Interpolator::Op::remove;
        if (!ra && !rb && a.to != b.to) return a.to < b.to;
        const bool ia = ta == Interpolator::Op::insert || ta == Interpolator::Op::copy_to;
        const bool ib = tb == Interpolator::Op::insert || tb == Interpolator::Op::copy_to;
        if (!ia && !ib && a.from != b.from) return a.from < b.from;
        return !ra && rb;
    });
}

// Turns one matched pair into an operation. Type, count and rectangles are set before
// set_animation, which reads them.
void EditAdaptor::mix_elements(Interpolator::Layer& layer, uint32_t group, const Element& from, const Element& to,
                               uint32_t from_rect, uint32_t to_rect) {
    const uint8_t value = cell(layer, from, to);
    if (value < 2) return;
    Interpolator::Op op;
    op.set_type_bits(Interpolator::Op::Type(value));
    op.set_count(1);
    op.set_group(group);
    op.from = {from.item_index, from.atom};
    op.to = {to.item_index, to.atom};
    op.rects = {from_rect, to_rect};
    // An animation style on the pair drives its change; otherwise the interpolation's own.
    set_animation(layer, op, from, find_animation(from.item, to.item), nullptr);
    layer.add(op);
    layer.merge_tail();
}

// Chooses the operation's animation and, with a sequencer, delays its start. The type, count and
// rects of op must already be set, and element must be its first atom.
void EditAdaptor::set_animation(Interpolator::Layer& layer, Interpolator::Op& op, const Element& element,
                                const Animation* item_animation, const Transition* transition) {
    Interpolator::Contents& contents = *layer.contents;
    const auto type = op.type();
    // These types take the step animation and leave out the sequencer, so their start is not
    // delayed.
    if (type == Interpolator::Op::blend_copy || type == Interpolator::Op::blend_equal ||
        type == Interpolator::Op::copy_to) {
        op.animation = Interpolator::step_animation;
    } else {
        const Animation* b = transition && transition->animations.count() != 0 ? &transition->animations : nullptr;
        // With nothing specific to the item or transition the interpolation's animation is used as
        // it is; otherwise the two are combined into an interned id.
        op.animation = !item_animation && !b ? contents.animation_id : contents.intern_animation(item_animation, b);
        if (const AnimationSequencer* sequencer = contents.sequencer) {
            Point2f position;
            const bool removal = type == Interpolator::Op::remove;
            if (!sequencer->sequences_glyphs()) {
                // A removal is placed by where its group was, everything else by where its group
                // is now.
                const uint32_t index = removal ? op.rects.first : op.rects.second;
                const Rect r = index < layer.rects.size() ? layer.rects[index] : Rect();
                position = {r.origin.x + r.size.x / 2, r.origin.y + r.size.y / 2};
            } else {
                const Rect r = element.item->atom_bounds(element.first_atom(), op.count());
                position = {r.origin.x + r.size.x / 2, r.origin.y + r.size.y / 2};
            }
            const auto phase = removal                            ? AnimationSequencer::Phase::removed
                               : type == Interpolator::Op::insert ? AnimationSequencer::Phase::added
                                                                  : AnimationSequencer::Phase::mixed;
            const float delay = sequencer->eval_delay(position, phase);
            if (delay > 0) {
                op.begin += delay;
                // Even on the base animation a delayed operation ends later than the others, so
                // make_interpolator has to look at each one for the active duration.
                layer.has_animations = true;
            }
        }
    }
    layer.has_animations |= op.animation != contents.base_animation_id;
}

// Pairs blendable elements by repeated longest common subsequence and leaves the unmatched ones at
// the front of from and to, with n and m reduced. Old A B against new B A pairs one letter in the
// first pass and the other in the second. On false the arrays and pairs may be half done, and the
// caller must restore them.
bool EditAdaptor::diff_pairs(Interpolator::Layer& layer, uint32_t max_changes, Element* from, uint32_t& n, Element* to,
                             uint32_t& m, vector<std::pair<Element, Element>, 32>& pairs) {
    // Each pass matches what it can in order; what crossed over is matched by the next.
    struct Sink final : DiffSink {
        Element *from, *to;
        uint32_t kept_from = 0, kept_to = 0;
        vector<std::pair<Element, Element>, 32>& pairs;
        Sink(Element* f, Element* t, vector<std::pair<Element, Element>, 32>& p) : from(f), to(t), pairs(p) {}
        void matched(uint32_t a, uint32_t b) override { pairs.push_back({from[a], to[b]}); }
        // Indices arrive in ascending order, so the kept elements never overwrite one that is
        // still to be read. The search has finished comparing before the first call, so moving
        // elements here cannot disturb it.
        void deleted(uint32_t a) override { from[kept_from++] = from[a]; }
        void inserted(uint32_t b) override { to[kept_to++] = to[b]; }
    };
    while (n > 0 && m > 0) {
        Sink sink(from, to, pairs);
        bool matched_inside = false;
        const bool ok = lcs_diff(
            n, m, max_changes * 2u, [&](uint32_t a, uint32_t b) { return blendable(layer, from[a], to[b]); }, sink,
            matched_inside);
        if (!ok) return false;
        n = sink.kept_from;
        m = sink.kept_to;
        // Without a match between the common prefix and suffix, no remaining pair blends and
        // another pass would find nothing. Each pass that goes on has removed at least one pair,
        // so the loop ends.
        if (!matched_inside) break;
    }
    // What remains on both sides is counted together: with a limit of 2, two old and one new
    // element left over are too many.
    return max_changes == 0xFFFFFFFFu || uint64_t(n) + m <= max_changes;
}

// Matches one group: elements that must not mix are removed first, the method then pairs what it
// can, and resolve_group deals with the rest and supplies the result. Elements are moved within
// from and to, so their order changes for later readers.
bool EditAdaptor::finalize_group(Interpolator::Layer& layer, uint32_t method, uint32_t max_changes, uint32_t group,
                                 Element* from, uint32_t n, Element* to, uint32_t m, uint32_t from_rect,
                                 uint32_t to_rect) {
    // An item that must not blend leaves before anything is paired.
    while (n > 0 && (from->item->flags & Item::disable_mix)) {
        Interpolator::Op op;
        op.set_type_bits(Interpolator::Op::remove);
        op.set_count(1);
        op.set_group(group);
        op.from = {from->item_index, from->atom};
        op.rects = {from_rect, to_rect};
        layer.add(op);
        layer.merge_tail();
        ++from;
        --n;
    }
    // Taken after the removals above, so that resolve_group can tell where the operations of the
    // pairs begin.
    const uint32_t first_blend = layer.ops.size();
    using Method = Transition::Method;
    const Method kind = static_cast<Method>(method);

    // With a limit of 0, diff goes to the other branch, where no case handles it and nothing is
    // paired.
    if (kind == Method::diff && max_changes != 0) {
        vector<std::pair<Element, Element>, 32> pairs;
        // diff_pairs moves elements in place, so copies are needed to undo a failed attempt. Its
        // counts go to separate variables for the same reason, which leaves n and m whole on
        // failure.
        const std::vector<Element> from_before(from, from + n), to_before(to, to + m);
        uint32_t left_from = n, left_to = m;
        if (diff_pairs(layer, max_changes, from, left_from, to, left_to, pairs)) {
            for (const auto& [a, b] : pairs) mix_elements(layer, group, a, b, from_rect, to_rect);
            n = left_from;
            m = left_to;
        } else {
            // Too many changes: every element leaves or arrives, including those an earlier
            // pass had paired, so that nothing vanishes without its transition.
            std::copy(from_before.begin(), from_before.end(), from);
            std::copy(to_before.begin(), to_before.end(), to);
        }
    } else {
        vector<Mixed, 128> runs;
        // Joins neighbouring pairs into runs: (0,0), (1,1), (3,3) become a run of 2 at 0 and a run
        // of 1 at 3.
        auto pair = [&](uint32_t a, uint32_t b) {
            if (!runs.empty()) {
                Mixed& last = runs[runs.size() - 1];
                if (last.from + last.count == a && last.to + last.count == b) {
                    ++last.count;
                    return;
                }
            }
            runs.push_back(Mixed{a, b, 1});
        };
        const uint32_t common = std::min(n, m);
        switch (kind) {
        // Lines the lists up at their start; a pair that does not blend is skipped and the rest
        // still counts.
        case Method::forwards:
            for (uint32_t i = 0; i < common; ++i)
                if (blendable(layer, from[i], to[i])) pair(i, i);
            break;
        case Method::backwards:
            // Lines the lists up at their end. k counts down so that indices rise and runs can
            // join: with 5 old and 3 new elements the pairs are (2,0), (3,1), (4,2).
            for (uint32_t k = common; k-- > 0;)
                if (blendable(layer, from[n - 1 - k], to[m - 1 - k])) pair(n - 1 - k, m - 1 - k);
            break;
        case Method::prefix_suffix:
        case Method::prefix:
        case Method::suffix: {
            uint32_t front = 0;
            if (kind != Method::suffix)
                while (front < common && blendable(layer, from[front], to[front])) ++front;
            uint32_t back = 0;
            // The suffix stops short of what the prefix took, so no element is paired twice.
            if (kind != Method::prefix)
                while (back < common - front && blendable(layer, from[n - 1 - back], to[m - 1 - back])) ++back;
            for (uint32_t i = 0; i < front; ++i) pair(i, i);
            for (uint32_t k = back; k-- > 0;) pair(n - 1 - k, m - 1 - k);
            break;
        }
        case Method::binary: {
            // All or nothing: the lists must have equal length and every pair must blend, or none
            // is used.
            bool all = n == m;
            for (uint32_t i = 0; all && i < n; ++i) all = blendable(layer, from[i], to[i]);
            if (all)
                for (uint32_t i = 0; i < n; ++i) pair(i, i);
            break;
        }
        default: break;
        }
        uint32_t paired = 0;
        for (const Mixed& run : runs) paired += run.count;
        // Here each side is held to the limit by itself. With 5 old, 3 new and 3 paired, 2 old
        // elements are left, so a limit of 1 drops all pairs.
        if (max_changes != 0xFFFFFFFFu && (n - paired > max_changes || m - paired > max_changes)) runs.clear();
        std::vector<uint8_t> from_paired(n, 0), to_paired(m, 0);
        for (const Mixed& run : runs) {
            for (uint32_t k = 0; k < run.count; ++k) {
                mix_elements(layer, group, from[run.from + k], to[run.to + k], from_rect, to_rect);
                from_paired[run.from + k] = to_paired[run.to + k] = 1;
            }
        }
        // Must follow the mixing, because the runs hold positions in the arrays as they were
        // before compaction.
        n = compact(from, n, from_paired);
        m = compact(to, m, to_paired);
    }
    return resolve_group(layer, group, from_rect, to_rect, first_blend, from, n, to, m);
}

} // namespace QX::DisplayList
