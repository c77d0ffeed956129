/*
 * Keeps the state of a Gaussian blur, plain or varied by a mask item, and carries it through
 * copying, transforms, merging, animation and archiving. The radii, crop and mask share one
 * coordinate space, so a transform has to change them together. The filter owns its mask: each
 * path that replaces or drops it runs the item's destructor, and moves leave the source without
 * one. Blending relies on can_mix having accepted the pair first. Decoding builds the radii only
 * after the last field is read, then refuses values that are not finite.
 */
#include "displaylist/filters/GaussianBlur.h"

#include "base/GaussianKernel.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/interpolation/Interpolator.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <utility>

namespace QX::Filter {

// The filter takes over mask_item, whose destructor it will run. The has_crop flag, not the
// rectangle, tells whether there is a crop, so an empty crop still counts as one.
GaussianBlur::GaussianBlur(float r, DisplayList::Item* mask_item, const Rect* crop_rect, uint32_t blur_flags)
    : radius{r, r}, flags(blur_flags), mask(mask_item) {
    if (crop_rect) {
        crop = *crop_rect;
        flags |= has_crop;
    }
}

GaussianBlur::GaussianBlur(const GaussianBlur& other, DisplayList::Builder& builder)
    : radius(other.radius), crop(other.crop), flags(other.flags) {
    if (other.mask) {
        // The mask is copied through the builder rather than shared, as both filters will destroy
        // their own. Only its coverage sets the blur's strength, so its colour may be simplified
        // away.
        mask = other.mask->copy(builder, 0);
        if (builder.optimized()) builder.simplify_item(mask, DisplayList::Builder::simplify_discard_color);
    }
}

// The source's mask is set to null, so that the item is destroyed once and not by both filters.
GaussianBlur::GaussianBlur(GaussianBlur&& other) noexcept
    : radius(other.radius), crop(other.crop), flags(other.flags), mask(std::exchange(other.mask, nullptr)) {}

GaussianBlur& GaussianBlur::operator=(GaussianBlur&& other) noexcept {
    if (this != &other) {
        // The old mask must go before the pointer is overwritten. The test against self above
        // keeps a self-assignment from destroying the mask it is about to keep.
        if (mask) mask->~Item();
        radius = other.radius;
        crop = other.crop;
        flags = other.flags;
        mask = std::exchange(other.mask, nullptr);
    }
    return *this;
}

GaussianBlur::~GaussianBlur() {
    // Items live in the arena: only their destructor runs.
    if (mask) mask->~Item();
}

// Qualities 0 and 2 share the middle value. layer_scale shrinks a layer until its widest radius
// fits this number.
float GaussianBlur::narrow_radius() const {
    switch (quality()) {
    case 1: return 3.5f;
    case 3: return 7.0f;
    default: return 5.25f;
    }
}

// How far the layer may be drawn smaller before blurring. At default quality a radius of 21 with a
// contents scale of 2 is 42 wide, giving 5.25 / 42 = 0.125. A radius already below the limit gives
// 1, as the layer is never enlarged. A masked blur stays at full size.
float GaussianBlur::layer_scale(float contents_scale) const {
    if (mask) return 1;
    const float widest = std::max(radius.x, radius.y) * contents_scale;
    // Written as a negation so that a NaN also ends here, as well as zero, which would divide by
    // zero below.
    if (!(widest > 0)) return 1;
    return std::min(narrow_radius() / widest, 1.0f);
}

// Each axis takes its own scale, so a round blur can become uneven. The crop and the mask follow
// the same matrix to stay lined up with the content.
void GaussianBlur::apply_transform(DisplayList::CachedTransform& transform) {
    const AffineTransform::Scale2 s = transform.matrix().scale2();
    radius = {radius.x * s.x, radius.y * s.y};
    if (flags & has_crop) crop = crop * transform.matrix();
    if (mask) mask->apply_transform(transform, false);
}

bool GaussianBlur::append(uint32_t other_id, const void* data) {
    // The id must be checked before the cast, since data is only known to be a blur when it
    // matches.
    if (other_id != id) return false;
    const auto& other = *static_cast<const GaussianBlur*>(data);
    // A variable blur's strength follows its own mask: two of them do not add up.
    if (other.flags != flags || mask || other.mask) return false;
    // Two Gaussian blurs in a row equal one whose squared radii add up: 3 followed by 4 becomes 5,
    // not 7.
    radius = {std::sqrt(radius.x * radius.x + other.radius.x * other.radius.x),
              std::sqrt(radius.y * radius.y + other.radius.y * other.radius.y)};
    return true;
}

void GaussianBlur::grow(Rect& rect) const {
    if (rect.is_empty() || rect.is_infinite()) return;
    // As far as the blur reaches.
    constexpr float reach = float(Gaussian::reach_in_sigmas);
    // Rounded up to whole units on each side: a reach of 7.2 moves the origin back by 8 and widens
    // the rectangle by 16. The crop is applied after growing, because it limits the blurred
    // result.
    const float ex = std::ceil(reach * radius.x);
    const float ey = std::ceil(reach * radius.y);
    rect.origin = {rect.origin.x - ex, rect.origin.y - ey};
    rect.size = {rect.size.x + 2 * ex, rect.size.y + 2 * ey};
    if (flags & has_crop) rect.intersect(crop);
}

Mixable GaussianBlur::can_mix(const GaussianBlur* other) const {
    // With no partner the blur fades out, and one with zero radii is already there.
    if (!other) return radius.x == 0 && radius.y == 0 ? Mixable::equal : Mixable::mixable;
    if (other->flags != flags) return Mixable::none;
    const Mixable base = radius == other->radius && crop == other->crop ? Mixable::equal : Mixable::mixable;
    if (!mask && !other->mask) return base;
    // Both must have a mask of the same item type, or neither may have one: mix cannot blend a
    // mask with nothing.
    if (!mask || !other->mask || mask->type_id() != other->mask->type_id()) return Mixable::none;
    // The contents of the masks are not compared, so matching radii and crops are not enough to go
    // beyond mixable.
    return min(base, Mixable::mixable);
}

void GaussianBlur::mix(const DisplayList::Interpolator::State& state, const GaussianBlur* other,
                       DisplayList::CachedTransform& transform) {
    const float t = state.progress;
    if (!other) {
        // Fades towards no blur: a radius of 8 at progress 0.25 becomes 6. Crop and mask stay as
        // they are.
        radius = {radius.x * (1 - t), radius.y * (1 - t)};
        return;
    }
    radius = {radius.x + (other->radius.x - radius.x) * t, radius.y + (other->radius.y - radius.y) * t};
    // Only this filter's flag is tested, which is enough once can_mix has found the flags equal.
    if (flags & has_crop) crop = QX::mix(crop, other->crop, t);
    if (mask && other->mask) {
        DisplayList::CachedTransform identity(transform.builder(), AffineTransform::identity(), nullptr);
        // The old mask is read while mixing, so it is destroyed only after the mixed item has been
        // obtained.
        DisplayList::Item* mixed = mask->mix(state, *other->mask, identity);
        mask->~Item();
        mask = mixed;
    }
}

void GaussianBlur::encode(ProtobufEncoder& encoder, const ItemWriter* write_item) const {
    if (mask && !write_item) {
        // Refused rather than written as a blur that reads back without its mask.
        encoder.set_error();
        return;
    }
    // A radius of zero is left out, matching the zero that decode starts from.
    if (radius.x != 0) encoder.float_field(1, radius.x);
    if (flags & has_crop) encoder.float4_field(2, float4{crop.origin.x, crop.origin.y, crop.size.x, crop.size.y});
    write_flag(encoder, 3, flags & opaque);
    write_flag(encoder, 4, flags & linear);
    write_flag(encoder, 5, flags & non_linear);
    write_flag(encoder, 6, flags & dither);
    if (quality() != 0) {
        encoder.key(8, wire_varint);
        encoder.encode_varint(quality());
    }
    // Radii of 4 and 2 are written as 4 with a ratio of 0.5. Equal radii need no ratio, as decode
    // assumes 1.
    if (radius.y != radius.x && radius.x != 0) {
        // The vertical radius travels as its ratio to the horizontal one; a ratio of 0 is
        // written too, so a purely horizontal blur does not read back as a round one. A
        // blur without a horizontal radius only comes from a transform that flattens its
        // content to a line, and is written as no blur.
        const float ratio = radius.y / radius.x;
        encoder.key(9, wire_fixed32);
        encoder.encode_fixed32(std::bit_cast<uint32_t>(ratio));
    }
    if (mask) (*write_item)(7, *mask);
}

void GaussianBlur::decode(ProtobufDecoder& decoder, Heap&, const ItemReader* read_item) {
    float ratio = 1;
    radius = {0, 0};
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: radius.x = decoder.float_field(field); break;
        case 2: {
            const float4 c = decoder.float4_field(field);
            crop = Rect(c.x, c.y, c.z, c.w);
            flags |= has_crop;
            break;
        }
        case 3: read_flag(decoder, field, flags, opaque); break;
        case 4: read_flag(decoder, field, flags, linear); break;
        case 5: read_flag(decoder, field, flags, non_linear); break;
        case 6: read_flag(decoder, field, flags, dither); break;
        case 7: {
            DisplayList::Item* item = nullptr;
            // Without a reader or with the wrong wire type the item stays null and decoding fails,
            // so a variable blur is not quietly turned into a plain one.
            if (read_item && ProtobufDecoder::wire_type(field) == wire_length_delimited) item = (*read_item)(field);
            if (!item) {
                decoder.fail();
                return;
            }
            // A repeated mask field replaces the earlier item, which has to be destroyed first.
            if (mask) mask->~Item();
            mask = item;
            break;
        }
        // Two bits are kept and stored at bit 4: a quality of 2 sets 0x20, and 5 is cut to 1.
        case 8: flags = (flags & ~quality_mask) | ((uint32_t(decoder.uint_field(field)) & 3) << 4); break;
        case 9: ratio = decoder.float_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
    // Done after the loop because the ratio may arrive before the radius. The product can overflow
    // even when both factors are finite, so the check below looks at it too.
    radius.y = radius.x * ratio;
    // Radii and a crop that no finite layer can hold are refused, not drawn.
    const bool finite_crop = std::isfinite(crop.origin.x) && std::isfinite(crop.origin.y) &&
                             std::isfinite(crop.size.x) && std::isfinite(crop.size.y);
    if (!std::isfinite(radius.x) || !std::isfinite(radius.y) || !finite_crop) decoder.fail();
}

void GaussianBlur::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push(mask ? "variable-blur" : "blur");
    // If both flags are set, linear is the one printed.
    if (flags & linear) {
        sexp.print(false, "linear");
    } else if (flags & non_linear) {
        sexp.print(false, "non-linear");
    }
    if (flags & opaque) sexp.print(false, "opaque");
    if (flags & dither) sexp.print(false, "dither");
    if (flags & has_crop)
        sexp.printf(false, "(bounds %g %g %g %g)", double(crop.origin.x), double(crop.origin.y), double(crop.size.x),
                    double(crop.size.y));
    sexp.printf(false, "(radius %g %g)", double(radius.x), double(radius.y));
    // When layers are left out, the variable-blur heading still shows that there is a mask.
    if (mask && !(print_flags & DisplayList::Item::print_without_layers)) {
        sexp.push("variable-mask");
        mask->print(sexp, print_flags);
        sexp.pop();
    }
    sexp.pop();
}

} // namespace QX::Filter
