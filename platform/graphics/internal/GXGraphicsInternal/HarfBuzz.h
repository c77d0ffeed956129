#pragma once

// The text shaper and its subsetter, loaded with the first font that is opened, measured
// or archived rather than linked: they bring four more libraries (graphite and glib among
// them) that an export of artwork without text never uses, and loading them cost a small
// one-shot export about a twentieth of its time. GXGraphics and Vantrel each keep their
// own tables.

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <DKFoundation/LoadedLibrary.h>

#include <memory>
#include <optional>

namespace gxinternal {

// The functions each table holds, named as the library names them without "hb_".
#define GX_HARFBUZZ_FUNCTIONS(F)       \
    F(blob_create)                     \
    F(blob_create_from_file)           \
    F(blob_create_from_file_or_fail)   \
    F(blob_destroy)                    \
    F(blob_get_data)                   \
    F(buffer_add_utf8)                 \
    F(buffer_create)                   \
    F(buffer_destroy)                  \
    F(buffer_get_glyph_infos)          \
    F(buffer_get_glyph_positions)      \
    F(buffer_guess_segment_properties) \
    F(face_create)                     \
    F(face_destroy)                    \
    F(face_get_glyph_count)            \
    F(face_get_upem)                   \
    F(face_reference)                  \
    F(face_reference_blob)             \
    F(font_create)                     \
    F(font_destroy)                    \
    F(font_get_glyph_h_advance)        \
    F(font_make_immutable)             \
    F(font_set_scale)                  \
    F(font_set_var_coords_design)      \
    F(ot_name_get_utf8)                \
    F(set_add)                         \
    F(shape)
#define GX_HARFBUZZ_SUBSET_FUNCTIONS(F) \
    F(subset_input_create_or_fail)      \
    F(subset_input_destroy)             \
    F(subset_input_glyph_set)           \
    F(subset_input_set_flags)           \
    F(subset_or_fail)

#define GX_HARFBUZZ_MEMBER(name) decltype(&::hb_##name) name = nullptr;
struct HarfBuzz {
    GX_HARFBUZZ_FUNCTIONS(GX_HARFBUZZ_MEMBER)
};
struct HarfBuzzSubset {
    GX_HARFBUZZ_SUBSET_FUNCTIONS(GX_HARFBUZZ_MEMBER)
};
#undef GX_HARFBUZZ_MEMBER

// A table of the library's functions; none when it cannot be loaded or lacks one.
#define GX_HARFBUZZ_LOAD(Table, library, FUNCTIONS) \
    []() -> std::optional<Table> {                  \
        void* handle = dk::loadLibrary(library);    \
        if (!handle) return std::nullopt;           \
        Table api;                                  \
        bool complete = true;                       \
        FUNCTIONS(GX_HARFBUZZ_BIND)                 \
        if (!complete) return std::nullopt;         \
        return api;                                 \
    }()
#define GX_HARFBUZZ_BIND(name) complete = dk::bindFunction(handle, "hb_" #name, api.name) && complete;

// None when the shaper cannot be loaded: fonts then do not open.
inline const HarfBuzz* harfBuzz() {
    static const std::optional<HarfBuzz> functions =
        GX_HARFBUZZ_LOAD(HarfBuzz, "libharfbuzz.so.0", GX_HARFBUZZ_FUNCTIONS);
    return functions ? &*functions : nullptr;
}

// None when the subsetter (or the shaper it works with) cannot be loaded: no font is then
// subset.
inline const HarfBuzzSubset* harfBuzzSubset() {
    if (!harfBuzz()) return nullptr;
    static const std::optional<HarfBuzzSubset> functions =
        GX_HARFBUZZ_LOAD(HarfBuzzSubset, "libharfbuzz-subset.so.0", GX_HARFBUZZ_SUBSET_FUNCTIONS);
    return functions ? &*functions : nullptr;
}

#undef GX_HARFBUZZ_BIND
#undef GX_HARFBUZZ_LOAD
#undef GX_HARFBUZZ_FUNCTIONS
#undef GX_HARFBUZZ_SUBSET_FUNCTIONS

// Owners of the shaper's objects, which exist only once the shaper is loaded, and of subset
// inputs, which exist only once the subsetter is.
struct HBBlobDestroy {
    void operator()(hb_blob_t* blob) const { harfBuzz()->blob_destroy(blob); }
};
struct HBFaceDestroy {
    void operator()(hb_face_t* face) const { harfBuzz()->face_destroy(face); }
};
struct HBFontDestroy {
    void operator()(hb_font_t* font) const { harfBuzz()->font_destroy(font); }
};
struct HBBufferDestroy {
    void operator()(hb_buffer_t* buffer) const { harfBuzz()->buffer_destroy(buffer); }
};
struct HBSubsetInputDestroy {
    void operator()(hb_subset_input_t* input) const { harfBuzzSubset()->subset_input_destroy(input); }
};
using HBBlobPtr = std::unique_ptr<hb_blob_t, HBBlobDestroy>;
using HBFacePtr = std::unique_ptr<hb_face_t, HBFaceDestroy>;
using HBFontPtr = std::unique_ptr<hb_font_t, HBFontDestroy>;
using HBBufferPtr = std::unique_ptr<hb_buffer_t, HBBufferDestroy>;
using HBSubsetInputPtr = std::unique_ptr<hb_subset_input_t, HBSubsetInputDestroy>;

} // namespace gxinternal
