#include "DKFoundation/Base64.h"
#include "DKFoundation/DKJSONValueCoding.h"

#include <charconv>

namespace dk {

Encoder::Encoder(nlohmann::ordered_json& target, CodingPath codingPath)
    : root_(&target), rootDepth_(codingPath.size()), path_(std::move(codingPath)) {}

nlohmann::ordered_json& Encoder::json() const {
    // Walked from the root each time: members added to a parent since this encoder
    // was made may have moved the node.
    nlohmann::ordered_json* node = root_;
    for (size_t i = rootDepth_; i < path_.size(); ++i) {
        const CodingKey& key = path_[i];
        node = key.intValue ? &(*node)[size_t(*key.intValue)] : &(*node)[key.stringValue];
    }
    return *node;
}

Encoder Encoder::child(CodingKey key) const {
    CodingPath path = path_;
    path.push_back(std::move(key));
    return Encoder(root_, rootDepth_, std::move(path));
}

KeyedEncoder Encoder::keyedContainer() {
    nlohmann::ordered_json& node = json();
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
    return makeCodingError(DKCodingInvalidValueError, path_, std::move(debugDescription));
}

Encoder KeyedEncoder::encoder(std::string_view key) {
    encoder_.json()[std::string(key)] = nullptr;
    return encoder_.child(CodingKey::key(std::string(key)));
}

void KeyedEncoder::encodeNil(std::string_view key) { encoder(key); }

KeyedEncoder KeyedEncoder::nestedKeyedContainer(std::string_view key) { return encoder(key).keyedContainer(); }

UnkeyedEncoder KeyedEncoder::nestedUnkeyedContainer(std::string_view key) { return encoder(key).unkeyedContainer(); }

std::size_t UnkeyedEncoder::count() const { return encoder_.json().size(); }

Encoder UnkeyedEncoder::nextEncoder() {
    nlohmann::ordered_json& array = encoder_.json();
    array.push_back(nullptr);
    return encoder_.child(CodingKey::index(int(array.size() - 1)));
}

void UnkeyedEncoder::encodeNil() { nextEncoder(); }

KeyedEncoder UnkeyedEncoder::nestedKeyedContainer() { return nextEncoder().keyedContainer(); }

UnkeyedEncoder UnkeyedEncoder::nestedUnkeyedContainer() { return nextEncoder().unkeyedContainer(); }

namespace detail {

void encodeSigned(std::int64_t value, Encoder& encoder) { encoder.json() = value; }

void encodeUnsigned(std::uint64_t value, Encoder& encoder) { encoder.json() = value; }

void encodeDouble(double value, Encoder& encoder) {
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

void JSONCoding<float>::encode(float value, Encoder& encoder) {
    if (!std::isfinite(value)) {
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
