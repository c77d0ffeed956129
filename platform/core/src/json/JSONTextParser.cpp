#include "JSONTextParser.h"

#include "DKFoundation/DKCodingError.h"

#include "runtime/RuntimeInternal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace dk::detail {

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    nlohmann::json parse() {
        // A byte-order mark may open the text; a first byte that starts one must finish it.
        if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) {
            if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF)
                fail();
            p_ += 3;
        }
        nlohmann::json root;
        // The containers still open, innermost last. Each is a member of a map (whose
        // nodes never move) or the last element of an array that grows only once the
        // container is closed, so the pointers stay valid while they are open.
        std::vector<nlohmann::json*> open;
        nlohmann::json* slot = &root;
        for (;;) {
            if (readValueOpening(*slot)) {
                if (open.size() == maximumJSONNestingDepth) failTooDeep();
                open.push_back(slot);
                slot = firstSlotOf(*slot);
                if (slot) continue;
                open.pop_back();
            }
            // After a value: close containers until one takes another member.
            for (;;) {
                if (open.empty()) {
                    skipWhitespace();
                    if (p_ != end_) fail();
                    return root;
                }
                slot = nextSlotOf(*open.back());
                if (slot) break;
                open.pop_back();
            }
        }
    }

private:
    [[noreturn]] void fail() const {
        throw makeCodingError(DKCodingDataCorruptedError, {},
                              "The given data was not valid JSON (the fault is near byte " +
                                  std::to_string(p_ - begin_ + 1) + ").");
    }

    // Refused where the limit is passed, without reading on: the rest of the text could only
    // cost time and memory for a value no document of ours holds.
    [[noreturn]] void failTooDeep() const {
        throw makeCodingError(DKCodingDataCorruptedError, {},
                              "The given data was not valid JSON: values are nested more than " +
                                  std::to_string(maximumJSONNestingDepth) + " deep (near byte " +
                                  std::to_string(p_ - begin_) + ").");
    }

    void skipWhitespace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    void expect(char c) {
        skipWhitespace();
        if (p_ == end_ || *p_ != c) fail();
        ++p_;
    }

    // Reads a value into `target`; true when it opens a container whose members follow.
    bool readValueOpening(nlohmann::json& target) {
        skipWhitespace();
        if (p_ == end_) fail();
        switch (*p_) {
        case '{':
            ++p_;
            target = nlohmann::json::object();
            return true;
        case '[':
            ++p_;
            target = nlohmann::json::array();
            return true;
        case '"':
            ++p_;
            target = readString();
            return false;
        case 't':
            readLiteral("true");
            target = true;
            return false;
        case 'f':
            readLiteral("false");
            target = false;
            return false;
        case 'n':
            readLiteral("null");
            target = nullptr;
            return false;
        default: readNumber(target); return false;
        }
    }

    // Where the first member of a container just opened goes; none when it is empty and closed.
    nlohmann::json* firstSlotOf(nlohmann::json& container) {
        skipWhitespace();
        const char close = container.is_object() ? '}' : ']';
        if (p_ != end_ && *p_ == close) {
            ++p_;
            return nullptr;
        }
        return memberSlot(container);
    }

    // Where the next member of an open container goes; none when the container closes here.
    nlohmann::json* nextSlotOf(nlohmann::json& container) {
        skipWhitespace();
        if (p_ == end_) fail();
        const char close = container.is_object() ? '}' : ']';
        if (*p_ == close) {
            ++p_;
            return nullptr;
        }
        if (*p_ != ',') fail();
        ++p_;
        return memberSlot(container);
    }

    nlohmann::json* memberSlot(nlohmann::json& container) {
        if (container.is_array()) {
            auto& elements = container.get_ref<nlohmann::json::array_t&>();
            // Most arrays of a document hold a pair (a point, a light and a dark value): room
            // for two at once spares growing through one.
            if (elements.empty()) elements.reserve(2);
            return &elements.emplace_back();
        }
        expect('"');
        std::string key = readString();
        expect(':');
        // A key given twice keeps the last value, in the place of the first.
        auto& members = container.get_ref<nlohmann::json::object_t&>();
        return &members[std::move(key)];
    }

    void readLiteral(std::string_view word) {
        if (std::string_view(p_, size_t(end_ - p_)).substr(0, word.size()) != word) fail();
        p_ += word.size();
    }

    static bool plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

    // After the opening quote, up to and past the closing one.
    std::string readString() {
        std::string text;
        for (;;) {
            const char* run = p_;
            bool ascii = true;
            while (p_ != end_ && plain(static_cast<unsigned char>(*p_))) {
                ascii &= static_cast<unsigned char>(*p_) < 0x80;
                ++p_;
            }
            // A run ends at a byte below 0x80, which no multi-byte sequence holds, so a
            // sequence is never cut in two here.
            if (!ascii && !dk::runtime::isValidUTF8(std::string_view(run, size_t(p_ - run)))) fail();
            text.append(run, p_);
            if (p_ == end_) fail();
            const char c = *p_++;
            if (c == '"') return text;
            if (c != '\\') fail(); // a control character
            if (p_ == end_) fail();
            switch (*p_++) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case '/': text += '/'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': appendCodePoint(text, readEscapedCodePoint()); break;
            default: fail();
            }
        }
    }

    unsigned readHex4() {
        if (end_ - p_ < 4) fail();
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            unsigned digit;
            if (c >= '0' && c <= '9') {
                digit = unsigned(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = unsigned(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = unsigned(c - 'A' + 10);
            } else {
                fail();
            }
            value = value << 4 | digit;
        }
        return value;
    }

    // After "\u": a character, surrogate pairs joined; a lone half of a pair is refused.
    char32_t readEscapedCodePoint() {
        const unsigned first = readHex4();
        if (first >= 0xDC00 && first <= 0xDFFF) fail();
        if (first < 0xD800 || first > 0xDBFF) return first;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail();
        p_ += 2;
        const unsigned second = readHex4();
        if (second < 0xDC00 || second > 0xDFFF) fail();
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    static void appendCodePoint(std::string& text, char32_t c) {
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xF0 | (c >> 18));
            text += char(0x80 | ((c >> 12) & 0x3F));
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipDigits() {
        while (p_ != end_ && isDigit(*p_)) ++p_;
    }

    // A number as the grammar spells it: an integer is a signed 64-bit integer when
    // negative, an unsigned one otherwise, and a double when it fits neither or has a
    // fraction or an exponent; a double beyond the type's range is refused.
    void readNumber(nlohmann::json& target) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_ || !isDigit(*p_)) fail();
        if (*p_ == '0') {
            ++p_;
        } else {
            skipDigits();
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) fail();
            skipDigits();
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) fail();
            skipDigits();
        }
        if (integral) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (std::from_chars(start, p_, value).ec == std::errc()) {
                    target = value;
                    return;
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, p_, value).ec == std::errc()) {
                    target = value;
                    return;
                }
            }
        }
        double value = 0;
        const auto result = std::from_chars(start, p_, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero as it always has; too large cannot be represented.
            value = std::strtod(std::string(start, p_).c_str(), nullptr);
            if (!std::isfinite(value)) {
                throw makeCodingError(DKCodingDataCorruptedError, {},
                                      "The given data was not valid JSON: a number is too large to be represented.");
            }
        } else if (result.ec != std::errc() || result.ptr != p_) {
            fail();
        }
        target = value;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
};

} // namespace

nlohmann::json parseJSONText(std::string_view text) { return Parser(text).parse(); }

} // namespace dk::detail
