#pragma once

// The JSON codec: value types declare their JSON form once and are read through
// decoders and written through encoders that know where in the document they are.
//
// Reading works on a parsed nlohmann::json. A Decoder stands for one value; from
// it a type takes a keyed container (an object), an unkeyed container (an array)
// or reads the value directly. Every fault is thrown as a coding error
// (DKCodingError.h) with the coding path of the offending value (found from the top
// of the document when the error is made: decoders and encoders carry no path per
// value, which for a large document costs more than the decoding itself):
//   - a value of another JSON type: DKCodingTypeMismatchError;
//   - null where a value is required, or reading past an array's end:
//     DKCodingValueNotFoundError;
//   - a required key that is absent: DKCodingKeyNotFoundError (the path is the
//     object's, the description names the key);
//   - a value whose content is not valid for its type: DKCodingDataCorruptedError.
//
// Writing builds an nlohmann::ordered_json, so members keep the order in which
// they were encoded; DKJSONWriter gives the text. Encoding a second value under a
// key replaces the first in its place. Containers may be kept and used in any
// order: each encoder finds its node by its position in its parent's storage,
// which stays put however many siblings are added after it. Reassigning a node
// whose members still have encoders in use is a programming error.
//
// A type's JSON form is dk::JSONCoding<T>: `static T decode(const Decoder&)` and
// `static void encode(const T&, Encoder&)`. Specialise it, or let the primary
// template pick up what the type itself offers:
//   - `static T decode(const dk::Decoder&)` and `void encode(dk::Encoder&) const`;
//   - a single-string form: `std::string encodedString() const` and
//     `static T fromEncodedString(const std::string&)`, which throws its own error
//     for text it does not accept (that error is passed on unchanged).
// Built in: bool, the integer types, float and double, std::string, std::optional
// (null when empty), std::vector (an array), std::map with string keys (an object),
// std::vector<std::uint8_t> (bytes, as one standard Base64 string) and
// nlohmann::ordered_json (written as it is).
//
// Integers read from JSON integers, and from numbers with no fractional part; a
// number outside the type's range or with a fraction is data-corrupted. Doubles
// read from any number. Non-finite doubles are refused when writing.
//
// Only the forward declarations of nlohmann's types are seen here, and nothing
// inline touches a JSON value: the JSON library is the heaviest header of the
// project, and most users of the codec only declare their forms. Code that holds
// JSON values in memory includes DKJSONValueCoding.h.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKCodingError.h"
#include "DKFoundation/DKJSONWriter.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace dk {

class Decoder;
class KeyedDecoder;
class UnkeyedDecoder;
class Encoder;
class KeyedEncoder;
class UnkeyedEncoder;

template <typename T>
struct JSONCoding;

// ---- Reading ------------------------------------------------------------------

class DK_FOUNDATION_EXPORT Decoder {
public:
    // The decoder refers to the value, which must outlive it and its containers.
    explicit Decoder(const nlohmann::json& value, CodingPath codingPath = {});
    Decoder(nlohmann::json&&, CodingPath = {}) = delete;

    const nlohmann::json& json() const { return *value_; }
    CodingPath codingPath() const;

    // The value as an object or an array; null gives a value-not-found error, any
    // other JSON type a type mismatch.
    KeyedDecoder keyedContainer() const;
    UnkeyedDecoder unkeyedContainer() const;

    // Whether the value is null.
    bool decodeNil() const;
    template <typename T>
    T decode() const {
        return JSONCoding<T>::decode(*this);
    }

    // Errors at this decoder's path, for types that check their own content.
    // `expected` names what was due ("a string", "an object"); the error is a
    // value-not-found for null and a type mismatch otherwise.
    DKError unexpectedTypeError(std::string_view expected) const;
    DKError typeMismatchError(std::string debugDescription) const;
    DKError dataCorruptedError(std::string debugDescription) const;

private:
    friend class KeyedDecoder;
    friend class UnkeyedDecoder;
    // The document a value belongs to: its top value, and where that sits (none for the
    // top level, which keeps copying a decoder free of reference counting).
    struct Document {
        const nlohmann::json* top;
        std::shared_ptr<const CodingPath> topPath;
    };
    Decoder(const nlohmann::json& value, Document document) : value_(&value), document_(std::move(document)) {}

    const nlohmann::json* value_;
    Document document_;
};

class DK_FOUNDATION_EXPORT KeyedDecoder {
public:
    const nlohmann::json& json() const { return *object_; }
    CodingPath codingPath() const { return Decoder(*object_, document_).codingPath(); }

    bool contains(std::string_view key) const;
    // The object's keys, in byte order.
    std::vector<std::string> allKeys() const;

    // Whether the value under the key is null; key-not-found when absent.
    bool decodeNil(std::string_view key) const;
    // Key-not-found when absent.
    template <typename T>
    T decode(std::string_view key) const {
        return decoder(key).template decode<T>();
    }
    // None when the key is absent or holds null; otherwise as decode.
    template <typename T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const nlohmann::json* value = findPresent(key);
        if (!value) return std::nullopt;
        return Decoder(*value, document_).template decode<T>();
    }

    // A decoder for the value under the key; key-not-found when absent.
    Decoder decoder(std::string_view key) const;
    KeyedDecoder nestedKeyedContainer(std::string_view key) const;
    UnkeyedDecoder nestedUnkeyedContainer(std::string_view key) const;

    DKError keyNotFoundError(std::string_view key) const;
    // A data-corrupted error at the path of the value under the key.
    DKError dataCorruptedError(std::string_view key, std::string debugDescription) const;

private:
    friend class Decoder;
    KeyedDecoder(const nlohmann::json& object, Decoder::Document document)
        : object_(&object), document_(std::move(document)) {}
    const nlohmann::json* find(std::string_view key) const;
    // The value under the key, unless it is absent or null.
    const nlohmann::json* findPresent(std::string_view key) const;

    const nlohmann::json* object_;
    Decoder::Document document_;
};

class DK_FOUNDATION_EXPORT UnkeyedDecoder {
public:
    const nlohmann::json& json() const { return *array_; }
    CodingPath codingPath() const { return Decoder(*array_, document_).codingPath(); }

    std::size_t count() const;
    bool isAtEnd() const { return index_ >= count(); }
    std::size_t currentIndex() const { return index_; }

    // True, moving on, when the current element is null; false, staying, otherwise.
    // Value-not-found at the end.
    bool decodeNil();
    // Reads the current element and moves on only when that succeeds.
    // Value-not-found at the end.
    template <typename T>
    T decode() {
        T value = currentDecoder().template decode<T>();
        ++index_;
        return value;
    }
    template <typename T>
    std::optional<T> decodeIfPresent() {
        if (decodeNil()) return std::nullopt;
        return decode<T>();
    }

    // A decoder for the current element, moving on.
    Decoder nextDecoder();
    KeyedDecoder nestedKeyedContainer();
    UnkeyedDecoder nestedUnkeyedContainer();

private:
    friend class Decoder;
    UnkeyedDecoder(const nlohmann::json& array, Decoder::Document document)
        : array_(&array), document_(std::move(document)) {}
    Decoder currentDecoder() const;

    const nlohmann::json* array_;
    Decoder::Document document_;
    std::size_t index_ = 0;
};

// ---- Writing ------------------------------------------------------------------

class DK_FOUNDATION_EXPORT Encoder {
public:
    // Writes into `target`; `codingPath` is where `target` sits, for error messages.
    explicit Encoder(nlohmann::ordered_json& target, CodingPath codingPath = {});

    CodingPath codingPath() const;
    // The node this encoder writes.
    nlohmann::ordered_json& json() const;

    // Turns the node into an object (or an array), keeping what an earlier call put
    // there. Asking for a container on a node that already holds another kind of
    // value is a programming error.
    KeyedEncoder keyedContainer();
    UnkeyedEncoder unkeyedContainer();

    void encodeNil();
    template <typename T>
    void encode(const T& value) {
        JSONCoding<T>::encode(value, *this);
    }

    DKError invalidValueError(std::string debugDescription) const;

private:
    friend class KeyedEncoder;
    friend class UnkeyedEncoder;
    // The storage of an object and of an array node, spelled out so that this header needs
    // only the library's forward declarations (the source checks they are the library's own).
    using Object = nlohmann::ordered_map<std::string, nlohmann::ordered_json, std::less<>,
                                         std::allocator<std::pair<const std::string, nlohmann::ordered_json>>>;
    using Array = std::vector<nlohmann::ordered_json>;
    // The document a node belongs to, as for decoders.
    struct Document {
        const nlohmann::ordered_json* top;
        std::shared_ptr<const CodingPath> topPath;
    };
    Encoder(Object* object, Array* array, std::size_t position, Document document)
        : object_(object), array_(array), position_(position), document_(std::move(document)) {}
    Encoder child(Object* object, Array* array, std::size_t position) const {
        return Encoder(object, array, position, document_);
    }

    // The node is the target itself, or the member or element at `position_` of its
    // parent's storage: a container's storage is owned by the container's node and
    // only grows at its end, so the position holds while siblings are added.
    nlohmann::ordered_json* target_ = nullptr;
    Object* object_ = nullptr;
    Array* array_ = nullptr;
    std::size_t position_ = 0;
    Document document_;
};

class DK_FOUNDATION_EXPORT KeyedEncoder {
public:
    CodingPath codingPath() const { return encoder_.codingPath(); }

    template <typename T>
    void encode(const T& value, std::string_view key) {
        Encoder child = encoder(key);
        child.encode(value);
    }
    // Nothing for none.
    template <typename T>
    void encodeIfPresent(const std::optional<T>& value, std::string_view key) {
        if (value) encode(*value, key);
    }
    void encodeNil(std::string_view key);

    // An encoder for the member under the key (made null, in its place when the key
    // was already written).
    Encoder encoder(std::string_view key);
    KeyedEncoder nestedKeyedContainer(std::string_view key);
    UnkeyedEncoder nestedUnkeyedContainer(std::string_view key);

private:
    friend class Encoder;
    explicit KeyedEncoder(Encoder encoder) : encoder_(std::move(encoder)) {}
    Encoder encoder_;
};

class DK_FOUNDATION_EXPORT UnkeyedEncoder {
public:
    CodingPath codingPath() const { return encoder_.codingPath(); }
    std::size_t count() const;

    template <typename T>
    void encode(const T& value) {
        Encoder child = nextEncoder();
        child.encode(value);
    }
    void encodeNil();

    // An encoder for a new element appended as null.
    Encoder nextEncoder();
    KeyedEncoder nestedKeyedContainer();
    UnkeyedEncoder nestedUnkeyedContainer();

private:
    friend class Encoder;
    explicit UnkeyedEncoder(Encoder encoder) : encoder_(std::move(encoder)) {}
    Encoder encoder_;
};

// ---- JSON forms -----------------------------------------------------------------

template <typename T>
concept MemberJSONDecodable = requires(const Decoder& decoder) {
    { T::decode(decoder) } -> std::same_as<T>;
};
template <typename T>
concept MemberJSONEncodable = requires(const T& value, Encoder& encoder) {
    value.encode(encoder);
};
template <typename T>
concept JSONStringDecodable = requires(const std::string& text) {
    { T::fromEncodedString(text) } -> std::same_as<T>;
};
template <typename T>
concept JSONStringEncodable = requires(const T& value) {
    { value.encodedString() } -> std::convertible_to<std::string>;
};

namespace detail {
DK_FOUNDATION_EXPORT bool decodeBool(const Decoder& decoder);
DK_FOUNDATION_EXPORT std::int64_t decodeSigned(const Decoder& decoder, std::int64_t min, std::int64_t max);
DK_FOUNDATION_EXPORT std::uint64_t decodeUnsigned(const Decoder& decoder, std::uint64_t max);
DK_FOUNDATION_EXPORT double decodeDouble(const Decoder& decoder);
DK_FOUNDATION_EXPORT float decodeFloat(const Decoder& decoder);
DK_FOUNDATION_EXPORT const std::string& decodeString(const Decoder& decoder);
DK_FOUNDATION_EXPORT std::vector<std::uint8_t> decodeBase64(const Decoder& decoder);
DK_FOUNDATION_EXPORT void encodeSigned(std::int64_t value, Encoder& encoder);
DK_FOUNDATION_EXPORT void encodeUnsigned(std::uint64_t value, Encoder& encoder);
DK_FOUNDATION_EXPORT void encodeDouble(double value, Encoder& encoder);
} // namespace detail

template <>
struct DK_FOUNDATION_EXPORT JSONCoding<bool> {
    static bool decode(const Decoder& decoder) { return detail::decodeBool(decoder); }
    static void encode(bool value, Encoder& encoder);
};

template <typename T>
requires std::integral<T> &&(!std::same_as<T, bool>)struct JSONCoding<T> {
    static T decode(const Decoder& decoder) {
        if constexpr (std::is_signed_v<T>) {
            return static_cast<T>(
                detail::decodeSigned(decoder, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        } else {
            return static_cast<T>(detail::decodeUnsigned(decoder, std::numeric_limits<T>::max()));
        }
    }
    static void encode(T value, Encoder& encoder) {
        if constexpr (std::is_signed_v<T>) {
            detail::encodeSigned(value, encoder);
        } else {
            detail::encodeUnsigned(value, encoder);
        }
    }
};

template <>
struct DK_FOUNDATION_EXPORT JSONCoding<double> {
    static double decode(const Decoder& decoder) { return detail::decodeDouble(decoder); }
    static void encode(double value, Encoder& encoder) { detail::encodeDouble(value, encoder); }
};

template <>
struct DK_FOUNDATION_EXPORT JSONCoding<float> {
    static float decode(const Decoder& decoder) { return detail::decodeFloat(decoder); }
    // Through the float's shortest decimal text, so 0.1f is written 0.1 and not
    // as the double nearest to it.
    static void encode(float value, Encoder& encoder);
};

template <>
struct DK_FOUNDATION_EXPORT JSONCoding<std::string> {
    static std::string decode(const Decoder& decoder) { return detail::decodeString(decoder); }
    static void encode(const std::string& value, Encoder& encoder);
};

template <typename T>
struct JSONCoding<std::optional<T>> {
    static std::optional<T> decode(const Decoder& decoder) {
        if (decoder.decodeNil()) return std::nullopt;
        return decoder.decode<T>();
    }
    static void encode(const std::optional<T>& value, Encoder& encoder) {
        if (value) {
            encoder.encode(*value);
        } else {
            encoder.encodeNil();
        }
    }
};

template <typename T>
struct JSONCoding<std::vector<T>> {
    static std::vector<T> decode(const Decoder& decoder);
    static void encode(const std::vector<T>& value, Encoder& encoder);
};

template <>
struct DK_FOUNDATION_EXPORT JSONCoding<std::vector<std::uint8_t>> {
    static std::vector<std::uint8_t> decode(const Decoder& decoder) { return detail::decodeBase64(decoder); }
    static void encode(const std::vector<std::uint8_t>& value, Encoder& encoder);
};

template <typename T>
struct JSONCoding<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Decoder& decoder);
    static void encode(const std::map<std::string, T>& value, Encoder& encoder);
};

template <>
struct DK_FOUNDATION_EXPORT JSONCoding<nlohmann::ordered_json> {
    static nlohmann::ordered_json decode(const Decoder& decoder);
    static void encode(const nlohmann::ordered_json& value, Encoder& encoder);
};

// Types that declare their own form (see the top of this file).
template <typename T>
struct JSONCoding {
    static T decode(const Decoder& decoder) requires MemberJSONDecodable<T> || JSONStringDecodable<T> {
        if constexpr (MemberJSONDecodable<T>) {
            return T::decode(decoder);
        } else {
            return T::fromEncodedString(decoder.decode<std::string>());
        }
    }
    static void encode(const T& value, Encoder& encoder) requires MemberJSONEncodable<T> || JSONStringEncodable<T> {
        if constexpr (MemberJSONEncodable<T>) {
            value.encode(encoder);
        } else {
            encoder.encode(std::string(value.encodedString()));
        }
    }
};

// ---- Entry points -----------------------------------------------------------------

namespace detail {
// Parses the text and hands its value to `read`; text that is not JSON (or not UTF-8)
// is data-corrupted.
DK_FOUNDATION_EXPORT void readJSONData(std::string_view data, const std::function<void(const Decoder&)>& read);
// The text of the document that `write` encodes into an empty value.
DK_FOUNDATION_EXPORT std::string writeJSONText(const std::function<void(Encoder&)>& write,
                                               const DKJSONWritingOptions& options);
} // namespace detail

template <typename T>
T decodeJSONData(std::string_view data) {
    std::optional<T> value;
    detail::readJSONData(data, [&value](const Decoder& decoder) { value.emplace(decoder.decode<T>()); });
    return std::move(*value);
}

// The value's JSON text, compact and in encoding order unless the options say otherwise.
template <typename T>
std::string jsonText(const T& value, const DKJSONWritingOptions& options = {}) {
    return detail::writeJSONText([&value](Encoder& encoder) { encoder.encode(value); }, options);
}

// The bytes of the value as pretty-printed JSON with sorted keys, "/" escaped unless
// asked otherwise, and one line feed after it when asked.
template <typename T>
std::string jsonData(const T& value, bool appendingNewline = false, bool escapingSlashes = true) {
    DKJSONWritingOptions options;
    options.prettyPrinted = true;
    options.sortedKeys = true;
    options.escapeSlashes = escapingSlashes;
    options.appendNewline = appendingNewline;
    return jsonText(value, options);
}

// ---- Template definitions ---------------------------------------------------------

template <typename T>
std::vector<T> JSONCoding<std::vector<T>>::decode(const Decoder& decoder) {
    UnkeyedDecoder array = decoder.unkeyedContainer();
    std::vector<T> result;
    result.reserve(array.count());
    while (!array.isAtEnd()) result.push_back(array.template decode<T>());
    return result;
}

template <typename T>
void JSONCoding<std::vector<T>>::encode(const std::vector<T>& value, Encoder& encoder) {
    UnkeyedEncoder array = encoder.unkeyedContainer();
    for (const T& element : value) array.encode(element);
}

template <typename T>
std::map<std::string, T> JSONCoding<std::map<std::string, T>>::decode(const Decoder& decoder) {
    KeyedDecoder object = decoder.keyedContainer();
    std::map<std::string, T> result;
    for (const std::string& key : object.allKeys()) result.emplace(key, object.template decode<T>(key));
    return result;
}

template <typename T>
void JSONCoding<std::map<std::string, T>>::encode(const std::map<std::string, T>& value, Encoder& encoder) {
    KeyedEncoder object = encoder.keyedContainer();
    for (const auto& [key, element] : value) object.encode(element, key);
}

} // namespace dk
