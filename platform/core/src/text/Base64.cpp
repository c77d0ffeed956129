#include "DKFoundation/Base64.h"

namespace dk {

namespace {

int sextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, Base64Padding padding) {
    if (padding == Base64Padding::required && text.size() % 4 != 0) return std::nullopt;
    size_t equals = 0;
    while (equals < text.size() && equals < 2 && text[text.size() - 1 - equals] == '=') ++equals;
    text.remove_suffix(equals);
    // One sextet cannot make a byte; "x=y=" and the like leave one behind.
    if (text.size() % 4 == 1) return std::nullopt;
    if (padding == Base64Padding::required && equals != (4 - text.size() % 4) % 4) return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        int value = sextetOf(c);
        if (value < 0) return std::nullopt;
        group = (group << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(std::uint8_t((group >> bits) & 0xFF));
        }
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
