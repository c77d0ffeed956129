/*
 * Puts a C interface over the C++ animator and presentation of a symbol. Setters hand their value
 * to the animator, and when it reports a change the observers are told, once, until they are
 * unblocked or another is added. Drawing goes through an update, which holds a presentation made
 * from the animator: it is drawn whole, or read and drawn layer by layer through handles of
 * update, group and index, and ending it deletes it. Handles and the pointers got from them must
 * not be used after that.
 */
#include <Vantrel/QXSymbolAnimator.h>

#include "DrawingStateAccess.h"
#include "QXFillObject.h"
#include "QXSymbolAnimatorObject.h"
#include "QXTransitionObject.h"
#include "displaylist/List.h"
#include "path/Callbacks.h"
#include "path/Storage.h"

#include <DKFoundation/RunLoop.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

using QX::Symbol::Animator;
using QX::Symbol::Presentation;
using QX::Symbol::VectorGlyph;
namespace F = QX::Symbol::EffectFlags;

// These are the keys of the options dictionary given to QXSymbolAnimatorAddAnimation. Their values
// are read as numbers or booleans, except symbolDefaults, which holds a nested dictionary with
// keys of its own such as wiggleStyle.
const char* const QXSymbolAnimationPriority = "priority";
const char* const QXSymbolAnimationSpeed = "speed";
const char* const QXSymbolAnimationClampsSpeed = "clampsSpeed";
const char* const QXSymbolAnimationRepeatCount = "repeatCount";
const char* const QXSymbolAnimationRepeatDelay = "repeatDelay";
const char* const QXSymbolAnimationByLayer = "byLayer";
const char* const QXSymbolAnimationPulseOptions = "pulseOptions";
const char* const QXSymbolAnimationBreatheOptions = "breatheOptions";
const char* const QXSymbolAnimationBounceOptions = "bounceOptions";
const char* const QXSymbolAnimationWiggleAngle = "wiggleAngle";
const char* const QXSymbolAnimationWiggleOptions = "wiggleOptions";
const char* const QXSymbolAnimationRotateOptions = "rotateOptions";
const char* const QXSymbolAnimationVariableColorOptions = "variableColorOptions";
const char* const QXSymbolAnimationReplaceOptions = "replaceOptions";
const char* const QXSymbolAnimationAppearDisappearOptions = "appearDisappearOptions";
const char* const QXSymbolAnimationDrawOnOffOptions = "drawOnOffOptions";
const char* const QXSymbolAnimationInterpolateOptions = "interpolateOptions";
const char* const QXSymbolAnimationSymbolDefaults = "symbolDefaults";

namespace {

// A missing dictionary, a missing key and a value of another type all give nothing, so callers
// treat a mistyped option as one not given. Booleans read as 1 or 0, which lets one reader serve
// both kinds.
std::optional<double> number(DKDictionaryRef options, const char* key) {
    if (!options) return std::nullopt;
    DKTypeRef value = DKDictionaryGetValueForCStringKey(options, key);
    if (!value) return std::nullopt;
    if (DKGetTypeID(value) == DKBooleanGetTypeID()) return DKBooleanGetValue(DKBooleanRef(value)) ? 1.0 : 0.0;
    if (DKGetTypeID(value) != DKNumberGetTypeID()) return std::nullopt;
    double result = 0;
    DKNumberGetDouble(DKNumberRef(value), &result);
    return result;
}

std::optional<bool> boolean(DKDictionaryRef options, const char* key) {
    const auto value = number(options, key);
    if (!value) return std::nullopt;
    // A number works as a boolean too: 0 is false, and 2 or -1 is true.
    return *value != 0;
}

std::optional<uint32_t> unsigned_value(DKDictionaryRef options, const char* key) {
    const auto value = number(options, key);
    // Converting a negative, infinite or NaN double to an unsigned integer is undefined, so those
    // count as not given. Larger values stop at the 32-bit maximum and fractions are cut off: 2.7
    // becomes 2.
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return uint32_t(std::min(*value, 4294967295.0));
}

// The options hold a bit's value and the mask records that someone chose it. A bit that is off but
// masked is therefore an explicit off, unlike one nobody mentioned; the wiggle case relies on that
// difference. With masked false the value changes and the mask stays as it was.
void set_bit(Animator::AnimationConfig& config, uint32_t bit, bool on, bool masked = true) {
    if (on) {
        config.options |= bit;
    } else {
        config.options &= ~bit;
    }
    if (masked) config.options_mask |= bit;
}

// The caller's options of one effect kind, as option bits of its description.
void decode_kind_options(Animator::AnimationConfig& config, DKDictionaryRef options, DKDictionaryRef defaults) {
    // Runs after the common options are decoded, so the mask may already carry the caller's angle
    // and by_layer choice.
    switch (config.type) {
    case kQXSymbolAnimationVariableColor:
        if (const auto v = unsigned_value(options, QXSymbolAnimationVariableColorOptions)) {
            // Every bit is written, on or off, once the option is present: 10 sets hide_inactive
            // and bit_30 and clears bit_31, and 0 clears all three. Without the option none of
            // them is touched.
            set_bit(config, F::bit_31, *v & 1);
            set_bit(config, F::hide_inactive, *v & 2);
            set_bit(config, F::bit_30, *v & 8);
        }
        // The symbol's default is applied whether or not the caller gave options, as no option bit
        // above covers it.
        if (const auto continuous = boolean(defaults, "variableColorContinuous"))
            set_bit(config, F::variable_color_continuous, *continuous);
        break;
    case kQXSymbolAnimationPulse:
        if (const auto v = unsigned_value(options, QXSymbolAnimationPulseOptions)) {
            // The low four bits are one number, not separate flags: 1 and 2 choose opposite
            // values, and 0 or 3 leaves the bit unchosen.
            if ((*v & 15) == 1) set_bit(config, F::bit_31, true);
            if ((*v & 15) == 2) set_bit(config, F::bit_31, false);
        }
        break;
    case kQXSymbolAnimationBounce:
        if (const auto v = unsigned_value(options, QXSymbolAnimationBounceOptions)) {
            if ((*v & 15) == 1) set_bit(config, F::bit_31, false);
            if ((*v & 15) == 2) set_bit(config, F::bit_31, true);
            // Sets the value without marking it in the mask, as the continuous flags of wiggle and
            // rotate do.
            if (*v & 16) set_bit(config, F::continuous, true, false);
        }
        break;
    case kQXSymbolAnimationAppear:
    case kQXSymbolAnimationDisappear:
        if (const auto v = unsigned_value(options, QXSymbolAnimationAppearDisappearOptions)) {
            const uint32_t style = *v & 15;
            if (style >= 1 && style <= 3) {
                // Styles 1 to 3 are stored as 0 to 2 in the top two bits, which are cleared first
                // so an earlier value cannot mix in: style 3 sets the highest bit and clears the
                // one below. Style 0 leaves both bits and their mask alone.
                config.options = (config.options & ~(3u << 30)) | ((style - 1) << 30);
                config.options_mask |= 3u << 30;
            }
            // Marks by_layer as chosen without changing its value, which stays as the byLayer
            // option or the config's initial state left it.
            if (*v & 16) config.options_mask |= F::by_layer;
        }
        break;
    case kQXSymbolAnimationReplace:
        if (const auto v = unsigned_value(options, QXSymbolAnimationReplaceOptions)) {
            const uint32_t style = *v & 15;
            // Four styles fill every value the two bits can hold, so style 4 is stored as 3.
            if (style >= 1 && style <= 4) {
                config.options = (config.options & ~(3u << 30)) | ((style - 1) << 30);
                config.options_mask |= 3u << 30;
            }
            if (*v & 16) config.options_mask |= F::by_layer;
            // These three flags switch bits off: 96, which is 32 and 64 together, clears bits 29
            // and 28 and marks both as chosen. A flag that is absent leaves its bit and mask
            // untouched.
            if (*v & 32) set_bit(config, 1u << 29, false);
            if (*v & 64) set_bit(config, 1u << 28, false);
            if (*v & 128) set_bit(config, 1u << 27, false);
        }
        break;
    case kQXSymbolAnimationInterpolate:
        if (const auto v = unsigned_value(options, QXSymbolAnimationInterpolateOptions))
            set_bit(config, F::bit_31, *v & 1);
        break;
    case kQXSymbolAnimationWiggle: {
        const auto v = unsigned_value(options, QXSymbolAnimationWiggleOptions).value_or(0);
        // An angle from the caller has already been turned into a direction by
        // QXSymbolAnimatorAddAnimation, so a direction picked by number must not overwrite it.
        if (!number(options, QXSymbolAnimationWiggleAngle)) {
            switch (v & 15) {
            case 1:
                config.direction[0] = 1, config.direction[1] = 0;
                // The mask alone is marked: a direction vector has been chosen, while bit_31
                // itself is not set. Case 3 does the reverse and sets the bit without writing a
                // vector.
                config.options_mask |= F::bit_31;
                break;
            case 2:
                config.direction[0] = 0, config.direction[1] = 1;
                config.options_mask |= F::bit_31;
                break;
            case 3: set_bit(config, F::bit_31, true); break;
            default: break;
            }
        }
        // The second group of four bits is again one number: 0x10 and 0x20 choose a value for
        // bit_30, and 0x30 chooses neither.
        if ((v & 0xf0) == 0x10) set_bit(config, F::bit_30, false);
        if ((v & 0xf0) == 0x20) set_bit(config, F::bit_30, true);
        if (v & 0x100) set_bit(config, F::continuous, true, false);
        // The symbol's own wiggle style counts only when neither an angle nor a numbered direction
        // marked bit_31 above.
        if (!(config.options_mask & F::bit_31)) {
            // The caller may have chosen bit_30 without a direction. That choice is kept, and the
            // symbol's style then supplies just the direction.
            const bool backwards_given = config.options_mask & F::bit_30;
            switch (unsigned_value(defaults, "wiggleStyle").value_or(0)) {
            case 1:
                set_bit(config, F::bit_31, true);
                if (!backwards_given) set_bit(config, F::bit_30, false);
                break;
            case 2:
                set_bit(config, F::bit_31, true);
                if (!backwards_given) set_bit(config, F::bit_30, true);
                break;
            case 3: {
                // The symbol's angle is in degrees and is converted here, while the caller's
                // wiggleAngle goes to cos and sin unconverted, as radians. An angle of 90 gives a
                // direction of about (0, 1).
                const double angle = number(defaults, "wiggleAngle").value_or(0) * M_PI / 180;
                config.direction[0] = float(std::cos(angle));
                config.direction[1] = float(std::sin(angle));
                config.options_mask |= F::bit_31;
                if (!backwards_given) set_bit(config, F::bit_30, false);
                break;
            }
            default: break;
            }
        }
        break;
    }
    case kQXSymbolAnimationRotate: {
        bool direction_given = false;
        if (const auto v = unsigned_value(options, QXSymbolAnimationRotateOptions)) {
            // The comma joins both actions under the one condition, so direction_given is set only
            // when the option really named a direction.
            if ((*v & 15) == 1) set_bit(config, F::bit_31, false), direction_given = true;
            if ((*v & 15) == 2) set_bit(config, F::bit_31, true), direction_given = true;
            if (*v & 16) set_bit(config, F::continuous, true, false);
        }
        if (!direction_given) {
            // The default is inverted because a set bit_31 stands for the other direction:
            // rotatesClockwise true clears the bit, just as option 1 does.
            if (const auto clockwise = boolean(defaults, "rotatesClockwise")) set_bit(config, F::bit_31, !*clockwise);
        }
        break;
    }
    case kQXSymbolAnimationBreathe:
        if (const auto v = unsigned_value(options, QXSymbolAnimationBreatheOptions)) {
            // The flag can only switch the bit on; without it the bit stays unmasked rather than
            // becoming an explicit off.
            if (*v & 1) set_bit(config, F::bit_31, true);
        }
        break;
    case kQXSymbolAnimationDrawOn:
    case kQXSymbolAnimationDrawOff:
        if (const auto v = unsigned_value(options, QXSymbolAnimationDrawOnOffOptions)) {
            // Here the two low bits are separate flags, so 3 sets both bit_31 and bit_30.
            if (*v & 1) set_bit(config, F::bit_31, true);
            if (*v & 2) set_bit(config, F::bit_30, true);
        }
        break;
    default: break;
    }
}

// Gives callers one form of empty: a rect 0 wide and 10 high comes back as the null rect, losing
// its origin.
GXRect null_when_empty(GXRect rect) {
    return rect.isNull() || rect.size.width == 0 || rect.size.height == 0 ? GXRect::null() : rect;
}

} // namespace

QXSymbolGlyphRef QXSymbolGlyphCreateWithData(const uint8_t* bytes, size_t length, DKStringRef* error) {
    std::string why;
    // A null pointer is passed on as an empty span whatever length came with it, so the reader
    // never touches memory through it.
    auto glyph = VectorGlyph::read({bytes, bytes ? length : 0}, why);
    if (!glyph) {
        // The string is made only on failure and belongs to the caller; on success the error
        // argument is left untouched, so its value says nothing.
        if (error) *error = DKStringCreateWithCString(why.c_str());
        return nullptr;
    }
    auto* object = new QXSymbolGlyphObject;
    object->glyph = std::move(glyph);
    return object;
}

QXSymbolGlyphRef QXSymbolGlyphRetain(QXSymbolGlyphRef glyph) {
    // Relaxed order is enough to add a reference, because the caller must already hold one that
    // keeps the object alive.
    if (glyph) glyph->count.fetch_add(1, std::memory_order_relaxed);
    return glyph;
}

void QXSymbolGlyphRelease(QXSymbolGlyphRef glyph) {
    // The release that finds a count of 1 deletes. The acquire and release order makes what other
    // threads wrote before dropping their references visible to the deleting one.
    if (glyph && glyph->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete glyph;
}

QXSymbolAnimatorRef QXSymbolAnimatorCreate(void) { return new QXSymbolAnimatorObject; }

QXSymbolAnimatorRef QXSymbolAnimatorRetain(QXSymbolAnimatorRef animator) {
    if (animator) animator->count.fetch_add(1, std::memory_order_relaxed);
    return animator;
}

void QXSymbolAnimatorRelease(QXSymbolAnimatorRef animator) {
    if (!animator || animator->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Animations go first, while the glyphs are still alive: the animator was given bare glyph
    // pointers, and the references that back them are dropped on the next line.
    animator->animator.remove_all_animations();
    for (QXSymbolGlyphRef glyph : animator->glyphs) QXSymbolGlyphRelease(glyph);
    delete animator;
}

namespace {

// Shared tail of the setters: a set that changed nothing sends no notice and leaves the observers
// armed for the next real change.
void changed(QXSymbolAnimatorRef animator, bool did) {
    if (did) QXSymbolAnimatorNotifyObservers(animator);
}

} // namespace

QXSymbolGlyphRef QXSymbolAnimatorGetGlyph(QXSymbolAnimatorRef animator) {
    const VectorGlyph* glyph = animator->animator.glyph();
    std::lock_guard<std::mutex> guard(animator->lock);
    // The animator knows only the inner glyph, so the wrapper is found by comparing pointers among
    // the glyphs kept here. It is returned without an added reference.
    for (QXSymbolGlyphRef object : animator->glyphs) {
        if (object->glyph.get() == glyph) return object;
    }
    return nullptr;
}

void QXSymbolAnimatorSetGlyph(QXSymbolAnimatorRef animator, QXSymbolGlyphRef glyph) {
    if (glyph) {
        std::lock_guard<std::mutex> guard(animator->lock);
        // Each glyph set is retained once and kept until the animator's last release, since the
        // animator gets only a bare pointer. Setting A, B and A again leaves two entries.
        if (std::find(animator->glyphs.begin(), animator->glyphs.end(), glyph) == animator->glyphs.end())
            animator->glyphs.push_back(QXSymbolGlyphRetain(glyph));
    }
    // The lock is already dropped here: notifying takes the same lock, and holding it would
    // deadlock.
    changed(animator, animator->animator.set_glyph(glyph ? glyph->glyph.get() : nullptr));
}

QXSymbolRenderingMode QXSymbolAnimatorGetRenderingMode(QXSymbolAnimatorRef animator) {
    return animator->animator.rendering_mode();
}
void QXSymbolAnimatorSetRenderingMode(QXSymbolAnimatorRef animator, QXSymbolRenderingMode mode) {
    changed(animator, animator->animator.set_rendering_mode(mode));
}
uint32_t QXSymbolAnimatorGetRenderingOptions(QXSymbolAnimatorRef animator) {
    return animator->animator.rendering_options();
}
void QXSymbolAnimatorSetRenderingOptions(QXSymbolAnimatorRef animator, uint32_t options) {
    changed(animator, animator->animator.set_rendering_options(options));
}
bool QXSymbolAnimatorGetFlipsRightToLeft(QXSymbolAnimatorRef animator) { return animator->animator.flips_rtl(); }
void QXSymbolAnimatorSetFlipsRightToLeft(QXSymbolAnimatorRef animator, bool flips) {
    changed(animator, animator->animator.set_flips_rtl(flips));
}
double QXSymbolAnimatorGetVariableValue(QXSymbolAnimatorRef animator) { return animator->animator.variable_value(); }
void QXSymbolAnimatorSetVariableValue(QXSymbolAnimatorRef animator, double value) {
    changed(animator, animator->animator.set_variable_value(float(value)));
}
void QXSymbolAnimatorGetOpacities(QXSymbolAnimatorRef animator, float opacities[4]) {
    animator->animator.alphas(opacities);
}
void QXSymbolAnimatorSetOpacities(QXSymbolAnimatorRef animator, const float opacities[4]) {
    changed(animator, animator->animator.set_alpha(opacities, 4));
}
bool QXSymbolAnimatorIsHidden(QXSymbolAnimatorRef animator) { return animator->animator.hidden(); }
void QXSymbolAnimatorSetHidden(QXSymbolAnimatorRef animator, bool hidden) {
    changed(animator, animator->animator.set_hidden(hidden));
}
int QXSymbolAnimatorGetScaleLevel(QXSymbolAnimatorRef animator) {
    const int level = animator->animator.scale_level();
    // Callers see only the sign of the stored level: 5 reads back as 1 and -3 as -1.
    return level < 0 ? -1 : level > 0 ? 1 : 0;
}
void QXSymbolAnimatorSetScaleLevel(QXSymbolAnimatorRef animator, int level) {
    // Clamped before narrowing to 8 bits, as 200 would otherwise wrap to -56 and change sign; it
    // becomes 127.
    changed(animator, animator->animator.set_scale_level(int8_t(std::clamp(level, -128, 127))));
}
// Depth is another view of the scale level, not a value of its own: level 1 reads as depth 1,
// level -1 as depth 2, and 0 as 0.
uint32_t QXSymbolAnimatorGetDepth(QXSymbolAnimatorRef animator) {
    const int level = QXSymbolAnimatorGetScaleLevel(animator);
    return level == 1 ? 1 : level == -1 ? 2 : 0;
}
void QXSymbolAnimatorSetDepth(QXSymbolAnimatorRef animator, uint32_t depth) {
    // The inverse of the getter's mapping; a depth other than 1 or 2 sets level 0.
    QXSymbolAnimatorSetScaleLevel(animator, depth == 1 ? 1 : depth == 2 ? -1 : 0);
}
void QXSymbolAnimatorGetTransform(QXSymbolAnimatorRef animator, double transform[4]) {
    const QX::Symbol::Transform t = animator->animator.transform();
    // The array order is scale x, scale y, translation x, translation y, and the setter reads it
    // the same way. Values pass through float, so a double may come back rounded.
    transform[0] = t.sx, transform[1] = t.sy, transform[2] = t.tx, transform[3] = t.ty;
}
void QXSymbolAnimatorSetTransform(QXSymbolAnimatorRef animator, const double transform[4]) {
    const QX::Symbol::Transform t{float(transform[0]), float(transform[1]), float(transform[2]), float(transform[3])};
    changed(animator, animator->animator.set_transform(t));
}
GXPoint QXSymbolAnimatorGetAnchorPoint(QXSymbolAnimatorRef animator) { return animator->animator.anchor_point(); }
void QXSymbolAnimatorSetAnchorPoint(QXSymbolAnimatorRef animator, GXPoint point) {
    changed(animator, animator->animator.set_anchor_point(point));
}
GXPoint QXSymbolAnimatorGetPosition(QXSymbolAnimatorRef animator) { return animator->animator.position(); }
void QXSymbolAnimatorSetPosition(QXSymbolAnimatorRef animator, GXPoint point) {
    changed(animator, animator->animator.set_position(point));
}
GXSize QXSymbolAnimatorGetSize(QXSymbolAnimatorRef animator) { return animator->animator.size(); }
void QXSymbolAnimatorSetSize(QXSymbolAnimatorRef animator, GXSize size) {
    changed(animator, animator->animator.set_size(size));
}
GXPoint QXSymbolAnimatorGetPresentationPosition(QXSymbolAnimatorRef animator) {
    return animator->animator.presentation_position();
}
void QXSymbolAnimatorSetPresentationPosition(QXSymbolAnimatorRef animator, GXPoint point) {
    changed(animator, animator->animator.set_presentation_position(point));
}
double QXSymbolAnimatorGetCurrentTime(QXSymbolAnimatorRef animator) { return animator->animator.current_time(); }
void QXSymbolAnimatorSetCurrentTime(QXSymbolAnimatorRef animator, double time) {
    changed(animator, animator->animator.set_current_time(time));
}
QXColor QXSymbolAnimatorGetColorForStyle(QXSymbolAnimatorRef animator, QXSymbolStyle style) {
    return animator->animator.color(style);
}
void QXSymbolAnimatorSetColorForStyle(QXSymbolAnimatorRef animator, QXColor color, QXSymbolStyle style) {
    changed(animator, animator->animator.set_color(style, color));
}

double QXSymbolAnimatorGetMaxVelocity(QXSymbolAnimatorRef animator) { return animator->animator.max_edge_velocity(); }
uint32_t QXSymbolAnimatorGetVersion(QXSymbolAnimatorRef animator) { return animator->animator.seed(); }
bool QXSymbolAnimatorIsAnimating(QXSymbolAnimatorRef animator) { return animator->animator.animating(); }
uint32_t QXSymbolAnimatorGetStyleMask(QXSymbolAnimatorRef animator) { return animator->animator.style_mask(); }

GXRect QXSymbolAnimatorGetAlignmentRect(QXSymbolAnimatorRef animator) {
    // This is the inner animator's own lock, needed for model_locked, and not the wrapper's lock
    // that guards glyphs and observers.
    std::lock_guard<std::mutex> guard(animator->animator.lock());
    return null_when_empty(animator->animator.model_locked()->glyph_info().pixel_rect);
}

GXRect QXSymbolAnimatorGetUnroundedAlignmentRect(QXSymbolAnimatorRef animator) {
    std::lock_guard<std::mutex> guard(animator->animator.lock());
    return null_when_empty(animator->animator.model_locked()->glyph_info().alignment_rect);
}

GXRect QXSymbolAnimatorGetBoundingRect(QXSymbolAnimatorRef animator) {
    // A temporary presentation is built just to measure, so asking for the bounds needs no update
    // from the caller.
    Presentation presentation(animator->animator, GXPoint(255, 255), nullptr, 255, 0);
    return null_when_empty(presentation.bounding_rect());
}

// Builds one config from the caller's dictionary and hands it to the animator. Common options are
// decoded first, then those of the kind, which look at what the first step marked in the mask;
// without a dictionary the config keeps its initial values.
uint32_t QXSymbolAnimatorAddAnimation(QXSymbolAnimatorRef animator, QXSymbolAnimation kind, DKDictionaryRef options,
                                      QXAnimationRef timing, QXSymbolAnimationCompletion completion, void* context) {
    Animator::AnimationConfig config;
    config.type = kind;
    if (options) {
        if (const auto priority = number(options, QXSymbolAnimationPriority)) config.priority = float(*priority);
        if (const auto speed = number(options, QXSymbolAnimationSpeed)) {
            // Speeds are held to 0.5 to 2 unless the caller turns that off: 3 becomes 2 by default
            // and stays 3 when clampsSpeed is false.
            const bool clamps = boolean(options, QXSymbolAnimationClampsSpeed).value_or(true);
            config.speed = float(clamps ? std::clamp(*speed, 0.5, 2.0) : *speed);
        }
        if (const auto count = number(options, QXSymbolAnimationRepeatCount)) config.repeat_count = float(*count);
        if (const auto delay = number(options, QXSymbolAnimationRepeatDelay)) config.repeat_delay = float(*delay);
        if (const auto by_layer = boolean(options, QXSymbolAnimationByLayer)) set_bit(config, F::by_layer, *by_layer);
        if (const auto angle = number(options, QXSymbolAnimationWiggleAngle)) {
            config.direction[0] = float(std::cos(*angle));
            config.direction[1] = float(std::sin(*angle));
            // Marks the direction as given. The wiggle decoding then keeps it over the symbol's
            // default, so this must come before decode_kind_options.
            config.options_mask |= F::bit_31;
        }
        DKTypeRef defaults = DKDictionaryGetValueForCStringKey(options, QXSymbolAnimationSymbolDefaults);
        // Defaults of another type count as absent; the readers would otherwise treat the object
        // as a dictionary.
        if (defaults && DKGetTypeID(defaults) != DKDictionaryGetTypeID()) defaults = nullptr;
        if (kind == kQXSymbolAnimationPush) config.type = kQXSymbolAnimationScale;
        decode_kind_options(config, options, DKDictionaryRef(defaults));
    }
    if (timing) config.timing = &timing->animation;
    if (completion) {
        // The caller's context is bound in and comes first in the C callback, ahead of the
        // finished flag and the id.
        config.completion = [completion, context](bool finished, uint32_t id) { completion(context, finished, id); };
    }
    const uint32_t id = animator->animator.add_animation(config);
    // An id of 0 means no animation was added, so there is nothing to announce; the calls that
    // cancel or remove by id ignore 0 to match.
    if (id != 0) QXSymbolAnimatorNotifyObservers(animator);
    return id;
}

void QXSymbolAnimatorCancelAnimationWithID(QXSymbolAnimatorRef animator, uint32_t id) {
    if (id != 0) changed(animator, animator->animator.cancel_animation_by_id(id));
}
void QXSymbolAnimatorRemoveAnimationWithID(QXSymbolAnimatorRef animator, uint32_t id) {
    if (id != 0) changed(animator, animator->animator.remove_animation_by_id(id));
}
void QXSymbolAnimatorCancelAnimation(QXSymbolAnimatorRef animator, QXSymbolAnimation kind) {
    // A kind becomes one bit of a mask: kind 5 gives 32. The remainder keeps the shift below 32,
    // beyond which it would be undefined, and a mask of all ones selects every kind.
    changed(animator, animator->animator.cancel_animations_by_mask(1u << (kind % 32)));
}
void QXSymbolAnimatorRemoveAnimation(QXSymbolAnimatorRef animator, QXSymbolAnimation kind) {
    changed(animator, animator->animator.remove_animations_by_mask(1u << (kind % 32)));
}
void QXSymbolAnimatorCancelAllAnimations(QXSymbolAnimatorRef animator) {
    changed(animator, animator->animator.cancel_animations_by_mask(~0u));
}
void QXSymbolAnimatorRemoveAllAnimations(QXSymbolAnimatorRef animator) {
    changed(animator, animator->animator.remove_all_animations());
}
void QXSymbolAnimatorSetPriorityOfAnimationWithID(QXSymbolAnimatorRef animator, float priority, uint32_t id) {
    changed(animator, animator->animator.set_priority_by_id(id, priority));
}

void QXSymbolAnimatorAddObserver(QXSymbolAnimatorRef animator, QXSymbolAnimatorObserver callback, void* observer) {
    if (!callback) return;
    std::lock_guard<std::mutex> guard(animator->lock);
    const auto entry = std::make_pair(callback, observer);
    // The callback and its observer pointer together are the identity: adding the same pair again
    // does nothing, while one callback may serve several observers.
    if (std::find(animator->observers.begin(), animator->observers.end(), entry) != animator->observers.end()) return;
    animator->observers.push_back(entry);
    // Arms the notice again, so a new observer hears of the next change even if an earlier notice
    // has not been followed by an unblock.
    animator->needs_notify = true;
}

void QXSymbolAnimatorRemoveObserver(QXSymbolAnimatorRef animator, QXSymbolAnimatorObserver callback, void* observer) {
    std::lock_guard<std::mutex> guard(animator->lock);
    auto& list = animator->observers;
    // Both parts of the pair must match what was added; an unknown pair is ignored.
    const auto found = std::find(list.begin(), list.end(), std::make_pair(callback, observer));
    if (found == list.end()) return;
    *found = list.back();
    // The last entry has been moved into the gap, so removal does not keep the order: taking A out
    // of A, B, C leaves C, B.
    list.pop_back();
}

void QXSymbolAnimatorNotifyObservers(QXSymbolAnimatorRef animator) {
    // A notice is sent once and then held back until QXSymbolAnimatorUnblockObservers or a new
    // observer arms it again, so a burst of changes reaches observers as one call.
    if (!animator->needs_notify) return;
    std::vector<std::pair<QXSymbolAnimatorObserver, void*>> snapshot;
    {
        // The list is copied under the lock and called without it, so a callback can add or remove
        // observers without deadlocking or disturbing the loop.
        std::lock_guard<std::mutex> guard(animator->lock);
        snapshot = animator->observers;
    }
    // Cleared before delivery: an observer that unblocks from inside its callback arms the next
    // notice, which clearing afterwards would undo.
    animator->needs_notify = false;
    if (snapshot.empty()) return;
    auto deliver = [animator, snapshot] {
        for (const auto& [callback, observer] : snapshot) callback(observer, animator);
    };
    dk::RunLoop& main = dk::RunLoop::main();
    // On the main thread observers run at once, inside the setter that caused the change; from
    // other threads the call is handed to the main run loop.
    if (main.isCurrent()) {
        deliver();
    } else {
        main.perform(0, {dk::RunLoop::commonModes}, deliver);
    }
}

// Observers call this once they have taken note of a change; it sends nothing itself, it only lets
// the next change through.
void QXSymbolAnimatorUnblockObservers(QXSymbolAnimatorRef animator) { animator->needs_notify = true; }

QXSymbolUpdateRef QXSymbolAnimatorBeginUpdate(QXSymbolAnimatorRef animator, QXSymbolRenderingMode mode,
                                              const GXPoint* position, const GXSize* size, uint32_t flags) {
    // A missing position becomes the origin, but the size is passed on as a pointer, so a null
    // size stays distinct from a size of zero. The caller ends the update with
    // QXSymbolAnimatorEndUpdate.
    return new QXSymbolUpdateObject(animator->animator, position ? *position : GXPoint(0, 0), size, mode, flags);
}

void QXSymbolAnimatorEndUpdate(QXSymbolAnimatorRef, QXSymbolUpdateRef update) { delete update; }

DKStringRef QXSymbolAnimatorCopyDebugDescription(QXSymbolAnimatorRef animator, QXSymbolUpdateRef update) {
    if (!update) return nullptr;
    return DKStringCreateWithCString(update->presentation.description(animator->animator).c_str());
}

void QXSymbolUpdateDrawWithStyleResolver(QXSymbolUpdateRef update, QXDrawingStateRef state,
                                         QXSymbolStyleResolver resolver, void* context) {
    QXSymbolUpdateDrawWithStyleResolver2(update, state, 1, resolver, context);
}

void QXSymbolUpdateDrawWithStyleResolver2(QXSymbolUpdateRef update, QXDrawingStateRef state, float opacity,
                                          QXSymbolStyleResolver resolver, void* context) {
    Presentation::ColorResolver colors;
    if (resolver) {
        colors = [resolver, context](QXSymbolStyle style, const std::string& name) {
            return resolver(context, style, name.c_str());
        };
    }
    // Without a resolver a null pointer is passed, not an empty function, so the presentation can
    // tell that there is none.
    update->presentation.draw(QX::drawing_state(state), opacity, resolver ? &colors : nullptr, nullptr);
}

void QXSymbolUpdateDrawWithFillResolver(QXSymbolUpdateRef update, QXDrawingStateRef state,
                                        QXSymbolFillResolver resolver, void* context) {
    QXSymbolUpdateDrawWithFillResolver2(update, state, 1, resolver, context);
}

void QXSymbolUpdateDrawWithFillResolver2(QXSymbolUpdateRef update, QXDrawingStateRef state, float opacity,
                                         QXSymbolFillResolver resolver, void* context) {
    Presentation::FillResolver fills;
    if (resolver) {
        fills = [resolver, context](QX::FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name) {
            // The presentation hands over the base fill object, and the cast down to the public
            // type holds only if that fill really is a QXFillObject.
            return resolver(context, static_cast<QXFillRef>(static_cast<QXFillObject*>(&fill)), rect, style,
                            name.c_str());
        };
    }
    update->presentation.draw(QX::drawing_state(state), opacity, nullptr, resolver ? &fills : nullptr);
}

std::optional<GXImage> QXSymbolUpdateTemplateImage(QXSymbolUpdateRef update, double* scale, float* opacity) {
    const Presentation::TemplateImage shown = update->presentation.template_image();
    // When nothing is returned, scale and opacity are left as the caller had them.
    if (!shown.image) return std::nullopt;
    // A caller that cannot take an opacity would draw the image too strong.
    if (!opacity && shown.alpha != 1) return std::nullopt;
    if (scale) *scale = shown.scale;
    if (opacity) *opacity = shown.alpha;
    return shown.image;
}

uint32_t QXSymbolUpdateStyleMask(QXSymbolUpdateRef update) { return update->presentation.style_mask(); }

GXRect QXSymbolUpdateBoundingRect(QXSymbolUpdateRef update) {
    return null_when_empty(update->presentation.bounding_rect());
}

double QXSymbolUpdateNextTime(QXSymbolUpdateRef update) { return update->presentation.next_time; }
double QXSymbolUpdateMaxVelocity(QXSymbolUpdateRef update) { return update->presentation.max_velocity; }
uint32_t QXSymbolUpdateGroupCount(QXSymbolUpdateRef update) { return uint32_t(update->presentation.symbols.size()); }

uint32_t QXSymbolUpdateGroupSize(QXSymbolUpdateRef update, uint32_t group) {
    const auto& symbols = update->presentation.symbols;
    if (group >= symbols.size()) return 0;
    // Groups count from the back of the symbols: with three symbols, group 0 is the one at index
    // 2. entry_of uses the same mapping and the two must stay in step.
    const auto& symbol = symbols[symbols.size() - 1 - group];
    // Where runs of layers were merged, a run counts as one layer of the group; four layers merged
    // into two runs give a size of 2.
    return uint32_t(symbol.merged_runs.empty() ? symbol.layers.size() : symbol.merged_runs.size());
}

namespace {

using PLayer = Presentation::Layer;
using GLayer = QX::Symbol::Glyph::Layer;

constexpr QXClipMode clip_inverse = 1;
constexpr QXBlendMode blend_normal = 0;

// The entry a layer handle names: its symbol and its run of layers.
struct Entry {
    const Presentation* presentation = nullptr;
    const Presentation::Symbol* symbol = nullptr;
    uint32_t first = 0, count = 0;

    // For a merged run this is its first layer, so the style, colour and fill queries answer for
    // the whole run by that one. Null stands for a handle that names nothing.
    const PLayer* layer() const { return count > 0 ? &symbol->layers[first] : nullptr; }
};

// Turns a handle into pointers without failing: a null update, or a group or index out of range,
// leaves count 0. The symbol may be set even then, so callers test the count or layer() before
// using the rest.
Entry entry_of(const QXSymbolUpdateLayer& handle) {
    Entry entry;
    if (!handle.update) return entry;
    const auto& symbols = handle.update->presentation.symbols;
    if (handle.group >= symbols.size()) return entry;
    entry.presentation = &handle.update->presentation;
    entry.symbol = &symbols[symbols.size() - 1 - handle.group];
    const auto& runs = entry.symbol->merged_runs;
    if (!runs.empty()) {
        // Each run is a pair of first layer and count: with runs (0, 2) and (2, 1), index 0 covers
        // layers 0 and 1, and index 1 covers layer 2.
        if (handle.index < runs.size()) {
            entry.first = runs[handle.index].first;
            entry.count = runs[handle.index].second;
        }
    } else if (handle.index < entry.symbol->layers.size()) {
        entry.first = uint32_t(handle.index);
        entry.count = 1;
    }
    return entry;
}

// Runs over the visible erasers after the entry, in order.
template <typename Visit>
void later_erasers(const Entry& entry, Visit visit) {
    // Starts past the whole run: for first 1 and count 2 it begins at layer 3. An eraser inside
    // the run itself is therefore not visited.
    for (uint32_t i = entry.first + entry.count; i < entry.symbol->layers.size(); ++i) {
        const PLayer& layer = entry.symbol->layers[i];
        if ((layer.glyph_layer->flags & GLayer::flag_eraser) && layer.erasing_opacity() > 0) visit(layer);
    }
}

void clip_by_erasers(const Entry& entry, QX::DisplayList::State& state) {
    const Presentation& presentation = *entry.presentation;
    later_erasers(entry, [&](const PLayer& eraser) {
        // This changes the state and does not put it back: QXSymbolUpdateLayerClip restores the
        // saved value, and QXSymbolUpdateLayerDraw works in a state it destroys. The group count
        // is kept at 1 or more.
        state.set_animation_layer({eraser.glyph_layer->motion_group, std::max(entry.symbol->glyph().group_count, 1u)});
        // The inverse clip keeps what lies outside the eraser, and its erasing opacity goes along,
        // so a half-transparent eraser cuts only partly.
        eraser.glyph_layer->clip(state, clip_inverse, eraser.draw_params(*entry.symbol, eraser.erasing_opacity()),
                                 eraser.transform(&presentation), presentation.tools());
    });
}

} // namespace

QXColor QXSymbolUpdateLayerColor(QXSymbolUpdateLayer handle) {
    const Entry entry = entry_of(handle);
    const PLayer* layer = entry.layer();
    // The null colour tells the caller that the layer has no colour of its own and must be
    // resolved from its style.
    return layer && layer->has_draw_color() ? layer->draw_color : QXColorNull;
}

QXColor QXSymbolUpdateLayerModelColor(QXSymbolUpdateLayer handle) { return QXSymbolUpdateLayerColor(handle); }

QXSymbolStyle QXSymbolUpdateLayerStyle(QXSymbolUpdateLayer handle) {
    const PLayer* layer = entry_of(handle).layer();
    if (!layer) return kQXSymbolStyleNone;
    // A layer with its own draw colour reports the model colour style whatever its glyph says, in
    // step with QXSymbolUpdateLayerColor, which then returns that colour.
    return layer->has_draw_color() ? kQXSymbolStyleModelColor : layer->glyph_layer->style();
}

const char* QXSymbolUpdateLayerColorName(QXSymbolUpdateLayer handle) {
    const PLayer* layer = entry_of(handle).layer();
    if (!layer || layer->glyph_layer->style() != kQXSymbolStyleNamedColor) return nullptr;
    // The text belongs to the glyph layer and is not copied, so the caller must not free it.
    return layer->glyph_layer->color_name.c_str();
}

QXColor QXSymbolUpdateLayerDefaultColor(QXSymbolUpdateLayer handle) {
    const PLayer* layer = entry_of(handle).layer();
    if (!layer || layer->glyph_layer->style() != kQXSymbolStyleNamedColor) return QXColorNull;
    return layer->glyph_layer->color;
}

QXSymbolModelFillRef QXSymbolUpdateLayerModelFill(QXSymbolUpdateLayer handle) {
    const PLayer* layer = entry_of(handle).layer();
    if (!layer || !layer->fill) return nullptr;
    // The reference is the address of the layer's own callback, cast to an opaque type; it is
    // borrowed, and QXSymbolModelFillApply casts it back.
    return reinterpret_cast<QXSymbolModelFillRef>(layer->fill.get());
}

void QXSymbolModelFillApply(QXSymbolModelFillRef provider, QXFillRef fill, GXRect rect) {
    if (!provider || !fill) return;
    const auto& callback = *reinterpret_cast<const QX::Symbol::FillCallback*>(provider);
    if (callback) callback(*static_cast<QXFillObject*>(fill), rect);
}

uint32_t QXSymbolUpdateLayerGetFillType(QXSymbolUpdateLayer handle) {
    const Entry entry = entry_of(handle);
    const PLayer* layer = entry.layer();
    // Result 1 also covers a handle that names nothing. A custom style gives 0, and 2 needs both
    // the first rendering option bit and a layer without flag_gradient_type_1.
    if (!layer) return 1;
    if (layer->glyph_layer->style() == kQXSymbolStyleCustom) return 0;
    const bool gradients = entry.symbol->model->rendering_options() & 1;
    if (gradients && !(layer->glyph_layer->flags & GLayer::flag_gradient_type_1)) return 2;
    return 1;
}

void QXSymbolUpdateLayerGetGradientAxis(QXSymbolUpdateLayer handle, GXPoint* start, GXPoint* end) {
    // The middle of the unit square from y 0 to y 1 stands in when the handle names no layer;
    // otherwise the glyph layer may replace both points.
    GXPoint a(0.5, 0), b(0.5, 1);
    if (const PLayer* layer = entry_of(handle).layer()) layer->glyph_layer->gradient_axis(a, b);
    if (start) *start = a;
    if (end) *end = b;
}

GXRect QXSymbolUpdateLayerFillRect(QXSymbolUpdateLayer handle) {
    const Entry entry = entry_of(handle);
    const PLayer* layer = entry.layer();
    return layer ? layer->fill_rect(*entry.symbol) : GXRect::null();
}

GXAffineTransform QXSymbolUpdateLayerFillTransform(QXSymbolUpdateLayer handle) {
    const Entry entry = entry_of(handle);
    const PLayer* layer = entry.layer();
    return layer ? layer->transform(entry.presentation) : GXAffineTransform::identity();
}

float QXSymbolUpdateLayerDrawingOpacity(QXSymbolUpdateLayer handle) {
    const Entry entry = entry_of(handle);
    if (entry.count == 0) return 0;
    // A single layer reports its own opacity, which the caller passes on when drawing. A run
    // reports 1 if any of its layers shows, because QXSymbolUpdateLayerDraw multiplies in each
    // layer's opacity: layers at 0.3 and 0 give 1, not 0.3.
    if (entry.count == 1) return entry.layer()->drawing_opacity();
    for (uint32_t i = 0; i < entry.count; ++i) {
        if (entry.symbol->layers[entry.first + i].drawing_opacity() > 0) return 1;
    }
    return 0;
}

float QXSymbolUpdateLayerErasingOpacity(QXSymbolUpdateLayer handle) {
    const Entry entry = entry_of(handle);
    if (entry.count == 0) return 0;
    // Split as for drawing opacity, and matched by QXSymbolUpdateLayerClip: a run's layers get
    // their own erasing opacity there, while a single layer relies on the opacity passed in.
    if (entry.count == 1) return entry.layer()->erasing_opacity();
    for (uint32_t i = 0; i < entry.count; ++i) {
        if (entry.symbol->layers[entry.first + i].erasing_opacity() > 0) return 1;
    }
    return 0;
}

QXPath QXSymbolUpdateLayerPath(QXSymbolUpdateLayer handle, GXAffineTransform* transform, uint32_t flags) {
    const Entry entry = entry_of(handle);
    // The two results differ in meaning: a null path says no single outline can express the entry
    // and it must be drawn another way, while an empty path says there is nothing to draw.
    if (entry.count != 1) return QXPathNull;
    const PLayer& layer = *entry.layer();
    const GLayer& glyph_layer = *layer.glyph_layer;
    switch (glyph_layer.content_kind()) {
    case GLayer::content_none: return QXPathEmpty;
    case GLayer::content_shape: break;
    default: return QXPathNull; // sublayers and recorded drawings have no single outline here
    }
    if (layer.background_alpha > 0) return QXPathNull;
    if (flags & 1) {
        // Erasers after the layer cut it: a half-transparent one cannot be expressed as a path,
        // opaque ones are subtracted when the caller takes boolean paths (flags bit 1).
        bool partial = false, opaque = false;
        // The erasers are looked over before anything is built, so a partial one anywhere in the
        // order refuses the path at no cost.
        later_erasers(entry, [&](const PLayer& eraser) {
            const float erasing = eraser.erasing_opacity();
            if (erasing == 1) {
                opaque = true;
            } else {
                partial = true;
            }
        });
        if (partial) return QXPathNull;
        if (opaque) {
            if (!(flags & 2)) return QXPathNull;
            auto* object = new QX::Path::Object();
            QX::Path::Storage& storage = object->storage();
            const QXPathBooleanTransform subtract{kQXPathBooleanSubtract, 0};
            // Opens a subtraction whose operands follow, separated by end-path elements and closed
            // by a pop. The layer must come first, as the erasers after it are taken away from it.
            storage.append_element(kQXPathElementPushBool, nullptr, &subtract);
            bool complete = entry.symbol->append_layer_path(layer, storage, *entry.presentation);
            later_erasers(entry, [&](const PLayer& eraser) {
                storage.append_element(kQXPathElementEndPath, nullptr, nullptr);
                // Once an operand fails, the test on complete stops later erasers from being
                // appended; the path is thrown away below.
                complete = complete && entry.symbol->append_layer_path(eraser, storage, *entry.presentation);
            });
            storage.append_element(kQXPathElementPop, nullptr, nullptr);
            const QXPath path = QX::Path::make_path(object);
            // An unfinished path would lack a cut and show too much, so it is released here,
            // before the presentation has taken it.
            if (!complete) {
                QX::Path::call_release(path);
                return QXPathNull;
            }
            // The presentation takes the path over, so the caller gets it on loan and does not
            // release it.
            handle.update->presentation.take_path(path);
            // append_layer_path is given the presentation and writes the outlines already placed,
            // so no transform is left for the caller to apply.
            if (transform) *transform = GXAffineTransform::identity();
            return path;
        }
    }
    const GXAffineTransform m = glyph_layer.content_transform(layer.transform(entry.presentation));
    // The outline is in the glyph's own coordinates and needs this transform. A caller with
    // nowhere to receive it gets a path only when the transform is the identity, as the shape
    // would otherwise land in the wrong place.
    if (transform) {
        *transform = m;
    } else if (!m.isIdentity()) {
        return QXPathNull;
    }
    QXPath path = glyph_layer.copy_path(layer.draw_params(*entry.symbol, 1));
    // A path without callbacks holds no object, so there is nothing for the presentation to take.
    if (path.callbacks) handle.update->presentation.take_path(path);
    return path;
}

void QXSymbolUpdateLayerClip(QXSymbolUpdateLayer handle, QXDrawingStateRef state_ref, float opacity, QXClipMode mode,
                             uint32_t flags) {
    const Entry entry = entry_of(handle);
    if (entry.count == 0) return;
    QX::DisplayList::State& state = QX::drawing_state(state_ref);
    // Both the erasers and the layers overwrite the animation layer of the caller's state, so it
    // is kept for the last line; the clips are meant to stay.
    const QX::AnimationLayer saved = state.animation_layer();
    const Presentation& presentation = *entry.presentation;
    const uint32_t groups = std::max(entry.symbol->glyph().group_count, 1u);
    if (flags & 1) clip_by_erasers(entry, state);
    if (entry.count == 1) {
        const PLayer& layer = *entry.layer();
        state.set_animation_layer({layer.glyph_layer->motion_group, groups});
        layer.glyph_layer->clip(state, mode, layer.draw_params(*entry.symbol, opacity), layer.transform(&presentation),
                                presentation.tools());
    } else {
        // The layers of a run are gathered in one mask, which clips to everything they cover
        // together. Clipping by each in turn would leave only the part they share.
        QX::DisplayList::State& mask = QX::DisplayList::begin_layer(state, 0);
        for (uint32_t i = 0; i < entry.count; ++i) {
            const PLayer& layer = entry.symbol->layers[entry.first + i];
            mask.set_animation_layer({layer.glyph_layer->motion_group, groups});
            // Only coverage matters in the mask, so the layers are drawn white, each at its
            // erasing opacity times the given one: 0.5 and 0.8 give 0.4.
            layer.glyph_layer->draw(mask, QXColorWhite, blend_normal,
                                    layer.draw_params(*entry.symbol, layer.erasing_opacity() * opacity),
                                    layer.transform(&presentation), presentation.tools());
        }
        QX::DisplayList::clip_layer(state, mask, 1, mode);
    }
    state.set_animation_layer(saved);
}

void QXSymbolUpdateLayerDraw(QXSymbolUpdateLayer handle, QXDrawingStateRef state_ref, QXColor color, float opacity,
                             QXBlendMode mode, uint32_t flags) {
    const Entry entry = entry_of(handle);
    if (entry.count == 0) return;
    // Works in a nested state, so the eraser clips and animation layers set below do not reach
    // what the caller draws next.
    QX::DisplayList::State& nested = QX::DisplayList::init_state(QX::drawing_state(state_ref));
    const Presentation& presentation = *entry.presentation;
    const uint32_t groups = std::max(entry.symbol->glyph().group_count, 1u);
    if (flags & 1) clip_by_erasers(entry, nested);
    for (uint32_t i = 0; i < entry.count; ++i) {
        const PLayer& layer = entry.symbol->layers[entry.first + i];
        // A single layer takes the opacity as given, since the caller already had its drawing
        // opacity from QXSymbolUpdateLayerDrawingOpacity. In a run, a layer at 0.5 drawn at 0.8
        // gets 0.4.
        const float alpha = entry.count == 1 ? opacity : layer.drawing_opacity() * opacity;
        nested.set_animation_layer({layer.glyph_layer->motion_group, groups});
        layer.glyph_layer->draw(nested, color, mode, layer.draw_params(*entry.symbol, alpha),
                                layer.transform(&presentation), presentation.tools());
    }
    // Pairs with init_state above; the early return for an empty entry comes before it, so no
    // nested state is left behind.
    QX::DisplayList::destroy_state(nested);
}
