#pragma once

// Internal: one owner for every C handle of the font libraries.

#include <GXGraphics/GXFont.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <GXGraphicsInternal/HarfBuzz.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace gxfont {

struct FTLibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FTFaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct FcPatternDestroyer {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FcConfigDestroyer {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

using FTLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FTLibraryDone>;
using FTFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FTFaceDone>;
using gxinternal::HBBlobPtr;
using gxinternal::HBBufferPtr;
using gxinternal::HBFacePtr;
using gxinternal::HBFontPtr;
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDestroyer>;
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigDestroyer>;

// The FreeType library; faces keep it alive, and its lock serialises the calls
// FreeType does not allow to overlap (opening and closing faces).
struct Library {
    FTLibraryPtr handle;
    std::mutex lock;
};

// Where fontconfig found a face.
struct FaceLocation {
    std::string file;
    int index = 0;
    std::string family;
    bool matchesRequest = false;
};

// Finds the installed face for a family, a CSS weight and a slant; the default
// sans-serif face when the family is empty. Throws when no font is installed.
FaceLocation locateFace(std::string_view family, GXFloat cssWeight, bool italic);

} // namespace gxfont

// An opened font file: the FreeType face for outlines and the HarfBuzz font for
// shaping, both working in font units so that one face serves every size.
struct GXFont::Face {
    std::shared_ptr<gxfont::Library> library;
    gxfont::FTFacePtr ftFace;
    gxfont::HBFacePtr hbFace;
    gxfont::HBFontPtr hbFont;
    std::string file;
    int index = 0;
    // The axis values (16.16) a made instance was opened with; empty for the face as the
    // file (or its named instance) gives it.
    std::vector<FT_Fixed> coordinates;
    std::string family;
    unsigned unitsPerEm = 1000;
    // In font units, from the OS/2 table or, where it lacks them, measured on "H" and "x".
    GXFloat capHeight = 0;
    GXFloat xHeight = 0;

    // FreeType faces are not safe to use from two threads at once.
    std::mutex lock;
    std::unordered_map<GXGlyph, GXPath> outlines; // in font units, y up

    // Objects callers keep with the face (GXFont::attachment).
    std::mutex attachmentsLock;
    std::map<std::string, std::shared_ptr<void>, std::less<>> attachments;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    // FreeType closes faces through the library, which must not be busy elsewhere.
    ~Face() {
        if (library) {
            std::lock_guard guard(library->lock);
            ftFace.reset();
        }
    }

    // The shared face for a file (at the axis values, when given), opened once per
    // process while in use. A sibling (an open face of the same file) lends its tables.
    static std::shared_ptr<Face> open(const gxfont::FaceLocation& location,
                                      const std::vector<FT_Fixed>& coordinates = {}, const Face* sibling = nullptr);

    GXPath outline(GXGlyph glyph);
};
