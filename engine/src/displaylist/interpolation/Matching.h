#pragma once

// Matching the items of an old and a new display list into an interpolation plan: both
// lists are split into elements (atoms, or whole items), sorted into identity groups, and
// each group's elements are paired by its transition's method; pairs blend, the rest leave
// or arrive with the transition's effects.

#include "base/Vector.h"
#include "displaylist/interpolation/Interpolator.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <vector>

namespace QX {
class Animation;
class Transition;
} // namespace QX

namespace QX::DisplayList {

class Contents;
class Item;

// Longest lists of elements, and largest pair matrix of one group, that are matched.
inline constexpr uint32_t max_match_elements = 8192;
inline constexpr uint64_t max_match_cells = 8388608;
// Nested layers deeper than this fail rather than match.
inline constexpr uint64_t max_match_depth = 8;

// The plan between two whole recordings; recordings made by an optimising builder have
// lost what identifies their items and fail.
void make_interpolator(Interpolator::Layer& layer, const Contents* from, const Contents* to);
// The plan between two item lists of one layer (null for an empty list).
void make_interpolator(Interpolator::Layer& layer, const Item* from, const Item* to);

class EditAdaptor {
public:
    struct Element {
        const Item* item;
        uint32_t item_index;
        uint32_t atom; // 0xFFFFFFFF: the item is not split
        uint32_t slot;
        uint32_t group_index;

        const Transition* transition(const Interpolator::Layer& layer) const;
        // The atom index as operations count it.
        uint32_t first_atom() const { return atom == 0xFFFFFFFFu ? 0 : atom; }
    };
    // A run of consecutive pairs.
    struct Mixed {
        uint32_t from, to, count;
    };

    EditAdaptor(Interpolator::Layer& layer, const Item* from, const Item* to);
    void finalize(Interpolator::Layer& layer);

    bool ready() const { return ready_; }
    uint8_t properties() const { return properties_; }
    bool needs_grouping() const { return needs_grouping_; }

    bool finalize_group(Interpolator::Layer& layer, uint32_t method, uint32_t max_changes, uint32_t group,
                        Element* from, uint32_t n, Element* to, uint32_t m, uint32_t from_rect, uint32_t to_rect);
    uint8_t make_matrix_value(Interpolator::Layer& layer, const Element& from, const Element& to);
    void mix_elements(Interpolator::Layer& layer, uint32_t group, const Element& from, const Element& to,
                      uint32_t from_rect, uint32_t to_rect);
    void set_animation(Interpolator::Layer& layer, Interpolator::Op& op, const Element& element,
                       const Animation* item_animation, const Transition* transition);

private:
    bool read_list(Interpolator::Layer& layer, const Item* first, vector<Element>& elements,
                   vector<const Item*, 8>& items, uint32_t& method_mask);
    void group_elements();
    // The pair's cell, asked of the items once.
    uint8_t cell(Interpolator::Layer& layer, const Element& from, const Element& to);
    bool blendable(Interpolator::Layer& layer, const Element& from, const Element& to) {
        return cell(layer, from, to) != 1;
    }
    // Leftovers of a diff that cannot be matched within the allowed number of changes.
    bool diff_pairs(Interpolator::Layer& layer, uint32_t max_changes, Element* from, uint32_t& n, Element* to,
                    uint32_t& m, vector<std::pair<Element, Element>, 32>& pairs);
    // The second half of a group: removals, insertions, their effects, a cross-fade and
    // staggered sequences.
    bool resolve_group(Interpolator::Layer& layer, uint32_t group, uint32_t from_rect, uint32_t to_rect,
                       uint32_t first_blend, const Element* from, uint32_t n, const Element* to, uint32_t m);
    // The working values of one group's resolution, passed between its steps.
    struct GroupResolution;
    void find_motion_projection(Interpolator::Layer& layer, const Element& element, Interpolator::Op& op,
                                uint8_t direction, uint32_t first_blend, vector<std::pair<Rect, Rect>, 8>& cache,
                                vector<uint8_t, 8>& cached);
    Rect blend_side_bounds(const Interpolator::Layer& layer, const Interpolator::Op& blend, bool to_side) const;

    vector<Element> from_elements_, to_elements_;
    vector<const Item*, 8> from_items_, to_items_;
    std::vector<uint32_t> matrix_; // one 4-bit cell per pair of a group
    uint32_t max_from_group_ = 0, max_to_group_ = 0;
    uint32_t max_method_ = 0;
    int32_t max_changes_ = int32_t(0x80000000u);
    bool needs_grouping_ = false;
    uint8_t properties_ = 0;
    bool ready_ = false;
    bool several_groups_ = false;
};

} // namespace QX::DisplayList
