/*
 * Builds an ordered JSON tree from typed values and turns it into text. An Encoder stands for one
 * node: the target it was given, or a position in a parent's array or object. Asking it for a
 * container turns a null node into an object or array, whose encoders then add null members for
 * the caller to fill. The functions in detail and JSONCoding assign the final values, and
 * writeJSONText runs the whole course from an empty root to the written text.
 */
#include "DKFoundation/Base64.h"
#include "DKFoundation/DKJSONValueCoding.h"

#include "CodingPathSearch.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

namespace dk {

Encoder::Encoder(nlohmann::ordered_json& target, CodingPath codingPath)
    : target_(&target), document_{&target, codingPath.empty()
                                               ? nullptr
                                               : std::make_shared<const CodingPath>(std::move(codingPath))} {
    // Encoders keep plain pointers to the library's own containers, so the header's aliases must
    // name exactly those types.
    static_assert(std::is_same_v<Object, nlohmann::ordered_json::object_t> &&
                  std::is_same_v<Array, nlohmann::ordered_json::array_t>);
}

// Looks the node up afresh at each call. Adding a sibling can move the elements in memory, so a
// stored reference to the node could dangle, while container and position still find it.
nlohmann::ordered_json& Encoder::json() const {
    if (array_) return (*array_)[position_];
    if (object_) return (object_->begin() + std::ptrdiff_t(position_))->second;
    return *target_;
}

CodingPath Encoder::codingPath() const { return detail::pathOf(*document_.top, document_.topPath, json()); }

KeyedEncoder Encoder::keyedContainer() {
    nlohmann::ordered_json& node = json();
    // An object already there is kept, so asking twice goes on adding to the same members. Another
    // kind of value is a programming error, not bad data.
    if (node.is_null()) node = nlohmann::ordered_json::object();
    if (!node.is_object()) DK_FATAL("Asked for a keyed container where another value was already encoded");
    return KeyedEncoder(*this);
}

UnkeyedEncoder Encoder::unkeyedContainer() {
    nlohmann::ordered_json& node = json();
    if (node.is_null()) node = nlohmann::ordered_json::array();
    if (!node.is_array()) DK_FATAL("Asked for an unkeyed container where another value was already encoded");
    return UnkeyedEncoder(*this);
}

void Encoder::encodeNil() { json() = nullptr; }

DKError Encoder::invalidValueError(std::string debugDescription) const {
    return makeCodingError(DKCodingInvalidValueError, codingPath(), std::move(debugDescription));
}

namespace {

// Makes room for one more member. The members' key is const, so the vector's own growth
// would copy every member's whole subtree; here the values are moved instead. Most
// objects a document writes have one or two members (a specialisation, a position), so
// room starts at two: a saved document holds tens of thousands of them.
void reserveOneMore(nlohmann::ordered_json::object_t& object) {
    if (object.size() < object.capacity()) return;
    nlohmann::ordered_json::object_t grown;
    grown.reserve(std::max<std::size_t>(2, object.capacity() * 2));
    for (auto& member : object) grown.emplace_back(member.first, std::move(member.second));
    // Swapping the contents leaves the object itself at its address, which child encoders hold.
    object.swap(grown);
}

} // namespace

// Gives the place for a key, null until something is encoded there. The members are a plain list
// in insertion order, so each call searches them from the start.
Encoder KeyedEncoder::encoder(std::string_view key) {
    auto* object = encoder_.json().get_ptr<nlohmann::ordered_json::object_t*>();
    if (!object) DK_FATAL("A keyed container's node no longer holds an object");
    auto member = std::find_if(object->begin(), object->end(), [&](const auto& m) { return m.first == key; });
    if (member != object->end()) {
        // A key encoded again loses its old value but keeps its first position, so no key appears
        // twice.
        member->second = nullptr;
    } else {
        reserveOneMore(*object);
        object->emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(nullptr));
        // Adding the member may have invalidated the iterator from the search, so it is taken
        // anew.
        member = object->end() - 1;
    }
    return encoder_.child(object, nullptr, std::size_t(member - object->begin()));
}

// encoder has already left a null under the key, so nothing more is to be written.
void KeyedEncoder::encodeNil(std::string_view key) { encoder(key); }

KeyedEncoder KeyedEncoder::nestedKeyedContainer(std::string_view key) { return encoder(key).keyedContainer(); }

UnkeyedEncoder KeyedEncoder::nestedUnkeyedContainer(std::string_view key) { return encoder(key).unkeyedContainer(); }

std::size_t UnkeyedEncoder::count() const { return encoder_.json().size(); }

Encoder UnkeyedEncoder::nextEncoder() {
    auto* array = encoder_.json().get_ptr<nlohmann::ordered_json::array_t*>();
    if (!array) DK_FATAL("An unkeyed container's node no longer holds an array");
    // The element exists as null from this point, and count includes it even if nothing is encoded
    // into it.
    array->emplace_back(nullptr);
    return encoder_.child(nullptr, array, array->size() - 1);
}

void UnkeyedEncoder::encodeNil() { nextEncoder(); }

KeyedEncoder UnkeyedEncoder::nestedKeyedContainer() { return nextEncoder().keyedContainer(); }

UnkeyedEncoder UnkeyedEncoder::nestedUnkeyedContainer() { return nextEncoder().unkeyedContainer(); }

namespace detail {

void encodeSigned(std::int64_t value, Encoder& encoder) { encoder.json() = value; }

void encodeUnsigned(std::uint64_t value, Encoder& encoder) { encoder.json() = value; }

void encodeDouble(double value, Encoder& encoder) {
    // JSON has no spelling for these values. Refusing them here, before they enter the tree, lets
    // the error name the node's path.
    if (!std::isfinite(value)) {
        throw encoder.invalidValueError("The number " +
                                        std::string(std::isnan(value) ? "nan"
                                                    : value > 0       ? "inf"
                                                                      : "-inf") +
                                        " cannot be written as JSON.");
    }
    encoder.json() = value;
}

std::string writeJSONText(const std::function<void(Encoder&)>& write, const DKJSONWritingOptions& options) {
    nlohmann::ordered_json root;
    Encoder encoder(root);
    write(encoder);
    // If the callback encoded nothing, root is still null and the text is "null".
    return DKJSONWriter::write(root, options);
}

} // namespace detail

void JSONCoding<bool>::encode(bool value, Encoder& encoder) { encoder.json() = value; }

void JSONCoding<std::string>::encode(const std::string& value, Encoder& encoder) { encoder.json() = value; }

void JSONCoding<std::vector<std::uint8_t>>::encode(const std::vector<std::uint8_t>& value, Encoder& encoder) {
    encoder.json() = dk::base64Encode(value.data(), value.size());
}

void JSONCoding<nlohmann::ordered_json>::encode(const nlohmann::ordered_json& value, Encoder& encoder) {
    encoder.json() = value;
}

// Goes through the float's shortest text so that the document shows the number as a float would
// print. Widened directly, 0.1f would be written as 0.10000000149011612; read back from "0.1" as a
// double, it is written as 0.1.
void JSONCoding<float>::encode(float value, Encoder& encoder) {
    if (!std::isfinite(value)) {
        // Called for its error: a value that is not finite makes encodeDouble throw.
        detail::encodeDouble(double(value), encoder);
        return;
    }
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, result.ptr, widened);
    encoder.json() = widened;
}

} // namespace dk
