/*
 * Reads typed values out of a parsed JSON tree. A Decoder views one node; the keyed and unkeyed
 * containers check that node's kind and hand out Decoders for its members. All of them point into
 * the tree, which must stay alive and unchanged while they are in use. They pass along one record
 * of the top node and its path, so a coding path is worked out only when asked for, mostly for an
 * error. The functions in detail convert a node to a built-in type or throw an error that carries
 * its place.
 */
#include "DKFoundation/Base64.h"
#include "DKFoundation/DKJSONValueCoding.h"

#include "CodingPathSearch.h"
#include "JSONTeardown.h"
#include "JSONTextParser.h"

#include <charconv>

namespace dk {

namespace {

// The phrase carries its article because unexpectedTypeError puts it straight after "but found".
const char* describeKind(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a Boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "a number";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    default: return "a value JSON does not have";
    }
}

// For error messages. A double gets the shortest text that reads back the same, so 3.0 shows as 3,
// where dump would give 3.0.
std::string numberText(const nlohmann::json& value) {
    if (value.is_number_float()) {
        char text[64];
        auto result = std::to_chars(text, text + sizeof text, value.get<double>());
        // to_chars writes no terminating zero, so the end has to come from its result.
        return std::string(text, result.ptr);
    }
    return value.dump();
}

CodingPath appending(CodingPath path, CodingKey key) {
    path.push_back(std::move(key));
    return path;
}

} // namespace

// ---- Decoder ----

Decoder::Decoder(const nlohmann::json& value, CodingPath codingPath)
    : value_(&value), document_{&value, codingPath.empty()
                                            ? nullptr
                                            : std::make_shared<const CodingPath>(std::move(codingPath))} {}

CodingPath Decoder::codingPath() const { return detail::pathOf(*document_.top, document_.topPath, *value_); }

bool Decoder::decodeNil() const { return value_->is_null(); }

KeyedDecoder Decoder::keyedContainer() const {
    if (!value_->is_object()) throw unexpectedTypeError("an object");
    return KeyedDecoder(*value_, document_);
}

UnkeyedDecoder Decoder::unkeyedContainer() const {
    if (!value_->is_array()) throw unexpectedTypeError("an array");
    return UnkeyedDecoder(*value_, document_);
}

DKError Decoder::unexpectedTypeError(std::string_view expected) const {
    std::string description = "Expected " + std::string(expected) + " but found " + describeKind(*value_) + ".";
    // A null where something else was expected counts as a missing value, not a wrong type, so
    // callers can tell the two apart by code.
    return makeCodingError(value_->is_null() ? DKCodingValueNotFoundError : DKCodingTypeMismatchError, codingPath(),
                           std::move(description));
}

DKError Decoder::typeMismatchError(std::string debugDescription) const {
    return makeCodingError(DKCodingTypeMismatchError, codingPath(), std::move(debugDescription));
}

DKError Decoder::dataCorruptedError(std::string debugDescription) const {
    return makeCodingError(DKCodingDataCorruptedError, codingPath(), std::move(debugDescription));
}

// ---- KeyedDecoder ----

const nlohmann::json* KeyedDecoder::find(std::string_view key) const {
    // The object's own map compares keys transparently: no string is made per look-up.
    const auto& members = object_->get_ref<const nlohmann::json::object_t&>();
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// Treats a member that is null like one that is absent; contains and decodeNil keep the two apart.
const nlohmann::json* KeyedDecoder::findPresent(std::string_view key) const {
    const nlohmann::json* value = find(key);
    return value && !value->is_null() ? value : nullptr;
}

bool KeyedDecoder::contains(std::string_view key) const { return find(key) != nullptr; }

std::vector<std::string> KeyedDecoder::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(object_->size());
    // The library's default object is a sorted map, so keys come in sorted order, not in that of
    // the text.
    for (const auto& item : object_->items()) keys.push_back(item.key());
    return keys;
}

bool KeyedDecoder::decodeNil(std::string_view key) const {
    const nlohmann::json* value = find(key);
    // An absent key is an error here, not a null; call contains first where the key is optional.
    if (!value) throw keyNotFoundError(key);
    return value->is_null();
}

Decoder KeyedDecoder::decoder(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value) throw keyNotFoundError(key);
    return Decoder(*value, document_);
}

KeyedDecoder KeyedDecoder::nestedKeyedContainer(std::string_view key) const { return decoder(key).keyedContainer(); }

UnkeyedDecoder KeyedDecoder::nestedUnkeyedContainer(std::string_view key) const {
    return decoder(key).unkeyedContainer();
}

// The path is that of the object, since the missing member has no node of its own; the key appears
// in the text alone.
DKError KeyedDecoder::keyNotFoundError(std::string_view key) const {
    return makeCodingError(DKCodingKeyNotFoundError, codingPath(),
                           "No value associated with key “" + std::string(key) + "”.");
}

DKError KeyedDecoder::dataCorruptedError(std::string_view key, std::string debugDescription) const {
    return makeCodingError(DKCodingDataCorruptedError, appending(codingPath(), CodingKey::key(std::string(key))),
                           std::move(debugDescription));
}

// ---- UnkeyedDecoder ----

std::size_t UnkeyedDecoder::count() const { return array_->size(); }

// Looks at the current element without moving on; the callers advance index_ themselves.
Decoder UnkeyedDecoder::currentDecoder() const {
    if (isAtEnd()) {
        // The path names the place that was asked for: past the end of three elements, that is
        // index 3.
        throw makeCodingError(DKCodingValueNotFoundError, appending(codingPath(), CodingKey::index(int(index_))),
                              "The array has no more elements.");
    }
    return Decoder((*array_)[index_], document_);
}

bool UnkeyedDecoder::decodeNil() {
    // Only a null is consumed. Any other element stays current for the next read, and at the end
    // currentDecoder throws.
    if (!currentDecoder().decodeNil()) return false;
    ++index_;
    return true;
}

Decoder UnkeyedDecoder::nextDecoder() {
    Decoder decoder = currentDecoder();
    // The element counts as read from here on, even if decoding it through the returned Decoder
    // later fails.
    ++index_;
    return decoder;
}

KeyedDecoder UnkeyedDecoder::nestedKeyedContainer() {
    KeyedDecoder container = currentDecoder().keyedContainer();
    // Reached only if the element had the right kind; after a throw the same element is still
    // current.
    ++index_;
    return container;
}

UnkeyedDecoder UnkeyedDecoder::nestedUnkeyedContainer() {
    UnkeyedDecoder container = currentDecoder().unkeyedContainer();
    ++index_;
    return container;
}

// ---- Built-in forms ----

namespace detail {

bool decodeBool(const Decoder& decoder) {
    if (!decoder.json().is_boolean()) throw decoder.unexpectedTypeError("a Boolean");
    return decoder.json().get<bool>();
}

// Takes any of the library's three number forms if the value is whole and within min to max, both
// included. The parser stores non-negative integers as unsigned, so ordinary positive numbers take
// the second branch.
std::int64_t decodeSigned(const Decoder& decoder, std::int64_t min, std::int64_t max) {
    const nlohmann::json& value = decoder.json();
    if (!value.is_number()) throw decoder.unexpectedTypeError("an integer");
    bool fits = false;
    std::int64_t result = 0;
    // is_number_integer is true for unsigned values too, so they have to be excluded here.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        result = value.get<std::int64_t>();
        fits = result >= min && result <= max;
    } else if (value.is_number_unsigned()) {
        std::uint64_t u = value.get<std::uint64_t>();
        // Compared as unsigned before converting, because a value above 2^63 - 1 has no signed
        // counterpart. With a max of 127, 200 is refused. This relies on max not being negative.
        fits = u <= std::uint64_t(max);
        result = fits ? std::int64_t(u) : 0;
    } else {
        // Whole numbers written with a fraction or exponent arrive here: 1e3 gives 1000, while 2.5
        // fails the trunc test.
        double d = value.get<double>();
        // Doubles at or beyond ±2^63 cannot be converted, whatever the type's range.
        fits = std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
        if (fits) {
            result = std::int64_t(d);
            fits = result >= min && result <= max;
        }
    }
    if (!fits)
        throw decoder.dataCorruptedError("The number " + numberText(value) + " does not fit in the integer type.");
    return result;
}

std::uint64_t decodeUnsigned(const Decoder& decoder, std::uint64_t max) {
    const nlohmann::json& value = decoder.json();
    if (!value.is_number()) throw decoder.unexpectedTypeError("an integer");
    bool fits = false;
    std::uint64_t result = 0;
    if (value.is_number_unsigned()) {
        result = value.get<std::uint64_t>();
        fits = result <= max;
    } else if (value.is_number_integer()) {
        std::int64_t i = value.get<std::int64_t>();
        // The sign is tested first: cast to unsigned, -1 would become 2^64 - 1 and could pass as a
        // large number.
        fits = i >= 0 && std::uint64_t(i) <= max;
        result = fits ? std::uint64_t(i) : 0;
    } else {
        double d = value.get<double>();
        // The bound is 2^64 and excluded, because 2^64 - 1 has no exact double. The test must
        // precede the cast, which is undefined for values out of range.
        fits = std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0;
        if (fits) {
            result = std::uint64_t(d);
            fits = result <= max;
        }
    }
    if (!fits)
        throw decoder.dataCorruptedError("The number " + numberText(value) + " does not fit in the integer type.");
    return result;
}

double decodeDouble(const Decoder& decoder) {
    if (!decoder.json().is_number()) throw decoder.unexpectedTypeError("a number");
    // Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
    return decoder.json().get<double>();
}

float decodeFloat(const Decoder& decoder) {
    double value = decodeDouble(decoder);
    // Only the magnitude is checked: 1e39 is refused, while 0.1 is rounded to the nearest float.
    if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
        throw decoder.dataCorruptedError("The number " + numberText(decoder.json()) + " does not fit in a float.");
    }
    return float(value);
}

// The reference points into the tree, so it lasts no longer than the node; copy the string to keep
// it.
const std::string& decodeString(const Decoder& decoder) {
    if (!decoder.json().is_string()) throw decoder.unexpectedTypeError("a string");
    return decoder.json().get_ref<const std::string&>();
}

std::vector<std::uint8_t> decodeBase64(const Decoder& decoder) {
    // decodeString rejects a node of another kind first, so a type mismatch and bad Base64 give
    // different error codes.
    auto bytes = dk::base64Decode(decodeString(decoder), dk::Base64Padding::required);
    if (!bytes) throw decoder.dataCorruptedError("The string is not valid Base64.");
    return std::move(*bytes);
}

} // namespace detail

nlohmann::ordered_json JSONCoding<nlohmann::ordered_json>::decode(const Decoder& decoder) {
    // Copies the whole subtree. Its members come in the source map's sorted order, as the order of
    // the text is already lost.
    return nlohmann::ordered_json(decoder.json());
}

nlohmann::json parseJSONData(std::string_view data) {
    // Every failure of the reader (bad syntax, text that is not UTF-8, a number beyond the
    // range of a double) is the same fault to callers: the bytes are not a document we can
    // read. Only the place of the fault is told, never the input.
    return detail::parseJSONText(data);
}

namespace detail {

// The tree lives only for this call, so the callback must not keep the Decoder, its containers or
// a reference from decodeString.
void readJSONData(std::string_view data, const std::function<void(const Decoder&)>& read) {
    nlohmann::json value = parseJSONData(data);
    read(Decoder(value));
    // Skipped when the callback throws; the tree is then freed by its own destructor.
    dismantleJSON(value);
}

} // namespace detail

} // namespace dk
