// Style chains of two items in an interpolation: how their styles pair up, how well they
// mix, and the mixed chain drawn at a progress value. Styles that pair by identity and
// kind mix; the others fade out (from side) or in (to side); styles that take no part in
// mixing are carried along as they are.

#include "base/Vector.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Style.h"
#include "displaylist/interpolation/Interpolator.h"

#include <tuple>

namespace QX::DisplayList {

namespace {

const Style* skip_ignored(const Style* style) {
    while (style && style->mix_disabled()) style = style->previous;
    return style;
}

// The first style from `from` on that pairs with `target`, ignored styles not counting.
const Style* find_partner(const Style* from, const Style* target) {
    for (const Style* s = skip_ignored(from); s; s = skip_ignored(s->previous)) {
        if (same_identity_and_type(s, target)) return s;
    }
    return nullptr;
}

Mixable unmatched(const Interpolator::Contents& contents, const Style& style) {
    if (style.clip) return Mixable::none;
    return style.can_mix(contents, nullptr);
}

} // namespace

Mixable can_mix(const Interpolator::Contents& contents, const Style* a, const Style* b) {
    a = skip_ignored(a);
    b = skip_ignored(b);
    Mixable result = Mixable::equal;
    const auto take = [&](Mixable m) {
        result = min(result, m);
        return result != Mixable::none;
    };
    // Styles of one chain down to (not including) the stop that find no partner.
    const auto unmatched_run = [&](const Style*& s, const Style* stop) {
        for (; s != stop; s = skip_ignored(s->previous)) {
            if (!take(unmatched(contents, *s))) return false;
        }
        return true;
    };
    while (a && b) {
        if (a == b) return result;
        if (same_identity_and_type(a, b)) {
            const Mixable pair = min(min(a->can_mix(contents, b), can_mix(contents, a->clip, b->clip)),
                                     QX::can_mix(a->transform, b->transform));
            if (!take(pair)) return Mixable::none;
            a = skip_ignored(a->previous);
            b = skip_ignored(b->previous);
            continue;
        }
        if (const Style* x = find_partner(a, b)) {
            if (!unmatched_run(a, x)) return Mixable::none;
            continue;
        }
        if (const Style* y = find_partner(b, a)) {
            if (!unmatched_run(b, y)) return Mixable::none;
            continue;
        }
        if (!take(unmatched(contents, *a)) || !take(unmatched(contents, *b))) return Mixable::none;
        a = skip_ignored(a->previous);
        b = skip_ignored(b->previous);
    }
    if (!unmatched_run(a, nullptr) || !unmatched_run(b, nullptr)) return Mixable::none;
    return result;
}

namespace {

// Builds the mixed chain of two source chains into a cached transform's destination.
class StyleMixer {
public:
    StyleMixer(CachedTransform& ct, const Interpolator::State& state, bool outermost)
        : ct_(ct), state_(state), outermost_(outermost) {
        faded_in_state_ = state;
        faded_in_state_.progress = 1 - state.progress;
        faded_in_state_.reversed = !state.reversed;
    }

    // The source as it is, or faded alone toward its own side's end.
    void copy(const Style& source, bool last) { add(source.copy(ct_.builder()), source, last); }
    void fade_out(const Style& source, bool last) { add(source.mix(state_, nullptr, ct_), source, last); }
    void fade_in(const Style& source, bool last) { add(source.mix(faded_in_state_, nullptr, ct_), source, last); }

    void mix(const Style& a, const Style& b, bool last) {
        Style* made = a.mix(state_, &b, ct_);
        if (!made) return;
        const AffineTransform* transform = a.transform;
        QX::mix(ct_.scratch(), transform, b.transform, state_.progress);
        made->transform = ct_.transform_ctm(transform);
        made->clip = ct_.mix_clip(state_, a.clip, b.clip, outermost_ && last);
        std::tie(made->metadata, made->identifier) = ct_.transform_metadata(b.metadata, b.identifier);
        made->style_flags = (made->style_flags & ~Style::disable_mix) |
                            ((a.style_flags | b.style_flags) & Style::disable_mix);
        made_.push_back(made);
    }

    // Copies the ignored styles that follow the style.
    void copy_ignored_after(const Style* style, const Style* other_rest) {
        for (const Style* s = style->previous; s && s->mix_disabled(); s = s->previous)
            copy(*s, s->previous == nullptr && other_rest == nullptr);
    }

    // Links the collected styles, the first collected at the head.
    Style* link() {
        Style* head = nullptr;
        Contents& contents = *ct_.builder().contents();
        for (uint32_t i = made_.size(); i-- > 0;) {
            made_[i]->previous = head;
            contents.destroy_later(made_[i]);
            head = made_[i];
        }
        return head;
    }

private:
    void add(Style* made, const Style& source, bool last) {
        if (!made) return;
        made->transform = ct_.transform_ctm(source.transform);
        made->clip = ct_.transform_clip(source.clip, outermost_ && last);
        std::tie(made->metadata, made->identifier) = ct_.transform_metadata(source.metadata, source.identifier);
        made->style_flags = (made->style_flags & ~Style::disable_mix) | (source.style_flags & Style::disable_mix);
        made->apply_transform(ct_, false);
        made_.push_back(made);
    }

    CachedTransform& ct_;
    const Interpolator::State& state_;
    Interpolator::State faded_in_state_;
    bool outermost_;
    vector<Style*, 16> made_;
};

} // namespace

Style* CachedTransform::mix_style(const Interpolator::State& state, const Style* a, const Style* b, bool outermost) {
    StyleMixer mixer(*this, state, outermost);
    for (; a && a->mix_disabled(); a = a->previous) mixer.copy(*a, !a->previous && !b);
    for (; b && b->mix_disabled(); b = b->previous) mixer.copy(*b, !b->previous && !a);
    // Fades one chain's styles down to (not including) the stop, copying ignored ones.
    const auto run = [&](const Style*& s, const Style* stop, bool fade_in) {
        for (; s != stop; s = s->previous) {
            if (s->mix_disabled()) {
                mixer.copy(*s, false);
            } else if (fade_in) {
                mixer.fade_in(*s, false);
            } else {
                mixer.fade_out(*s, false);
            }
        }
    };
    while (a && b) {
        if (a == b || same_identity_and_type(a, b)) {
            mixer.mix(*a, *b, !a->previous && !b->previous);
            mixer.copy_ignored_after(a, b->previous);
            mixer.copy_ignored_after(b, a->previous);
            a = skip_ignored(a->previous);
            b = skip_ignored(b->previous);
            continue;
        }
        if (const Style* x = find_partner(a, b)) {
            run(a, x, false);
            continue;
        }
        if (const Style* y = find_partner(b, a)) {
            run(b, y, true);
            continue;
        }
        const Style* a_rest = skip_ignored(a->previous);
        const Style* b_rest = skip_ignored(b->previous);
        mixer.fade_out(*a, false);
        mixer.copy_ignored_after(a, nullptr);
        mixer.fade_in(*b, !b->previous && !a_rest);
        mixer.copy_ignored_after(b, a_rest);
        a = a_rest;
        b = b_rest;
    }
    // One chain ended: the rest of the other fades, its last style taking the outer clips.
    for (; a; a = a->previous) {
        if (a->mix_disabled()) {
            mixer.copy(*a, !a->previous);
        } else {
            mixer.fade_out(*a, !a->previous);
        }
    }
    for (; b; b = b->previous) {
        if (b->mix_disabled()) {
            mixer.copy(*b, !b->previous);
        } else {
            mixer.fade_in(*b, !b->previous);
        }
    }
    return mixer.link();
}

} // namespace QX::DisplayList
