#pragma once

// The text shaper, loaded with the first font that is opened, measured or subset rather
// than linked: it brings four more libraries (its graphite and glib among them) that an
// export of artwork without text never uses, and loading them cost a small one-shot
// export about a twentieth of its time. GXGraphics and Vantrel each keep their own table.

#include <hb-ot.h>
#include <hb.h>

#include <dlfcn.h>
#include <optional>

namespace gxinternal {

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
    F(face_reference_blob)             \
    F(font_create)                     \
    F(font_destroy)                    \
    F(font_get_glyph_h_advance)        \
    F(font_make_immutable)             \
    F(font_set_scale)                  \
    F(ot_name_get_utf8)                \
    F(set_add)                         \
    F(shape)

// The shaper's functions, each named as the library names it without its "hb_" prefix.
struct HarfBuzz {
#define GX_HARFBUZZ_MEMBER(name) decltype(&::hb_##name) name = nullptr;
    GX_HARFBUZZ_FUNCTIONS(GX_HARFBUZZ_MEMBER)
#undef GX_HARFBUZZ_MEMBER
};

// None when the library cannot be loaded or lacks a function: fonts then do not open.
inline const HarfBuzz* harfBuzz() {
    static const std::optional<HarfBuzz> functions = []() -> std::optional<HarfBuzz> {
        void* library = ::dlopen("libharfbuzz.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return std::nullopt;
        HarfBuzz api;
        bool complete = true;
#define GX_HARFBUZZ_BIND(name)                                                      \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(library, "hb_" #name)); \
    complete = complete && api.name;
        GX_HARFBUZZ_FUNCTIONS(GX_HARFBUZZ_BIND)
#undef GX_HARFBUZZ_BIND
        if (!complete) return std::nullopt;
        return api;
    }();
    return functions ? &*functions : nullptr;
}

} // namespace gxinternal
