/*
 * Writes objects that several places refer to as numbered entries, and reads them back on demand.
 * When encoding, the prepare methods give an object its index and the field methods then write
 * just that index, so preparing has to come first. Fonts get an index when their glyphs are
 * prepared, but their entries wait for prepare_fonts, after the glyphs are gathered. When
 * decoding, push_shared records where entries lie, and shared_field parses an entry at its first
 * use and remembers the result by kind and index.
 */
#include "archive/Archive.h"

#include "archive/FontSubset.h"
#include "archive/ImageTexture.h"
#include "base/ObjectTable.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>

namespace QX {

namespace {

// Ids start at 1, leaving 0 for fonts that no encoder has claimed. Relaxed order is enough because
// the counter need only give distinct numbers.
std::atomic<uint32_t> last_encoder_id{0};

// Indexes at or above this cannot be told apart from the kind in a memo key.
constexpr uint64_t index_limit = uint64_t(1) << 61;
// How deeply shared entries may refer to further entries while one is being read.
constexpr size_t max_shared_depth = 64;

} // namespace

Encoder::Encoder(Delegate* delegate, FontSet* fonts)
    : delegate_(delegate), fonts_(fonts), id_(last_encoder_id.fetch_add(1, std::memory_order_relaxed) + 1) {}

Encoder::~Encoder() = default;

const UUID& Encoder::local_namespace() {
    static const UUID ns = [] {
        UUID made;
        std::random_device source;
        for (int i = 0; i < 16; i += 4) {
            const uint32_t word = source();
            for (int k = 0; k < 4; ++k) made.bytes[i + k] = uint8_t(word >> (8 * k));
        }
        made.bytes[6] = uint8_t((made.bytes[6] & 0x0F) | 0x40); // a random (version 4) identifier
        made.bytes[8] = uint8_t((made.bytes[8] & 0x3F) | 0x80);
        return made;
    }();
    return ns;
}

// Nests two messages under field 15: the index as field 1, left out when 0 because push_shared
// starts from 0, then the payload under a field whose number is the kind itself. push_shared
// accepts kinds 2 to 7, so a new kind must fit that range or widen it there.
void Encoder::write_entry(SharedType kind, uint64_t index, const std::function<void()>& write_payload) {
    key(15, wire_length_delimited);
    begin_length_delimited();
    if (index != 0) {
        key(1, wire_varint);
        encode_varint(index);
    }
    key(kind, wire_length_delimited);
    begin_length_delimited();
    write_payload();
    end_length_delimited();
    end_length_delimited();
}

void Encoder::prepare_shared(SharedType kind, const void* object, const std::function<void()>& prepare_dependencies,
                             const std::function<void()>& write_payload) {
    // Objects are told apart by address, so one must stay alive while the encoder is in use; a new
    // object at the same address would be taken for it.
    if (!object || shared_.count(object)) return;
    const uint64_t index = next_index_++;
    // Registered before its dependencies, so an object that leads back to itself stops at the
    // check above instead of recursing without end.
    shared_.emplace(object, index);
    // Dependencies write their entries before this one opens, or they would land inside its
    // payload. An object with index 4 whose dependency gets 5 is therefore written second, and the
    // decoder has to sort.
    if (prepare_dependencies) prepare_dependencies();
    if (!collect_only_) write_entry(kind, index, write_payload);
}

void Encoder::shared_field(uint32_t field, const void* object) {
    const auto found = shared_.find(object);
    if (found == shared_.end()) {
        set_error();
        return;
    }
    key(field, wire_length_delimited);
    begin_length_delimited();
    key(1, wire_varint);
    encode_varint(found->second);
    end_length_delimited();
}

void Encoder::prepare_image(uint32_t kind_word, const void* object) {
    if (!object || collect_only_) return;
    if (!delegate_) {
        set_error();
        return;
    }
    prepare_shared(shared_image, object, nullptr, [&] {
        // Runs with the entry already open, so a failure leaves a started entry in the output and
        // shows through the error state.
        const std::optional<Bytes> bytes = delegate_->encode_image(kind_word, object);
        if (!bytes) {
            set_error();
            return;
        }
        if (!bytes->empty()) {
            key(1, wire_length_delimited);
            encode_data(bytes->data(), bytes->size());
        }
    });
}

void Encoder::image_field(uint32_t field, const void* object) {
    if (object) shared_field(field, object);
}

void Encoder::prepare_glyphs(const GXFont& font, uint64_t count, const uint16_t* glyphs) {
    if (!fonts_) fonts_ = refcounted_ptr<FontSet>::adopt(new FontSet);
    const uint32_t identifier = gx_font_identifier(font);
    auto found = fonts_->fonts.find(identifier);
    if (found == fonts_->fonts.end())
        found = fonts_->fonts.emplace(identifier, FontSet::Font{font, {}, {}, 0, 0}).first;
    FontSet::Font& entry = found->second;
    entry.glyphs.insert(glyphs, glyphs + count);
    // The first use by this encoder reserves the index, which cgfont_field can then write before
    // the entry exists. A collecting pass adds glyphs but reserves nothing.
    if (!collect_only_ && entry.encoder_id != id_) {
        entry.encoder_id = id_;
        entry.index = next_index_++;
    }
}

bool Encoder::ensure_font_data(FontSet::Font& font) {
    // The data stays in the font set, so encoders sharing the set reuse it. Glyphs added later do
    // not reach a subset made here, so gathering has to finish first.
    if (font.data) return true;
    if (!delegate_) return false;
    if (delegate_->should_encode_subset_font(font.font)) {
        if (const std::optional<Bytes> subset = subset_font(font.font, font.glyphs))
            font.data = delegate_->encode_font_subset(font.font, *subset, font.glyphs);
    }
    if (!font.data) font.data = delegate_->encode_font(font.font);
    return font.data.has_value();
}

void Encoder::prepare_fonts() {
    if (!fonts_ || collect_only_) return;
    // Index order, so the entries read back without sorting.
    std::vector<FontSet::Font*> used;
    for (auto& [identifier, font] : fonts_->fonts)
        if (font.encoder_id == id_) used.push_back(&font);
    std::sort(used.begin(), used.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
    for (FontSet::Font* font : used) {
        if (!ensure_font_data(*font)) {
            set_error();
            continue;
        }
        write_entry(shared_font, font->index, [&] {
            if (font->data->empty()) return;
            key(1, wire_length_delimited);
            encode_data(font->data->data(), font->data->size());
        });
    }
}

void Encoder::cgfont_field(uint32_t field, const GXFont* font) {
    if (!font) return;
    // decltype does not evaluate its operand, so a null fonts_ is not followed, and the blank
    // iterator is not compared because the next test stops at !fonts_.
    const auto found = fonts_ ? fonts_->fonts.find(gx_font_identifier(*font)) : decltype(fonts_->fonts.end()){};
    if (!fonts_ || found == fonts_->fonts.end() || found->second.encoder_id != id_) {
        set_error();
        return;
    }
    key(field, wire_length_delimited);
    begin_length_delimited();
    key(1, wire_varint);
    encode_varint(found->second.index);
    end_length_delimited();
}

Decoder::~Decoder() = default;

// Notes where an entry lies without parsing its payload, so the input has to stay in memory until
// shared_field has read it.
void Decoder::push_shared(Field field) {
    if (wire_type(field) != wire_length_delimited) {
        skip_field(field);
        fail();
        return;
    }
    uint64_t index = 0;
    SavedEntry entry{0, 0, nullptr, nullptr, 0};
    begin_message();
    const uint8_t* entry_end = end();
    while (const Field inner = next_field()) {
        const uint32_t number = field_number(inner);
        if (number == 1) {
            index = uint_field(inner);
        } else if (number >= 2 && number <= 7) {
            entry.kind = uint8_t(number);
            // The cursor stands after the key, at the payload's length, so shared_field can open
            // the payload with begin_message. The key is kept for its wire type, which is checked
            // then.
            entry.value = cursor();
            entry.field = inner;
            skip_field(inner);
        } else {
            skip_field(inner);
        }
    }
    end_message();
    if (error() || entry.kind == Encoder::shared_none) return;
    entry.index = index;
    entry.end = entry_end;
    // Indexes arriving as 3, 5, 4 clear the flag at 4; a repeated index clears it too.
    if (!saved_.empty() && saved_.back().index >= index) sorted_ = false;
    saved_.push_back(entry);
}

const Decoder::SavedEntry* Decoder::saved_entry(uint8_t kind, uint64_t index) {
    if (!sorted_) {
        std::stable_sort(saved_.begin(), saved_.end(),
                         [](const SavedEntry& a, const SavedEntry& b) { return a.index < b.index; });
        sorted_ = true;
    }
    const auto found = std::lower_bound(saved_.begin(), saved_.end(), index,
                                        [](const SavedEntry& e, uint64_t i) { return e.index < i; });
    // Several entries may share an index when their kinds differ only in hostile input.
    for (auto it = found; it != saved_.end() && it->index == index; ++it)
        if (it->kind == kind) return &*it;
    return nullptr;
}

const void* Decoder::shared_field(Field field, Encoder::SharedType kind, const std::function<const void*()>& read) {
    if (wire_type(field) != wire_length_delimited) {
        skip_field(field);
        fail();
        return nullptr;
    }
    uint64_t index = 0;
    SavedEntry inline_payload{0, 0, nullptr, nullptr, 0};
    begin_message();
    while (const Field inner = next_field()) {
        if (field_number(inner) == 1) {
            index = uint_field(inner);
        } else if (field_number(inner) == 2) {
            inline_payload = {0, kind, cursor(), end(), inner};
            skip_field(inner);
        } else {
            skip_field(inner);
        }
    }
    end_message();
    if (error()) return nullptr;
    if (index >= index_limit) {
        fail();
        return nullptr;
    }
    // The kind fills the three bits above a 61-bit index, so index 5 has different keys for kinds
    // 2 and 3.
    const uint64_t key = index | (uint64_t(kind) << 61);
    if (const auto memo = memo_.find(key); memo != memo_.end()) {
        // A remembered null means the entry was missing or gave no object, so another reference
        // fails without a second search.
        if (!memo->second) fail();
        return memo->second;
    }
    // An entry that refers back to itself, or a chain of entries too deep to follow.
    if (in_progress_.count(key) || in_progress_.size() >= max_shared_depth) {
        fail();
        return nullptr;
    }
    const SavedEntry* entry = inline_payload.field ? &inline_payload : saved_entry(kind, index);
    if (!entry) {
        memo_.emplace(key, nullptr);
        fail();
        return nullptr;
    }
    // Copied because entry may point into saved_, whose elements can move if entries are added or
    // sorted during the read.
    const SavedEntry payload = *entry;
    const void* result = nullptr;
    in_progress_.insert(key);
    read_elsewhere(payload.value, payload.end, [&] {
        if (wire_type(payload.field) != wire_length_delimited) {
            fail();
            return;
        }
        begin_message();
        result = read();
        end_message();
    });
    // Comes before the error check, so a failed read does not leave the key marked as in progress.
    in_progress_.erase(key);
    if (error()) return nullptr;
    memo_.emplace(key, result);
    if (!result) fail();
    return result;
}

std::optional<DataRange> Decoder::payload_bytes() {
    std::optional<DataRange> bytes;
    while (const Field inner = next_field()) {
        if (field_number(inner) == 1) {
            bytes = data_field(inner);
        } else {
            skip_field(inner);
        }
    }
    if (error()) return std::nullopt;
    return bytes;
}

std::optional<Decoder::Image> Decoder::image_field(Field field) {
    if (!delegate_) {
        skip_field(field);
        return std::nullopt;
    }
    const void* read = shared_field(field, Encoder::shared_image, [&]() -> const void* {
        const std::optional<DataRange> bytes = payload_bytes();
        if (!bytes) return nullptr;
        std::optional<Image> image = delegate_->decode_image(*bytes);
        if (!image || !image->object) return nullptr;
        if (image_kind_of(image->kind_word) == image_kind_platform)
            heap_->make_object_table().adopt(static_cast<const ImageObject*>(image->object));
        // The memo keeps this pointer, so the image has to live on the heap; later references get
        // copies of it.
        return heap_->emplace<Image>(*image);
    });
    if (!read) return std::nullopt;
    return *static_cast<const Image*>(read);
}

const Font* Decoder::cgfont_field(Field field) {
    if (!delegate_) {
        skip_field(field);
        return nullptr;
    }
    const void* read = shared_field(field, Encoder::shared_font, [&]() -> const void* {
        const std::optional<DataRange> bytes = payload_bytes();
        if (!bytes) return nullptr;
        std::optional<DecodedFont> font = delegate_->decode_font_with_metadata(*bytes);
        if (!font) return nullptr;
        auto* shared = new Font(std::move(font->font), std::move(font->metadata));
        // The object table takes the new font over, and callers receive a pointer they must not
        // delete.
        heap_->make_object_table().adopt(shared);
        return shared;
    });
    return static_cast<const Font*>(read);
}

const AffineTransform* Decoder::affine_transform_field(Field field) {
    if (wire_type(field) != wire_length_delimited) {
        skip_field(field);
        fail();
        return nullptr;
    }
    AffineTransform t;
    begin_message();
    t.decode(*this);
    end_message();
    // Compares with the latest transform alone: the run A, A, B, A allocates three times.
    if (last_transform_ && *last_transform_ == t) return last_transform_;
    last_transform_ = heap_->emplace<AffineTransform>(t);
    return last_transform_;
}

} // namespace QX
