/*
 * Opens font files as shared faces and turns their glyphs into paths. Face::open looks in a
 * process-wide cache keyed by file, index and axis values; on a miss it builds a FreeType face for
 * outlines and a HarfBuzz font for shaping, both in font units. The cache and the library slot
 * hold weak pointers, so a face lives through its users and the library through its faces. Locks
 * are taken inwards from the cache lock to the library's or the face's own, so code holding either
 * of those must not call open.
 */
#include "FontHandles.h"

#include <DKFoundation/DKError.h>

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include FT_MULTIPLE_MASTERS_H

#include <map>
#include <tuple>
#include <utility>

namespace {

// The weak pointer never keeps the library open by itself. Once the last face has let go, lock()
// yields null and the next call initialises a new library.
std::shared_ptr<gxfont::Library> sharedLibrary() {
    static std::mutex lock;
    static std::weak_ptr<gxfont::Library> current;
    std::lock_guard guard(lock);
    if (auto library = current.lock()) return library;
    FT_Library handle = nullptr;
    if (FT_Init_FreeType(&handle) != 0) DK_FATAL("FreeType could not be initialised");
    auto library = std::make_shared<gxfont::Library>();
    library->handle.reset(handle);
    current = library;
    return library;
}

// FreeType's outline walk, collected into a path in font units.
struct OutlineBuilder {
    GXMutablePath path;
    // Set by the first moveTo, so that nothing is closed before it and a glyph without contours,
    // such as a space, leaves the path empty.
    bool started = false;

    // The glyph is loaded unscaled, so these are whole font units and need no division by 64.
    static GXPoint point(const FT_Vector* v) { return {GXFloat(v->x), GXFloat(v->y)}; }

    static int moveTo(const FT_Vector* to, void* user) {
        auto* self = static_cast<OutlineBuilder*>(user);
        // Contours are closed; FreeType has already drawn back to each start.
        if (self->started) self->path.closeSubpath();
        self->path.moveTo(point(to));
        self->started = true;
        // Zero tells FreeType to go on; any other value would end the walk with an error.
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        static_cast<OutlineBuilder*>(user)->path.lineTo(point(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        static_cast<OutlineBuilder*>(user)->path.quadTo(point(control), point(to));
        return 0;
    }
    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
        static_cast<OutlineBuilder*>(user)->path.curveTo(point(control1), point(control2), point(to));
        return 0;
    }
};

} // namespace

std::shared_ptr<GXFont::Face> GXFont::Face::open(const gxfont::FaceLocation& location,
                                                 const std::vector<FT_Fixed>& coordinates, const Face* sibling) {
    // Held for the whole opening, so two threads asking for the same face cannot both open it.
    static std::mutex cacheLock;
    static std::map<std::tuple<std::string, int, std::vector<FT_Fixed>>, std::weak_ptr<Face>> cache;
    std::lock_guard cacheGuard(cacheLock);
    const auto key = std::make_tuple(location.file, location.index, coordinates);
    // A miss leaves an empty entry behind. It counts as expired, so after a failed opening the
    // next request tries again.
    if (auto face = cache[key].lock()) return face;

    auto face = std::make_shared<Face>();
    face->library = sharedLibrary();
    face->file = location.file;
    face->index = location.index;
    face->family = location.family;
    face->coordinates = coordinates;
    {
        // The guard is inside the face's scope: if the throw below runs, the lock is released
        // before ~Face takes it again.
        std::lock_guard guard(face->library->lock);
        FT_Face handle = nullptr;
        if (FT_New_Face(face->library->handle.get(), location.file.c_str(), location.index, &handle) != 0)
            throw DKError::make("The font file “" + location.file + "” could not be read.");
        face->ftFace.reset(handle);
    }
    // Not shared yet: no other thread can use the face while its instance is set.
    if (!coordinates.empty() && FT_Set_Var_Design_Coordinates(face->ftFace.get(), FT_UInt(coordinates.size()),
                                                              const_cast<FT_Fixed*>(coordinates.data())) != 0)
        throw DKError::make("The font file “" + location.file + "” has no such variation.");
    // A face that reports no em size keeps the default of 1000, so the divisions by unitsPerEm
    // stay valid.
    if (face->ftFace->units_per_EM > 0) face->unitsPerEm = face->ftFace->units_per_EM;

    const gxinternal::HarfBuzz* hb = gxinternal::harfBuzz();
    if (!hb) throw DKError::make("The text shaping library could not be loaded.");
    if (sibling) {
        // Instances of one file share its shaping tables: they differ only in the axis values.
        face->hbFace.reset(hb->face_reference(sibling->hbFace.get()));
    } else {
        // The HarfBuzz face holds its own reference to the blob, so this one may end with the
        // branch.
        gxfont::HBBlobPtr blob(hb->blob_create_from_file(location.file.c_str()));
        face->hbFace.reset(hb->face_create(blob.get(), static_cast<unsigned>(location.index)));
    }
    face->hbFont.reset(hb->font_create(face->hbFace.get()));
    // Shaping in font units: results scale to any size without reshaping.
    hb->font_set_scale(face->hbFont.get(), int(face->unitsPerEm), int(face->unitsPerEm));
    if (!coordinates.empty()) {
        std::vector<float> design(coordinates.size());
        // From 16.16 to plain values: 45875200 / 65536 = 700.
        for (size_t i = 0; i < coordinates.size(); ++i) design[i] = float(coordinates[i]) / 65536.0f;
        hb->font_set_var_coords_design(face->hbFont.get(), design.data(), unsigned(design.size()));
    }
    // shape() uses this font without taking the face's lock, so nothing may change it from here
    // on.
    hb->font_make_immutable(face->hbFont.get());

    // The two heights exist only from version 2 of the table on, and FreeType marks a missing
    // table with version 0xFFFF.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->ftFace.get(), FT_SFNT_OS2));
        os2 && os2->version >= 2 && os2->version != 0xFFFF) {
        face->capHeight = os2->sCapHeight;
        face->xHeight = os2->sxHeight;
    }
    // A font without the character gives glyph 0, so the missing-glyph shape is measured instead.
    // outline() takes the face's lock, which must not be held here.
    auto heightOf = [&](FT_ULong character) -> GXFloat {
        const GXRect box = face->outline(FT_Get_Char_Index(face->ftFace.get(), character)).pathBoundingBox();
        return box.isNull() ? 0 : box.maxY();
    };
    if (face->capHeight <= 0) face->capHeight = heightOf('H');
    if (face->xHeight <= 0) face->xHeight = heightOf('x');

    // Instances come and go as fonts are mixed: forget the faces no longer in use.
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    cache[key] = face;
    return face;
}

// The lock covers the lookup and the load, because FT_Load_Glyph overwrites the one glyph slot of
// the face.
GXPath GXFont::Face::outline(GXGlyph glyph) {
    std::lock_guard guard(lock);
    if (auto it = outlines.find(glyph); it != outlines.end()) return it->second;
    // Stays empty for an index past the last glyph, a failed load or a glyph that is not an
    // outline.
    GXPath path;
    if (glyph < GXGlyph(ftFace->num_glyphs) &&
        FT_Load_Glyph(ftFace.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
        ftFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        OutlineBuilder builder;
        FT_Outline_Funcs funcs{};
        funcs.move_to = &OutlineBuilder::moveTo;
        funcs.line_to = &OutlineBuilder::lineTo;
        funcs.conic_to = &OutlineBuilder::conicTo;
        funcs.cubic_to = &OutlineBuilder::cubicTo;
        if (FT_Outline_Decompose(&ftFace->glyph->outline, &funcs, &builder) == 0) {
            // moveTo closes only the contour before it, so the last one is closed here.
            if (builder.started) builder.path.closeSubpath();
            path = std::move(builder.path).take();
        }
    }
    // Empty results are kept too, so a glyph that failed is not loaded again.
    outlines.emplace(glyph, path);
    return path;
}
