#pragma once

// A mesh gradient fill: colours given at the points of a vertex grid, a grid with Bezier
// handles, Coons or tensor-product patches, a triangle grid or a list of triangles, over a
// background colour. Points and colours live in one shared, counted block, so copying an
// item copies a pointer; a change first makes the block private.

#include "base/Half.h"
#include "base/ProtobufEncoder.h"
#include "base/Refcount.h"
#include "color/ColorMode.h"
#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace QX {

class ColorMatrixFn;
class Decoder;
class GXContext;
class RenderPass;
struct Bounds;
using RenderState = uint64_t;
enum class PrimitiveType : uint8_t;
namespace Shader {
struct MeshGradientGlobals;
}
class Encoder;
class SexpString;
namespace XML {
class Element;
}
namespace DisplayList {
class Predicate;
namespace Interpolator {
struct Op;
}
} // namespace DisplayList

namespace Fill {

struct MeshGradient {
    enum class Type : uint8_t {
        none = 0,
        vertex_grid = 1,
        bezier_grid = 2,
        coons_patches = 3,
        tensor_product_patches = 4,
        triangle_grid = 5,
        triangles = 6,
    };
    static constexpr uint8_t points_per_elt[7] = {0, 1, 5, 12, 16, 1, 3};
    static constexpr uint8_t colors_per_elt[7] = {0, 1, 1, 4, 4, 1, 3};

    // flags: bits 0-3 colour interpolation (1 linear, 2 non-linear, 3 perceptual), bit 4
    // smooth colours across grid cells.
    static constexpr uint8_t color_interpolation_mask = 0x0F;
    enum ColorInterpolationMode : uint8_t {
        target_interpolation = 0,
        linear_interpolation = 1,
        non_linear_interpolation = 2,
        perceptual_interpolation = 3,
    };
    static constexpr uint8_t smooth_colors = 0x10;
    // type_bits: bits 0-3 the type, bit 4 every mesh colour opaque.
    static constexpr uint8_t type_mask = 0x0F;
    static constexpr uint8_t opaque_bit = 0x10;

    // The shared block: payload_size bytes of points (float2) followed by colours.
    class Data final : public Refcount<Data> {
    public:
        static Data* make(uint32_t payload_size);
        uint32_t payload_size() const { return payload_size_; }
        uint8_t* payload() { return reinterpret_cast<uint8_t*>(this + 1); }
        const uint8_t* payload() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    private:
        explicit Data(uint32_t size) : payload_size_(size) {}
        void finalize() override;
        uint32_t payload_size_;
    };

    uint32_t width = 0, height = 0;
    Data* data = nullptr;
    AffineTransform* transform = nullptr; // none for the identity
    uint32_t count = 0;
    Color background{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
    uint8_t flags = 0;
    uint8_t type_bits = opaque_bit;
    ColorDepth depth = 0;
    // Set on copies that live in a display list's arena: the arena's object table holds
    // their data blocks, so they are never released one by one.
    Heap* arena = nullptr;

    MeshGradient() = default;
    // points: count x points_per_elt x 2 floats; colors: count x colors_per_elt x 4 floats.
    MeshGradient(Type type, uint64_t count, uint64_t width, const float* points, const float* colors,
                 const Color& background, uint32_t flags);
    // Shares the source's block, kept alive by the heap; the source background's space
    // when it has one.
    MeshGradient(const MeshGradient& source, std::optional<ColorSpace> space, Heap& heap);
    MeshGradient(const MeshGradient& other);
    MeshGradient& operator=(const MeshGradient& other);
    ~MeshGradient();

    static bool valid_config(Type& type, uint64_t count, uint64_t width, uint32_t (*size)[2] = nullptr);

    Type type() const { return static_cast<Type>(type_bits & type_mask); }
    bool colors_opaque() const { return type_bits & opaque_bit; }
    uint64_t point_count() const { return uint64_t(count) * points_per_elt[static_cast<uint8_t>(type())]; }
    uint64_t color_count() const { return uint64_t(count) * colors_per_elt[static_cast<uint8_t>(type())]; }
    std::span<const float2> points() const;
    std::span<const half4> colors() const;

    bool allocate_data(Type type, uint32_t count, std::span<float2>& points, std::span<half4>& colors);
    void update_colors();
    bool copy_on_write_data(std::span<float2>& points, std::span<half4>& colors);

    void concat(const AffineTransform& m, Heap& heap);
    float append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags);
    Mixable can_mix(const MeshGradient& other) const;
    void mix(const DisplayList::Interpolator::Op& op, const MeshGradient& other, float t, Heap& heap);
    void mix(const MeshGradient& other, float t, Heap& heap);
    bool get_alpha(float& alpha) const;
    ColorInfo color_info() const;
    bool matches(const DisplayList::Predicate& predicate) const;

    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
    void attributes(XML::Element& element) const;
    void print(SexpString& sexp) const;

    // Painting on the GPU (MeshRendering.cpp): the shader variant, then the patches or
    // vertices in buffer regions of the pass's frame.
    struct ColorConversion;
    struct MeshBuffer;
    struct PatchesInfo {
        // The inner points are derived from the edges (Coons patches); the colours form a
        // patch of their own (smooth colours), given as the cubic's coefficients.
        enum Flag : uint32_t { derived_interior = 1, color_patch = 2, color_coefficients = 4 };
        uint64_t count;
        uint32_t size, alignment, flags;
    };
    void set_fill_state(RenderState& state, const RenderPass& pass, float alpha, bool suppress_colors) const;
    // Gives the number of patches or vertices written.
    uint32_t make_buffers(std::vector<MeshBuffer>& buffers, Shader::MeshGradientGlobals& globals, float alpha,
                          RenderPass& pass, const AffineTransform& m, const Bounds& target) const;
    std::optional<PrimitiveType> primitive_type() const;
    PatchesInfo patches_info() const;
    // The 2-D context path: the background, then the triangles or the patches cut into small
    // triangles, painted with their colours interpolated per pixel.
    void fill(GXContext& context) const;

private:
    // Attaches a block this mesh holds one reference to.
    void attach(Data* block);
    void set_opaque(bool opaque) { type_bits = opaque ? (type_bits | opaque_bit) : (type_bits & ~opaque_bit); }
};

} // namespace Fill
} // namespace QX
