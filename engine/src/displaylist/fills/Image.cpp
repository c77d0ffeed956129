/*
 * Lays out, samples, tints, serialises and draws an image fill. Image pairs a texture with an
 * ImageData, whose word packs kind, interpolation mode and flags and steers nearly every method.
 * Drawing starts at Image::fill, which looks up the texture's platform image; ImageData::fill then
 * builds a tinted copy where the tint calls for one, and places it by kind: once, in repeated
 * tiles or as nine slices. Encoding leaves out default values, so decoding relies on starting from
 * a default ImageData; it also hands the texture's field back, to be decoded after the layout.
 * Colour functions and animation change the tint, matrix and insets in place.
 */
#include "displaylist/fills/Image.h"

#include "archive/Archive.h"
#include "base/Heap.h"
#include "base/ObjectTable.h"
#include "base/SexpString.h"
#include "base/Table.h"
#include "color/ColorMatrix.h"
#include "color/EnumConverters.h"
#include "color/PlatformImages.h"
#include "cpu/Context.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "displaylist/interpolation/Interpolator.h"
#include "xml/XMLDocument.h"
#include "xml/XMLValue.h"

#include <algorithm>
#include <cmath>

namespace QX {

namespace Fill {

namespace {

// (normal, minifying, magnifying) sampling filters by interpolation mode.
constexpr uint8_t N = ImageData::nearest_filter, L = ImageData::linear_filter, M = ImageData::mipmap_filter,
                  C = ImageData::cubic_filter, Q = ImageData::quadratic_filter;
// The row is the mode's number, so the rows must stay in the order of the Interpolation constants.
// The mipmap rows pick a filter by scale: the fourth, for instance, uses mipmaps at normal size
// and when minifying, but plain linear when magnifying.
constexpr uint8_t filters[Interpolation::count][3] = {{N, N, N}, {L, L, L}, {L, L, L}, {M, M, L}, {C, C, C},
                                                      {C, C, C}, {C, M, C}, {Q, Q, Q}, {Q, Q, Q}, {Q, M, Q}};

// Zero stands for "not set", so it is not blended as a number: 2 and 4 at t = 0.25 give 2.5, but 0
// and 4 give 4 at every t. Two zeros give zero.
float mix_headroom(half a, half b, float t) {
    if (float(a) != 0 && float(b) != 0) return float(a) + (float(b) - float(a)) * t;
    return float(a) != 0 ? float(a) : float(b);
}

AffineTransform affine_part(const ProjectionMatrix& m) { return m.affine(); }

// An alpha mask painted in a colour (straight, in the context's space): a picture in the
// context's own layout and space, so that it is drawn as it stands.
GXImage tinted_alpha(const GXImage& mask, const Color& color, const GXColorSpace& space) {
    // Clamping comes before the products because converting a float outside 0 to 255 to uint8_t is
    // undefined; with every factor at most 1, the largest sum below is 255.5, which truncates to
    // 255.
    const auto unit = [](float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; }; // NaN too
    const float r = unit(color.r), g = unit(color.g), b = unit(color.b), a = unit(color.a);
    const size_t w = mask.width(), h = mask.height();
    std::vector<uint8_t> pixels(w * h * 4);
    const auto bytes = mask.data();
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // The mask's rows may be padded, so it is indexed by its own bytesPerRow, while the
            // output is packed at w * 4. The result stays in 0 to 255: a mask byte of 128 under a
            // tint alpha of 0.5 gives 64, and a red of 0.5 is then stored as 32.
            const float alpha = bytes[y * mask.bytesPerRow() + x] * a;
            uint8_t* p = &pixels[(y * w + x) * 4];
            // Blue, green, red, alpha in memory: the context's premultiplied 32-bit words.
            p[0] = uint8_t(b * alpha + 0.5f);
            p[1] = uint8_t(g * alpha + 0.5f);
            p[2] = uint8_t(r * alpha + 0.5f);
            p[3] = uint8_t(alpha + 0.5f);
        }
    return GXImage::makeWithBitmap(w, h, 8, w * 4, space, GXBitmapInfo(), std::move(pixels));
}

} // namespace

// White with neither headroom value set. encode leaves such a tint out and fill draws the image
// without a tinted copy. The tint's colour space plays no part in the test.
bool ImageData::plain_tint() const {
    return float(tint.r) == 1 && float(tint.g) == 1 && float(tint.b) == 1 && float(tint.a) == 1 &&
           float(tint.headroom) == 0 && float(tint.headroom_limit) == 0;
}

// The new transform goes on the right, the side on which image_filter and can_get_image also put
// the transform they are given.
void ImageData::concat(const AffineTransform& m) { matrix = matrix * m; }

// To be asked before append_color_fn, which folds the function into one tint: it tests Property(4)
// first and treats anything else as a pure diagonal scale, so the off-diagonal terms of another
// function would be lost without notice.
bool ImageData::can_append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) const {
    if (color_flags & (1u << 8)) return false;
    return fn.test(ColorMatrixFn::Property(4), color_flags) || fn.test(ColorMatrixFn::Property(3), color_flags);
}

// Folds the function into the tint and returns the alpha factor it took out of the matrix, for the
// caller to apply; that is 1 unless ignore_alpha_factor is set. The matrix has to be built first,
// since it depends on the tint's space and headroom, which the first branch resets.
float ImageData::append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) {
    ColorMatrix m;
    fn.color_matrix(m, tint.space, tint.headroom, color_flags);
    const bool premultiplied = color_flags & premultiplied_flag;
    const float alpha_factor = (color_flags & ignore_alpha_factor) ? m.remove_alpha_factor(premultiplied) : 1.0f;
    // Here the function replaces the image's colours by one colour. The old tint passes on only
    // its alpha, through k, and splat_alpha makes the image count as a mask from now on.
    if (fn.test(ColorMatrixFn::Property(4), color_flags)) {
        half4 c = m.alpha_multiply_color(false);
        float cr = c.r, cg = c.g, cb = c.b;
        const float ca = c.a;
        if (premultiplied) {
            cr = ca != 0 ? cr / ca : 0, cg = ca != 0 ? cg / ca : 0, cb = ca != 0 ? cb / ca : 0;
        }
        const float k = float(tint.a) * ca;
        tint = Color{half(cr * k), half(cg * k), half(cb * k), half(k), half(0.0f), half(0.0f), std::nullopt};
        word |= splat_alpha;
    } else {
        // Per-channel scaling: only the diagonal matters. For premultiplied values the alpha scale
        // is already inside the colour scales and is divided out: a red scale of 0.25 with an
        // alpha scale of 0.5 means a straight red factor of 0.5. An alpha scale of zero gives zero
        // factors, not a division by zero.
        float d[4] = {m.element(0, 0), m.element(1, 1), m.element(2, 2), m.element(3, 3)};
        if (premultiplied)
            for (int i = 0; i < 3; ++i) d[i] = d[3] != 0 ? d[i] / d[3] : 0;
        tint.r = half(tint.r * d[0]);
        tint.g = half(tint.g * d[1]);
        tint.b = half(tint.b * d[2]);
        tint.a = half(tint.a * d[3]);
    }
    // Headroom is only ever raised here, and after the branches, because the first one has just
    // set it to zero.
    const float chain_headroom = fn.content_headroom();
    if (chain_headroom > 1) tint.headroom = half(std::max(float(tint.headroom), chain_headroom));
    return alpha_factor;
}

// A differing rect or word rules mixing out, because mix touches neither and would keep this
// side's value throughout. Differences in insets, matrix or tint are ones mix can blend. Colour
// spaces are compared only when both tints carry one.
Mixable ImageData::can_mix(const ImageData& other) const {
    if (!(rect == other.rect) || word != other.word) return Mixable::none;
    if (!std::equal(insets, insets + 4, other.insets) || !(matrix == other.matrix)) return Mixable::still;
    if (tint.space && other.tint.space && !(*tint.space == *other.tint.space)) return Mixable::still;
    const bool equal = tint.rgba() == other.tint.rgba() && float(tint.headroom) == float(other.tint.headroom) &&
                       float(tint.headroom_limit) == float(other.tint.headroom_limit);
    return equal ? Mixable::equal : Mixable::still;
}

void ImageData::mix(const DisplayList::Interpolator::Op&, const ImageData& other, float t) { mix(other, t); }

// Blends in place, t = 0 keeping this side and t = 1 reaching the other. Both headroom values are
// worked out before tint.mix changes the tint and written back after it, so that the zero rule of
// mix_headroom decides them. A new blendable field has to be added here and in can_mix together.
void ImageData::mix(const ImageData& other, float t) {
    for (int i = 0; i < 4; ++i) insets[i] += (other.insets[i] - insets[i]) * t;
    matrix.mix(other.matrix, t);
    const float h0 = mix_headroom(tint.headroom, other.tint.headroom, t);
    const float h1 = mix_headroom(tint.headroom_limit, other.tint.headroom_limit, t);
    tint.mix(other.tint, 1 - t, t, ColorInterpolation::space);
    tint.headroom = half(h0);
    tint.headroom_limit = half(h1);
}

float ImageData::min_scale() const {
    switch (mode()) {
    case Interpolation::linear:
    case Interpolation::cubic:
    case Interpolation::quadratic: return 0.5f;
    case Interpolation::linear_level:
    case Interpolation::linear_mipmap:
    case Interpolation::cubic_level:
    case Interpolation::cubic_mipmap:
    case Interpolation::quadratic_level:
    case Interpolation::quadratic_mipmap: return 0;
    // Takes the mode none, and also any value without a case, since the four mode bits can hold
    // numbers up to 15.
    default: return 1;
    }
}

int ImageData::image_filter(int width, int height, const AffineTransform* m) const {
    InterpolationMode current = mode();
    // The mode bits can hold a number past the end of the table, so this check has to come before
    // every lookup.
    if (current >= Interpolation::count) return nearest_filter;
    if (!m || kind() == projected) return filters[current][0];
    if (!(width > 1 && height > 1)) return filters[current][2];
    const AffineTransform P = affine_part(matrix) * *m;
    const double w = std::fabs(double(width)), h = std::fabs(double(height));
    if (current != Interpolation::none && kind() <= tiled && P.tx == std::floor(P.tx) && P.ty == std::floor(P.ty)) {
        // Drawn straight at its exact size and a whole-pixel offset, each image pixel covers one
        // device pixel and filtering could add only blur, so the lookup switches to the row for
        // none. A 64 by 32 image with P.a = 64 and P.d = -32 qualifies: fabs lets mirrored images
        // through. Only the local mode changes, not the stored one.
        const bool straight = P.b == 0 && P.c == 0 && std::fabs(P.a) == w && std::fabs(P.d) == h;
        const bool turned = P.a == 0 && P.d == 0 && std::fabs(P.b) == h && std::fabs(P.c) == w;
        if (straight || turned) current = Interpolation::none;
    }
    // Squared lengths of the drawn image's two edges, which saves the square roots; the limits
    // below are therefore squares too, of 0.75 and 1.25. A 100-pixel side drawn 70 long gives 4900
    // < 5625 and minifies. One short axis is enough to minify, while magnifying needs both axes at
    // 1.25 or more.
    const float sx2 = float(P.a * P.a + P.b * P.b), sy2 = float(P.c * P.c + P.d * P.d);
    const float fw = float(width), fh = float(height);
    if (sx2 < 0.5625f * fw * fw || sy2 < 0.5625f * fh * fh) return filters[current][1];
    if (sx2 < 1.5625f * fw * fw || sy2 < 1.5625f * fh * fh) return filters[current][0];
    return filters[current][2];
}

bool ImageData::image_filter_uses_mipmaps(int width, int height, const AffineTransform* m) const {
    // A mipmapped mode alone does not settle it: at larger scales its row can yield a filter that
    // reads no mipmaps, so the chosen filter is checked as well.
    return interpolation_mode_uses_mipmaps(mode()) && image_filter(width, height, m) == mipmap_filter;
}

bool ImageData::matches(const DisplayList::Predicate& predicate) const {
    // The fill has a single colour only when it paints its tint through the image's alpha;
    // otherwise it counts as non-colour. apply_transform draws the same line and leaves ordinary
    // images unchanged.
    return has(splat_alpha) ? predicate.matches_color(tint) : predicate.matches_non_color();
}

void ImageData::apply_transform(const DisplayList::Transform& transform) {
    if (has(splat_alpha)) transform.apply_to_color(tint);
}

// True only when drawing would give back the image itself: whole, untinted, unflipped, at the
// origin and exactly width by height. The comparison is exact, so even a fraction of a pixel of
// offset refuses.
bool ImageData::can_get_image(int width, int height, const AffineTransform& m, ColorSpace space) const {
    if (!(rect == Rect(0, 0, 1, 1)) || insets[0] != 0 || insets[1] != 0 || insets[2] != 0 || insets[3] != 0)
        return false;
    if (kind() != plain || has(splat_alpha) || !matrix.is_affine() || !tint.is_white(space)) return false;
    if (float(tint.headroom) != 0 || float(tint.headroom_limit) != 0) return false;
    return affine_part(matrix) * m == AffineTransform{double(width), 0, 0, double(height), 0, 0};
}

// Field numbers are shared with decode and must change in both. Field 1 is left to the texture,
// which writes into the same message.
void ImageData::encode(Encoder& encoder) const {
    if (kind() != plain) {
        encoder.key(2, wire_varint);
        encoder.encode_varint(kind());
    }
    const AffineTransform a = affine_part(matrix);
    if (!a.is_identity()) {
        encoder.key(3, wire_length_delimited);
        encoder.begin_length_delimited();
        a.encode(encoder);
        encoder.end_length_delimited();
    }
    if (!plain_tint()) {
        encoder.key(4, wire_length_delimited);
        encoder.begin_length_delimited();
        tint.encode(encoder);
        encoder.end_length_delimited();
    }
    if (!(rect == Rect(0, 0, 1, 1))) encoder.float4_field(5, {rect.origin.x, rect.origin.y, rect.size.x, rect.size.y});
    // Written as top, left, bottom, right, while memory holds left, right, top, bottom; decode
    // undoes the same shuffle.
    encoder.float4_field(6, {insets[2], insets[0], insets[3], insets[1]});
    // These are the three matrix elements that the affine in field 3 cannot carry. decode writes
    // the two fields to separate elements, so they may arrive in either order.
    if (kind() == projected) encoder.float3_field(7, {matrix.m[2], matrix.m[5], matrix.m[8]});
    const int32_t public_mode = qx_interpolation_mode(mode());
    if (public_mode != default_interpolation_public) {
        encoder.key(8, wire_varint);
        encoder.encode_varint(uint64_t(public_mode));
    }
    // The order here is the wire format: entry i becomes field 9 + i, and decode shifts
    // splat_alpha left by the field number less 9. Field 11 gives 0x1000 << 2 = 0x4000, which is
    // linear_color.
    const uint16_t flags[] = {splat_alpha, dither, linear_color, uncached};
    for (int i = 0; i < 4; ++i) {
        if (!has(flags[i])) continue;
        encoder.key(9 + i, wire_varint);
        encoder.encode_varint(1);
    }
}

// Fields may come in any order, and those not met keep the value the object already has. The image
// field is only saved and skipped here, because the texture is decoded after the layout.
ProtobufDecoder::SavedField ImageData::decode(Decoder& decoder) {
    ProtobufDecoder::SavedField image_field;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            image_field = decoder.save_field(field);
            decoder.skip_field(field);
            break;
        case 2: {
            const uint64_t value = decoder.uint_field(field);
            // A number past the last kind is ignored; stored as it is, a large one would spill
            // into the mode and flag bits.
            if (value <= nine_part_repeated) word = uint16_t((word & ~kind_mask) | value);
            break;
        }
        case 3: {
            // A nested message must be length-delimited. With any other wire type the field is
            // skipped and the decoder marked as failed, before begin_message could read a length
            // that is not there.
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                decoder.fail();
                break;
            }
            AffineTransform a;
            decoder.begin_message();
            a.decode(decoder);
            decoder.end_message();
            matrix.m[0] = float(a.a), matrix.m[1] = float(a.b), matrix.m[3] = float(a.c), matrix.m[4] = float(a.d);
            matrix.m[6] = float(a.tx), matrix.m[7] = float(a.ty);
            break;
        }
        case 4:
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                decoder.fail();
                break;
            }
            decoder.begin_message();
            tint.decode(decoder);
            decoder.end_message();
            break;
        case 5: {
            const float4 r = decoder.float4_field(field);
            rect = Rect(r.x, r.y, r.z, r.w);
            break;
        }
        case 6: {
            const float4 v = decoder.float4_field(field); // top, left, bottom, right
            insets[0] = v.y, insets[1] = v.w, insets[2] = v.x, insets[3] = v.z;
            break;
        }
        case 7: {
            const float3 c = decoder.float3_field(field);
            matrix.m[2] = c.x, matrix.m[5] = c.y, matrix.m[8] = c.z;
            break;
        }
        case 8: set_mode(qx_interpolation_mode(int32_t(decoder.uint_field(field)))); break;
        case 9:
        case 10:
        case 11:
        case 12:
            // A flag sent as false does not clear a bit that is already set.
            if (decoder.bool_field(field)) word |= uint16_t(splat_alpha << (ProtobufDecoder::field_number(field) - 9));
            break;
        default: decoder.skip_field(field); break;
        }
    }
    return image_field;
}

void ImageData::attributes(XML::Element& element) const {
    const AffineTransform a = affine_part(matrix);
    element.set("image-transform", std::make_shared<XML::Value::Transform>(a.a, a.b, a.c, a.d, a.tx, a.ty));
    // The same rect means two things: for a tiled image the part of the source that repeats, for
    // nine-part kinds the area drawn into. Hence the two attribute names below.
    const auto rect_value = [&] { return XML::Value::Vec4(rect.origin.x, rect.origin.y, rect.size.x, rect.size.y); };
    if (kind() == tiled) {
        if (!(rect == Rect(0, 0, 1, 1))) element.set("image-src", rect_value());
        element.set("repeated", true);
    } else if (kind() == nine_part || kind() == nine_part_repeated) {
        element.set("edge-insets", XML::Value::Vec4(insets[2], insets[0], insets[3], insets[1]));
        element.set("image-dest", rect_value());
        if (kind() == nine_part_repeated) element.set("repeated", true);
    }
    if (mode() != Interpolation::linear)
        element.set("interpolation", std::make_shared<XML::Value::InterpolationMode>(qx_interpolation_mode(mode())));
    // Tests the four channels alone, not plain_tint, because headroom gets an attribute of its
    // own: a white tint with headroom writes only that one.
    if (float(tint.r) != 1 || float(tint.g) != 1 || float(tint.b) != 1 || float(tint.a) != 1)
        element.set("tint-color", std::make_shared<XML::Value::Color>(tint));
    if (float(tint.headroom) != 0) element.set_float("headroom", float(tint.headroom));
    const std::pair<uint16_t, const char*> flags[] = {{splat_alpha, "splat-alpha"},
                                                      {dither, "dither"},
                                                      {linear_color, "linear-color"},
                                                      {uncached, "uncached"}};
    for (const auto& [flag, name] : flags)
        if (has(flag)) element.set(name, true);
}

void ImageData::fill(GXContext& context, const GXImage& image) const {
    ::GXContext& platform = context.platform();
    std::optional<GXImage> drawn;
    if (has(splat_alpha)) {
        // The tint painted through the image's alpha, drawn as a picture of its own: a picture
        // takes the coverage's edge once, where a fill through a mask clip would cover a turned
        // edge twice (the clip's and the mask's).
        if (const std::optional<GXImage> mask = gx_image_alpha_mask(image)) {
            Color converted = tint;
            converted.convert(context.color_space(), 0);
            drawn = tinted_alpha(*mask, converted, platform.colorSpace());
        }
        // Without memory for the mask nothing is painted, never the untinted image.
        if (!drawn) return;
    } else if (!plain_tint()) {
        // The tint multiplies each channel; drawn into a bitmap of the image's own size.
        Color converted = tint;
        converted.convert(context.color_space(), 0);
        auto bitmap = ::GXContext::makeBitmap(image.width(), image.height(), image.colorSpace());
        if (bitmap) {
            bitmap->drawImage(GXRect{{0, 0}, {double(image.width()), double(image.height())}}, image);
            GXImage base = bitmap->makeImage();
            // Straight, not premultiplied, values let each channel be scaled on its own without
            // touching the others; the new image is declared with its alpha last and straight to
            // match.
            std::vector<uint8_t> pixels = base.straightRGBA8();
            const float k[4] = {converted.r, converted.g, converted.b, converted.a};
            for (size_t i = 0; i < pixels.size(); ++i) {
                // The bytes run red, green, blue, alpha, so i % 4 picks the factor. A tint above 1
                // saturates: 200 * 1.5 = 300 is stored as 255.
                const float scaled = pixels[i] * k[i % 4];
                pixels[i] = scaled > 0 ? uint8_t(std::min(scaled, 255.0f) + 0.5f) : 0; // NaN too
            }
            drawn = GXImage::makeWithBitmap(image.width(), image.height(), 8, image.width() * 4, image.colorSpace(),
                                            {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                            std::move(pixels));
        }
    }
    const GXImage& source = drawn ? *drawn : image;
    // The quality is changed before saveGState, so restoreGState does not bring the old one back;
    // it has to be kept here and set again at the end.
    const GXInterpolationQuality previous = platform.interpolationQuality();
    platform.setInterpolationQuality(mode() == Interpolation::none     ? GXInterpolationQuality::none
                                     : mode() == Interpolation::linear ? GXInterpolationQuality::medium
                                                                       : GXInterpolationQuality::defaultQuality);
    platform.saveGState();
    const AffineTransform a = affine_part(matrix);
    const auto draw_unit = [&](const GXImage& picture, const GXRect& unit) { platform.drawImage(unit, picture); };
    // Each case leaves by break, never by return, so that the restoring calls after the switch
    // also run when nothing is drawn.
    switch (kind()) {
    case plain:
    case clamped:
    case projected:
        // The image's first row is at the top of the unit square.
        if (!a.is_identity()) platform.concatCTM({a.a, a.b, -a.c, -a.d, a.tx + a.c, a.ty + a.d});
        draw_unit(source, GXRect{{0, 0}, {1, 1}});
        break;
    case tiled: {
        std::optional<GXImage> tile;
        if (!(rect == Rect(0, 0, 1, 1)))
            tile =
                source.cropped(GXRect{{rect.origin.x * double(source.width()), rect.origin.y * double(source.height())},
                                      {rect.size.x * double(source.width()), rect.size.y * double(source.height())}});
        // If the crop fails nothing is painted; falling through would repeat the whole image in
        // place of its part.
        if (!tile && !(rect == Rect(0, 0, 1, 1))) break;
        // Turns the unit square into one tile: (u, v) goes to x = origin.x + u * width and y =
        // origin.y + (1 - v) * height of rect, then through the matrix. With rect (0.5, 0, 0.5,
        // 1), the point (0, 0) lands on (0.5, 1) and (1, 1) on (1, 0).
        platform.concatCTM({a.a * rect.size.x, a.b * rect.size.x, -a.c * rect.size.y, -a.d * rect.size.y,
                            a.tx + a.c * (rect.origin.y + rect.size.y) + a.a * rect.origin.x,
                            a.ty + a.d * (rect.origin.y + rect.size.y) + a.b * rect.origin.x});
        // Only the tiles that can show: the clip's box in tile units, at most 65536 of them.
        const Rect box = context.clip_bounding_box();
        AffineTransform to_tile = context.transform();
        // A transform without an inverse, such as one with a zero scale, flattens the tiles to no
        // area, so there is nothing to draw.
        if (!to_tile.invert()) break;
        const Rect visible = box * to_tile;
        // Rounded outwards so that partly visible tiles are included: a span from -0.3 to 2.2
        // becomes -1 to 3, four tiles.
        const double x0 = std::floor(visible.origin.x), y0 = std::floor(visible.origin.y);
        const double x1 = std::ceil(visible.origin.x + visible.size.x),
                     y1 = std::ceil(visible.origin.y + visible.size.y);
        // Written as a negated comparison so that a NaN or infinite count stops here too, before
        // the loops. Past the limit no tile is drawn at all, not just the first 65536.
        if (!((x1 - x0) * (y1 - y0) <= 65536)) break;
        for (double y = y0; y < y1; ++y)
            for (double x = x0; x < x1; ++x) draw_unit(tile ? *tile : source, GXRect{{x, y}, {1, 1}});
        break;
    }
    case nine_part:
    case nine_part_repeated: {
        // Mirrors y within the rect itself: y becomes flip - y. An origin of 10 and a height of 20
        // give flip = 40, so 10 and 30 change places and the area drawn stays where it was.
        const double flip = rect.size.y + 2 * rect.origin.y;
        platform.concatCTM({a.a, a.b, -a.c, -a.d, a.tx + a.c * flip, a.ty + a.d * flip});
        gx_draw_9_slice_image(platform, source, {insets[0], insets[1], insets[2], insets[3]},
                              GXRect{{rect.origin.x, rect.origin.y}, {rect.size.x, rect.size.y}},
                              kind() == nine_part_repeated, false);
        break;
    }
    default: break;
    }
    platform.restoreGState();
    platform.setInterpolationQuality(previous);
}

// A headroom above 1 asks for a deeper colour format than the texture alone may need. The last
// value is the limit where one is set and lower than the headroom, otherwise the headroom: 4 with
// limit 2 gives 2, while 4 with limit 0 or 8 gives 4.
ColorInfo Image::color_info() const {
    ColorDepth needed = texture.depth;
    if (float(data.tint.headroom) > 1) needed = max_color_depth(needed, 4);
    const float first = data.tint.headroom, second = data.tint.headroom_limit;
    return ColorInfo{needed, data.tint.headroom, half(second != 0 && second < first ? second : first)};
}

// Both parts write into one message without nesting, so the texture must keep clear of the field
// numbers 2 to 12 that the data uses.
void Image::encode(Encoder& encoder) const {
    texture.encode(encoder);
    data.encode(encoder);
}

// The data goes first because its loop walks the whole message and finds the texture's field on
// the way. After an error the saved field is not used, and the texture stays as it was.
void Image::decode(Decoder& decoder) {
    const ProtobufDecoder::SavedField saved = data.decode(decoder);
    if (decoder.error()) return;
    texture.decode(decoder, saved);
}

void Image::attributes(XML::Element& element) const {
    texture.attributes(element);
    data.attributes(element);
}

void Image::print(SexpString& sexp) const { XML::print_attributes(sexp, *this); }

void Image::fill(GXContext& context) const {
    // Draws nothing when the texture has no platform image to offer.
    if (const ImageObject* image = platform_object(texture.kind_word, texture.object)) data.fill(context, image->image);
}

} // namespace Fill
} // namespace QX
