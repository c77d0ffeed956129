#pragma once

// The display-list archive's writer and reader beyond plain fields: objects reachable
// from many places (images, fonts, clip-node chains, style chains, detached layers) are
// written once as shared entries and referred to by index; image and font bytes come
// from the client's delegate; everything read is allocated in the arena of the contents
// being rebuilt.

#include "base/Fonts.h"
#include "base/Heap.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/Refcount.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QX {

namespace DisplayList {
class Contents;
}
namespace CustomShader {
class Library;
}

using Bytes = std::vector<uint8_t>;

class Encoder : public ProtobufEncoder {
public:
    enum SharedType : uint8_t {
        shared_none = 0, // no entry was read
        shared_image = 2,
        shared_font = 3,
        shared_clip_nodes = 4,
        shared_styles = 5,
        shared_library = 6,
        shared_layer = 7,
    };

    // What the client turns into bytes; none fails the archive.
    class Delegate {
    public:
        virtual std::optional<Bytes> encode_metadata() { return std::nullopt; }
        virtual bool should_encode_subset_font(const GXFont&) { return false; }
        virtual std::optional<Bytes> encode_font(const GXFont& font) = 0;
        // The subset holds the set's glyphs under their own numbers.
        virtual std::optional<Bytes> encode_font_subset(const GXFont& font, const Bytes& subset,
                                                        const std::set<uint16_t>& glyphs) = 0;
        virtual std::optional<Bytes> encode_image(uint32_t kind_word, const void* object) = 0;
        virtual std::optional<Bytes> encode_shader_library(const CustomShader::Library&) { return std::nullopt; }

    protected:
        ~Delegate() = default;
    };

    // The fonts and glyphs of one or more archives; a font's bytes are made once.
    class FontSet final : public Refcount<FontSet> {
    public:
        struct Font {
            GXFont font;
            std::optional<Bytes> data;
            std::set<uint16_t> glyphs;
            uint32_t encoder_id = 0; // the last encoder that gave the font an index
            uint64_t index = 0;
        };
        std::unordered_map<uint32_t, Font> fonts;
    };

    explicit Encoder(Delegate* delegate = nullptr, FontSet* fonts = nullptr);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // A nested message under the field, written by write.
    template <typename Write>
    void message_field(uint32_t field, Write&& write) {
        key(field, wire_length_delimited);
        begin_length_delimited();
        write();
        end_length_delimited();
    }

    // Prepare passes that only collect glyphs for a font set.
    void set_collect_only(bool collect) { collect_only_ = collect; }
    bool collect_only() const { return collect_only_; }
    Delegate* delegate() const { return delegate_; }
    FontSet* font_set() const { return fonts_.get(); }

    // Registers a shared object once: its dependencies are prepared, then (unless only
    // collecting) its entry is written with the payload under field `kind`.
    void prepare_shared(SharedType kind, const void* object, const std::function<void()>& prepare_dependencies,
                        const std::function<void()>& write_payload);
    bool is_shared(const void* object) const { return shared_.count(object) != 0; }
    // {1: index} under the field; an object never registered fails the archive.
    void shared_field(uint32_t field, const void* object);

    void prepare_image(uint32_t kind_word, const void* object);
    void image_field(uint32_t field, const void* object);

    // Records that the glyphs are used from the font; the font gets an index.
    void prepare_glyphs(const GXFont& font, uint64_t count, const uint16_t* glyphs);
    // Writes the entries of the fonts this archive uses.
    void prepare_fonts();
    // {1: the font's index} under the field; an unprepared font fails the archive.
    void cgfont_field(uint32_t field, const GXFont* font);

    // The identifier that qualifies this process's identities, made once.
    static const UUID& local_namespace();

private:
    void write_entry(SharedType kind, uint64_t index, const std::function<void()>& write_payload);
    bool ensure_font_data(FontSet::Font& font);

    Delegate* delegate_;
    refcounted_ptr<FontSet> fonts_;
    uint64_t next_index_ = 0;
    std::unordered_map<const void*, uint64_t> shared_;
    uint32_t id_;
    bool collect_only_ = false;
};

class Decoder : public ProtobufDecoder {
public:
    struct Image {
        uint32_t kind_word;
        const void* object;
    };

    // A font read back, with what its bytes said of the font they were cut from.
    struct DecodedFont {
        GXFont font;
        std::optional<DecodedFontMetadata> metadata;
    };

    class Delegate {
    public:
        virtual void decode_metadata(DataRange) {}
        virtual std::optional<GXFont> decode_font(DataRange bytes) = 0;
        // By default the font alone.
        virtual std::optional<DecodedFont> decode_font_with_metadata(DataRange bytes) {
            std::optional<GXFont> font = decode_font(bytes);
            if (!font) return std::nullopt;
            return DecodedFont{std::move(*font), std::nullopt};
        }
        // The image with one reference that the decoder takes over; none fails the archive.
        virtual std::optional<Image> decode_image(DataRange bytes) = 0;
        virtual DisplayList::Contents* display_list_contents() { return nullptr; }
        // A library with one reference that the decoder takes over; null fails the archive.
        virtual CustomShader::Library* decode_shader_library(DataRange) { return nullptr; }
        // False for a delegate of the engine's own that stands in for a missing client's.
        virtual bool is_client() const { return true; }

    protected:
        ~Delegate() = default;
    };

    Decoder(const uint8_t* start, const uint8_t* end, Heap& heap, Delegate* delegate = nullptr)
        : ProtobufDecoder(start, end), heap_(&heap), delegate_(delegate) {}
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Heap& heap() const { return *heap_; }
    // Reads with everything decoded going into another heap (a layer shared by other
    // contents), then comes back to this one.
    template <typename Read>
    void with_heap(Heap& heap, Read&& read) {
        Heap* const saved = heap_;
        const AffineTransform* const saved_transform = last_transform_;
        heap_ = &heap;
        last_transform_ = nullptr;
        read();
        heap_ = saved;
        last_transform_ = saved_transform;
    }
    Delegate* delegate() const { return delegate_; }
    DisplayList::Contents* contents() const { return delegate_ ? delegate_->display_list_contents() : nullptr; }
    const UUID& name_space() const { return namespace_; }
    void set_namespace(const UUID& ns) { namespace_ = ns; }
    uint32_t next_layer_id() { return ++layer_counter_; }

    // Reads a nested message with read; another wire type fails the decoder.
    template <typename Read>
    void message_field(Field field, Read&& read) {
        if (wire_type(field) != wire_length_delimited) {
            skip_field(field);
            fail();
            return;
        }
        begin_message();
        read();
        end_message();
    }
    // The bytes of field 1 of a payload message; none when it has none.
    std::optional<DataRange> payload_bytes();

    // Remembers one shared entry (a contents field 15) to be read at its first reference.
    void push_shared(Field field);
    // The shared object a reference names, decoded by `read` at the first reference (the
    // reader is then inside the payload message). Null, with the error set, when there is
    // no such entry, the entry refers back to itself, or `read` gives nothing.
    const void* shared_field(Field field, Encoder::SharedType kind, const std::function<const void*()>& read);
    std::optional<Image> image_field(Field field);
    // The font of a font reference, kept alive by the heap; none without a delegate.
    const Font* cgfont_field(Field field);
    // A transform message copied into the heap; the previous pointer again for an equal one.
    const AffineTransform* affine_transform_field(Field field);

private:
    struct SavedEntry {
        uint64_t index;
        uint8_t kind;
        const uint8_t* value; // just after the payload's key
        const uint8_t* end;   // end of the entry
        Field field;
    };
    const SavedEntry* saved_entry(uint8_t kind, uint64_t index);

    Heap* heap_;
    Delegate* delegate_;
    std::unordered_map<uint64_t, const void*> memo_;
    std::unordered_set<uint64_t> in_progress_;
    std::vector<SavedEntry> saved_;
    bool sorted_ = true;
    const AffineTransform* last_transform_ = nullptr;
    UUID namespace_;
    uint32_t layer_counter_ = 0;
};

} // namespace QX
