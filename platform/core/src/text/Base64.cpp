#include "DKFoundation/Base64.h"

#include <array>

namespace dk {

namespace {

// Each character's six bits, or kNotBase64 (top bits set) for one outside the alphabet.
constexpr std::uint8_t kNotBase64 = 0xFF;
constexpr std::array<std::uint8_t, 256> sextets = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotBase64);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t value = 0; value < 64; ++value) table[std::uint8_t(alphabet[value])] = value;
    return table;
}();

} // namespace

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, Base64Padding padding) {
    if (padding == Base64Padding::required && text.size() % 4 != 0) return std::nullopt;
    size_t equals = 0;
    while (equals < text.size() && equals < 2 && text[text.size() - 1 - equals] == '=') ++equals;
    text.remove_suffix(equals);
    // One sextet cannot make a byte; "x=y=" and the like leave one behind.
    if (text.size() % 4 == 1) return std::nullopt;
    if (padding == Base64Padding::required && equals != (4 - text.size() % 4) % 4) return std::nullopt;

    // Whole groups of four characters make three bytes each; a last group of two
    // or three characters makes one or two. A character outside the alphabet
    // shows in the top bits of its group's sextets or-ed together.
    const size_t groups = text.size() / 4, rest = text.size() % 4;
    std::vector<std::uint8_t> bytes(groups * 3 + (rest ? rest - 1 : 0));
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    std::uint8_t* out = bytes.data();
    for (size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const std::uint32_t a = sextets[in[0]], b = sextets[in[1]], c = sextets[in[2]], d = sextets[in[3]];
        if ((a | b | c | d) & 0xC0) return std::nullopt;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out[0] = std::uint8_t(group >> 16), out[1] = std::uint8_t(group >> 8), out[2] = std::uint8_t(group);
    }
    if (rest) {
        std::uint32_t group = 0;
        for (size_t i = 0; i < rest; ++i) {
            const std::uint32_t value = sextets[in[i]];
            if (value == kNotBase64) return std::nullopt;
            group = group << 6 | value;
        }
        group <<= 6 * (4 - rest);
        out[0] = std::uint8_t(group >> 16);
        if (rest == 3) out[1] = std::uint8_t(group >> 8);
    }
    return bytes;
}

std::string base64Encode(const std::uint8_t* bytes, size_t count) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    for (size_t i = 0; i < count; i += 3) {
        size_t left = count - i;
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (left > 1) group |= std::uint32_t(bytes[i + 1]) << 8;
        if (left > 2) group |= bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? alphabet[group & 63] : '=';
    }
    return text;
}

} // namespace dk
