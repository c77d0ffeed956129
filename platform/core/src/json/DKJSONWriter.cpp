#include "DKFoundation/DKJSONWriter.h"

#include <nlohmann/json.hpp>

#include "runtime/RuntimeInternal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <string_view>
#include <vector>

namespace {

using dk::runtime::isValidUTF8;

template <typename Json>
class Writer {
    // The containers themselves: walking them directly spares the library's generic
    // iterator, which asks for the value's kind at every step.
    using Object = typename Json::object_t;
    using Array = typename Json::array_t;

public:
    Writer(const DKJSONWritingOptions& options) : options_(options) {}

    std::string finish(const Json& value) {
        // Room for the whole text at once: growing by doubling would touch about three
        // times the text's size in fresh memory, a page fault per page, for a large
        // document more than the writing itself costs.
        out_.reserve(roomFor(value, 0) + 1);
        write(value, 0);
        if (options_.appendNewline) out_ += '\n';
        return std::move(out_);
    }

private:
    // About the text's size: exact for the structure, twice each string's bytes (most
    // have nothing to escape), the longest form of each number. Only the pages written
    // cost anything, and a text that needs more simply grows.
    size_t roomFor(const Json& value, int depth) const {
        const size_t line = options_.prettyPrinted ? 1 + size_t(depth + 1) * 2 : 0;
        switch (value.type()) {
        case nlohmann::json::value_t::string: return 2 + 2 * value.template get_ref<const std::string&>().size();
        case nlohmann::json::value_t::array: {
            size_t room = 2 + line;
            for (const Json& element : value.template get_ref<const Array&>())
                room += 1 + line + roomFor(element, depth + 1);
            return room;
        }
        case nlohmann::json::value_t::object: {
            size_t room = 2 + line;
            for (const auto& [key, member] : value.template get_ref<const Object&>())
                room += 6 + line + 2 * key.size() + roomFor(member, depth + 1);
            return room;
        }
        default: return 32;
        }
    }

    void write(const Json& value, int depth) {
        switch (value.type()) {
        case nlohmann::json::value_t::null: out_ += "null"; break;
        case nlohmann::json::value_t::boolean: out_ += value.template get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: appendNumber(value.template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: appendNumber(value.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: writeDouble(value.template get<double>()); break;
        case nlohmann::json::value_t::string: writeString(value.template get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::array: writeArray(value, depth); break;
        case nlohmann::json::value_t::object: writeObject(value, depth); break;
        default: throw invalid("A binary or discarded value cannot be written as JSON.");
        }
    }

    template <typename Number>
    void appendNumber(Number number) {
        char text[64];
        auto result = std::to_chars(text, text + sizeof text, number);
        out_.append(text, result.ptr);
    }

    void writeDouble(double value) {
        if (!std::isfinite(value)) {
            throw invalid("The number " +
                          std::string(std::isnan(value) ? "nan"
                                      : value > 0       ? "inf"
                                                        : "-inf") +
                          " cannot be written as JSON.");
        }
        // The shortest text that reads back as the same double; it never ends in ".0".
        appendNumber(value);
    }

    // Bytes written as they stand, in runs: most strings have nothing to escape.
    static bool plain(unsigned char c, bool escapeSlashes) {
        return c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes);
    }

    void writeString(const std::string& text) {
        if (!isValidUTF8(text)) throw invalid("A string that is not valid UTF-8 cannot be written as JSON.");
        static const char* hex = "0123456789abcdef";
        out_ += '"';
        const char* run = text.data();
        const char* const end = run + text.size();
        while (run != end) {
            const char* stop = run;
            while (stop != end && plain(static_cast<unsigned char>(*stop), options_.escapeSlashes)) ++stop;
            out_.append(run, stop);
            if (stop == end) break;
            run = stop + 1;
            auto c = static_cast<unsigned char>(*stop);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += options_.escapeSlashes ? "\\/" : "/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 15];
            }
        }
        out_ += '"';
    }

    void newline(int depth) {
        if (!options_.prettyPrinted) return;
        out_ += '\n';
        out_.append(size_t(depth) * 2, ' ');
    }

    void writeArray(const Json& value, int depth) {
        const Array& array = value.template get_ref<const Array&>();
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        size_t index = 0;
        for (const Json& element : array) {
            if (index > 0) out_ += ',';
            newline(depth + 1);
            path_.push_back({nullptr, index});
            write(element, depth + 1);
            path_.pop_back();
            ++index;
        }
        newline(depth);
        out_ += ']';
    }

    void writeObject(const Json& value, int depth) {
        const Object& object = value.template get_ref<const Object&>();
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        // One list of members per depth, kept from object to object.
        if (membersByDepth_.size() <= size_t(depth)) membersByDepth_.resize(size_t(depth) + 1);
        auto& members = membersByDepth_[size_t(depth)];
        members.clear();
        for (const auto& [key, member] : object) members.emplace_back(&key, &member);
        // std::string compares as unsigned bytes, which is the order the formats ask for.
        if (options_.sortedKeys) {
            const auto byKey = [](const auto& a, const auto& b) { return *a.first < *b.first; };
            // Objects of a few members, the most common by far, are sorted in place by
            // insertion (stable too) instead of through stable_sort's buffer.
            if (members.size() <= 16) {
                for (auto it = members.begin(); it != members.end(); ++it) {
                    std::rotate(std::upper_bound(members.begin(), it, *it, byKey), it, it + 1);
                }
            } else {
                std::stable_sort(members.begin(), members.end(), byKey);
            }
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            path_.push_back({key, 0});
            writeString(*key);
            out_ += options_.prettyPrinted ? " : " : ":";
            write(*value, depth + 1);
            path_.pop_back();
        }
        newline(depth);
        out_ += '}';
    }

    DKError invalid(std::string description) const {
        dk::CodingPath path;
        for (const Step& step : path_)
            path.push_back(step.key ? dk::CodingKey::key(*step.key) : dk::CodingKey::index(int(step.index)));
        return dk::makeCodingError(DKCodingInvalidValueError, std::move(path), std::move(description));
    }

    // Where the writer is, spelled out only when an error names it: a key, or else an index.
    struct Step {
        const std::string* key;
        size_t index;
    };

    const DKJSONWritingOptions& options_;
    std::string out_;
    std::vector<Step> path_;
    // A deque: growing it for a deeper object leaves the lists of the objects around it in place.
    std::deque<std::vector<std::pair<const std::string*, const Json*>>> membersByDepth_;
};

} // namespace

std::string DKJSONWriter::write(const nlohmann::ordered_json& value, const DKJSONWritingOptions& options) {
    return Writer<nlohmann::ordered_json>(options).finish(value);
}

std::string DKJSONWriter::write(const nlohmann::json& value, const DKJSONWritingOptions& options) {
    return Writer<nlohmann::json>(options).finish(value);
}
