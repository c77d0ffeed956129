/*
 * Gives five coverage types one static interface, so that template code such as GenericClip can
 * work on any of them through CoverageKind<C>, with the choice made at compile time. The general
 * template is declared without a body, so a type with no specialization here does not compile.
 * Calls mostly forward to the coverage itself, while a stroke is handled through its source and a
 * glyph run is given an atom range. mix changes its first argument in place, so that argument has
 * to be the caller's own copy, and it counts on can_mix having accepted the pair.
 */
#pragma once

// What the generic items and clips need to know of each coverage kind: its number in type
// ids and archives, its bounds and minimum scale under a transform, its description and
// whether it can be offered to simplification.

#include "base/Heap.h"
#include "base/Switches.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "cpu/Context.h"
#include "displaylist/CustomStroke.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <cstdint>

namespace QX::DisplayList {

template <typename C>
struct CoverageKind;

template <>
struct CoverageKind<Coverage::Primitive> {
    // Goes into bits 12 and up of a generic clip's type id, 2 | (number << 12): a primitive clip
    // gives 0x1002 and a glyph clip 0x5002. The numbers must stay distinct, or clips of different
    // coverages would share an id.
    static constexpr uint32_t number = 1;
    // Tested with if constexpr by the generic clip and its factory: false drops their
    // simplification branch altogether, and simplify below then only completes the interface.
    static constexpr bool simplifies = false;
    static float min_scale(const Coverage::Primitive& p, const AffineTransform&) {
        // This comparison relies on the order of the kind enumeration: a kind placed before rect
        // reports 0 even when it is aliased.
        if (p.kind < Coverage::Primitive::rect) return 0;
        return p.rendering_mode == RenderingMode::aliased ? 1 : 0;
    }
    static void print(SexpString& sexp, const Coverage::Primitive& p) { XML::print_attributes(sexp, p); }
    static bool simplify(const Coverage::Primitive&, Coverage::Visitor&) { return false; }
    static Coverage::Primitive copy_into(const Coverage::Primitive& p, Heap&) { return p; }
    static Mixable can_mix(const Coverage::Primitive& a, const Coverage::Primitive& b) { return a.can_mix(b); }
    static void clip(const Coverage::Primitive& p, GXContext& context) { p.clip(context); }
    static void fill(const Coverage::Primitive& p, GXContext& context, const Fill::Color& color) {
        p.fill(context, color);
    }
    // The three transforms and the heap are there only to match the signature of the other kinds;
    // a primitive blends from its own values and t.
    static void mix(Coverage::Primitive& a, float t, const Coverage::Primitive& b, const AffineTransform&,
                    const AffineTransform&, const AffineTransform&, Heap&) {
        a.mix(t, b);
    }
};

template <>
struct CoverageKind<Coverage::Path> {
    static constexpr uint32_t number = 2;
    static constexpr bool simplifies = true;
    // A negative result from the path is raised to 0, the lowest value the other kinds return.
    static float min_scale(const Coverage::Path& p, const AffineTransform& m) { return std::max(p.min_scale(m), 0.0f); }
    static void print(SexpString& sexp, const Coverage::Path& p) { XML::print_attributes(sexp, p); }
    static bool simplify(const Coverage::Path& p, Coverage::Visitor& visitor) { return p.simplify(visitor); }
    // The coverage's own transform moves into the heap with it.
    static Coverage::Path copy_into(const Coverage::Path& p, Heap& heap) {
        // The path holds this transform by pointer, so copying the pointer alone would tie the
        // copy to the storage of the source's transform. Null stays null and takes no heap space.
        const AffineTransform* m = p.transform() ? heap.emplace<AffineTransform>(*p.transform()) : nullptr;
        return Coverage::Path(p.path(), m, p.amount(), p.eo_fill(), p.rendering_mode());
    }
    static Mixable can_mix(const Coverage::Path& a, const Coverage::Path& b) { return a.can_mix(b); }
    static void clip(const Coverage::Path& p, GXContext& context) { p.clip(context); }
    static void fill(const Coverage::Path& p, GXContext& context, const Fill::Color& color) { p.fill(context, color); }
    // ma and mb are the transforms the two sides are drawn under, and m is the one the blended
    // result will be drawn under. They are separate from the path's own optional transform.
    static void mix(Coverage::Path& a, float t, const Coverage::Path& b, const AffineTransform& ma,
                    const AffineTransform& mb, const AffineTransform& m, Heap& heap) {
        a.mix(t, b, ma, mb, m, heap);
    }
};

template <>
struct CoverageKind<Coverage::Stroke> {
    static constexpr uint32_t number = 3;
    static constexpr bool simplifies = true;
    static float min_scale(const Coverage::Stroke& s, const AffineTransform&) {
        // Only an aliased line stroke asks for a scale of 1; other stroke kinds give 0 even when
        // aliased.
        return s.stroke_kind == Coverage::line_stroke && s.aliased == 1 ? 1 : 0;
    }
    static void print(SexpString& sexp, const Coverage::Stroke& s) {
        // The source writes the stroke's attributes onto an element made just for this call, which
        // is then printed.
        XML::ElementRef element = XML::Element::make(nullptr, 0);
        s.source.attributes(s, *element);
        element->print(sexp, 0);
    }
    static bool simplify(const Coverage::Stroke& s, Coverage::Visitor& visitor) {
        // The source is handed the whole stroke because the shape is in the source, while cap,
        // join and miter limit are in the stroke. clip and fill pass it for the same reason.
        return s.source.simplify(s, visitor);
    }
    static Coverage::Stroke copy_into(const Coverage::Stroke& s, Heap& heap) { return Coverage::Stroke(s, heap); }
    static void clip(const Coverage::Stroke& s, GXContext& context) { s.source.clip(s, context); }
    static void fill(const Coverage::Stroke& s, GXContext& context, const Fill::Color& color) {
        s.source.fill(s, context, color);
    }
    static Mixable can_mix(const Coverage::Stroke& a, const Coverage::Stroke& b) {
        // mix does not blend cap, join, flags or aliasing but keeps those of a, so a pair that
        // differs in one of them would end on the wrong look. Such pairs are refused here, before
        // the sources are compared.
        if (a.stroke_kind != b.stroke_kind || a.cap != b.cap || a.join != b.join || a.line_flags != b.line_flags ||
            a.aliased != b.aliased || a.miter_limit != b.miter_limit)
            return Mixable::none;
        return a.source.can_mix(b.source);
    }
    static void mix(Coverage::Stroke& a, float t, const Coverage::Stroke& b, const AffineTransform& ma,
                    const AffineTransform& mb, const AffineTransform& m, Heap& heap) {
        a.source.mix(heap, b.source, t, ma, mb, m);
        // Linear in t: limits of 4 and 10 at t = 0.5 give 7. A pair that can_mix accepted has
        // equal limits, and the value then stays as it is.
        a.miter_limit += (b.miter_limit - a.miter_limit) * t;
        // The cached bounds were those of a before the blend. Infinite bounds cannot cut off any
        // part of the new shape, whereas the old ones could.
        a.bounds_cache = Rect::infinite();
    }
};

template <>
struct CoverageKind<Coverage::CustomStroke> {
    static constexpr uint32_t number = 4;
    static constexpr bool simplifies = false;
    static float min_scale(const Coverage::CustomStroke& s, const AffineTransform&) {
        // Same rule as for Stroke, but the field that holds the kind is named stroke_type here.
        return s.stroke_type == Coverage::line_stroke && s.aliased == 1 ? 1 : 0;
    }
    static void print(SexpString& sexp, const Coverage::CustomStroke& s) { XML::print_attributes(sexp, s); }
    static bool simplify(const Coverage::CustomStroke&, Coverage::Visitor&) { return false; }
    static Coverage::CustomStroke copy_into(const Coverage::CustomStroke& s, Heap&) { return s; }
    static Mixable can_mix(const Coverage::CustomStroke& a, const Coverage::CustomStroke& b) { return a.can_mix(b); }
    static void clip(const Coverage::CustomStroke& s, GXContext& context) { s.clip(context); }
    static void fill(const Coverage::CustomStroke& s, GXContext& context, const Fill::Color& color) {
        s.fill(context, color);
    }
    // Only strokes of one object mix, and they are equal.
    static void mix(Coverage::CustomStroke&, float, const Coverage::CustomStroke&, const AffineTransform&,
                    const AffineTransform&, const AffineTransform&, Heap&) {}
};

// A glyph run's atoms are its glyphs: items mix over the atom ranges the interpolator
// matched, clips over their whole runs glyph for glyph.
template <>
struct CoverageKind<Coverage::Glyphs> {
    static constexpr uint32_t number = 5;
    static constexpr bool simplifies = false;
    static float min_scale(const Coverage::Glyphs&, const AffineTransform&) { return 0; }
    static void print(SexpString& sexp, const Coverage::Glyphs& g) { XML::print_attributes(sexp, g); }
    static bool simplify(const Coverage::Glyphs&, Coverage::Visitor&) { return false; }
    // The heap goes to the copy constructor along with the run, unlike the primitive and custom
    // stroke copies, which are made by value alone.
    static Coverage::Glyphs copy_into(const Coverage::Glyphs& g, Heap& heap) { return Coverage::Glyphs(g, heap); }
    // can_mix and mix both take their range from here, so the glyphs that are blended are the ones
    // the answer was given for. The largest uint32_t as count sets no limit of its own on the
    // length of a run; the other fields keep their defaults.
    static Coverage::MixOp whole_runs() {
        Coverage::MixOp op;
        op.count = UINT32_MAX;
        return op;
    }
    static Mixable can_mix(const Coverage::Glyphs& a, const Coverage::Glyphs& b) { return a.can_mix(whole_runs(), b); }
    static void clip(const Coverage::Glyphs& g, GXContext& context) { g.clip(context); }
    static void fill(const Coverage::Glyphs& g, GXContext& context, const Fill::Color& color) {
        g.fill(context, color);
    }
    static void mix(Coverage::Glyphs& a, float t, const Coverage::Glyphs& b, const AffineTransform& ma,
                    const AffineTransform& mb, const AffineTransform& m, Heap& heap) {
        // Carries the range and t in one object, as the glyph blend expects; whatever else the
        // state holds is left at its defaults.
        Coverage::MixState state;
        state.op = whole_runs();
        state.t = t;
        a.mix(state, b, ma, mb, m, heap);
    }
};

} // namespace QX::DisplayList
