/*
 * Passes each operation on to the one fill the variant holds, or does nothing where that kind has
 * no part in it. An empty variant is a valid state throughout. decode() replaces the held fill and
 * lets the new one read its own message, while encode() wraps the fill under its archive field
 * number. That number is not the variant index: an image is index 4 but field 3, a mesh gradient
 * index 3 but field 5.
 */
#include "displaylist/fills/FillData.h"

#include "archive/Archive.h"
#include "xml/XMLDocument.h"

namespace QX {

bool FillData::is_clear() const {
    if (const auto* c = std::get_if<Fill::Color>(&data)) return float(c->a) == 0;
    return type() == none;
}

// These are the same four kinds that concat() changes; a new kind with coordinates belongs in
// both.
bool FillData::has_geometry() const {
    return type() == gradient || type() == mesh_gradient || type() == image || type() == custom;
}

// The variant holds one alternative, so at most one branch runs; a colour or an empty fill is left
// as it is. The gradients also take the heap, which must be the one that holds their side data.
void FillData::concat(const AffineTransform& m, Heap& heap) {
    if (auto* g = std::get_if<Fill::Gradient>(&data)) g->concat(m, heap);
    if (auto* mesh = std::get_if<Fill::MeshGradient>(&data)) mesh->concat(m, heap);
    if (auto* i = std::get_if<Fill::Image>(&data)) i->data.concat(m);
    if (auto* c = std::get_if<Fill::Custom>(&data)) c->transform = c->transform * m;
}

// A custom fill has no headroom here, so the call leaves it and an empty fill unchanged.
void FillData::set_headroom(float headroom) {
    const half h(headroom);
    if (auto* c = std::get_if<Fill::Color>(&data)) c->headroom = h;
    if (auto* g = std::get_if<Fill::Gradient>(&data)) g->content_headroom = h;
    if (auto* mesh = std::get_if<Fill::MeshGradient>(&data)) mesh->background.headroom = h;
    if (auto* i = std::get_if<Fill::Image>(&data)) i->data.tint.headroom = h;
}

// A message with no known field leaves the current fill in place; with several, the last one wins.
void FillData::decode(Decoder& decoder) {
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case color_field:
            // Starts from opaque black with no colour space; whatever Color::decode() does not set
            // stays that way.
            data = Fill::Color{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
            decoder.message_field(field, [&] { std::get<Fill::Color>(data).decode(decoder); });
            break;
        case gradient_field:
            // A fresh value keeps the old fill's fields from showing through, and makes the
            // std::get in the lambda certain to find its alternative.
            data = Fill::Gradient();
            decoder.message_field(field, [&] { std::get<Fill::Gradient>(data).decode(decoder); });
            break;
        case image_field:
            data = Fill::Image();
            decoder.message_field(field, [&] { std::get<Fill::Image>(data).decode(decoder); });
            break;
        case custom_field:
            data = Fill::Custom();
            decoder.message_field(field, [&] { std::get<Fill::Custom>(data).decode(decoder); });
            break;
        case mesh_gradient_field:
            data = Fill::MeshGradient();
            decoder.message_field(field, [&] { std::get<Fill::MeshGradient>(data).decode(decoder); });
            break;
        default: decoder.skip_field(field); break;
        }
    }
}

void FillData::prepare_encode(Encoder& encoder) const {
    if (const auto* i = std::get_if<Fill::Image>(&data)) i->texture.prepare_encode(encoder);
    if (const auto* c = std::get_if<Fill::Custom>(&data)) c->prepare_encode(encoder);
}

void FillData::encode(Encoder& encoder) const {
    std::visit(
        [&](const auto& fill) {
            using F = std::decay_t<decltype(fill)>;
            // The branch is picked by type, so the archive does not depend on the variant's order.
            // A new alternative without a branch would compile and write nothing.
            if constexpr (std::is_same_v<F, Fill::Color>) {
                encoder.message_field(color_field, [&] { fill.encode(encoder); });
            } else if constexpr (std::is_same_v<F, Fill::Gradient>) {
                encoder.message_field(gradient_field, [&] { fill.encode(encoder); });
            } else if constexpr (std::is_same_v<F, Fill::Image>) {
                encoder.message_field(image_field, [&] { fill.encode(encoder); });
            } else if constexpr (std::is_same_v<F, Fill::MeshGradient>) {
                encoder.message_field(mesh_gradient_field, [&] { fill.encode(encoder); });
            } else if constexpr (std::is_same_v<F, Fill::Custom>) {
                encoder.message_field(custom_field, [&] { fill.encode(encoder); });
            }
        },
        data);
}

void FillData::attributes(XML::Element& element) const {
    std::visit(
        [&](const auto& fill) {
            // std::monostate has no attributes(), so the call must be compiled out for it.
            if constexpr (!std::is_same_v<std::decay_t<decltype(fill)>, std::monostate>) fill.attributes(element);
        },
        data);
}

} // namespace QX
