/*
 * Looks up switches and preferences as JSON scalars and converts them to the type the caller asks
 * for. A debug_ helper fetches the raw value through Config::debug_value, which tries the
 * environment first and then, if allowed, the user defaults; a typed reader then interprets it.
 * Environment values are text, while defaults may also hold numbers or booleans, so the readers
 * handle each form separately. A missing value travels as JSON null, which the readers turn into
 * an empty optional or the caller's default. The only state kept between calls is the cached
 * permission to use debugging defaults.
 */
#include "base/Config.h"

#include <DKFoundation/UserDefaults.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace QX {

namespace {

constexpr std::string_view engine_domain = "com.tessaly.Vantrel";
// Longest text, in bytes, that string_value returns and flags_value parses; the rest is cut off.
constexpr size_t max_text_length = 4095;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Accepts a number only if nothing is lost: 3.0 gives 3, while 3.5 and 3000000000 give none.
std::optional<int32_t> exact_int32(double number) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // It must precede the cast, which is undefined for values out of range.
    if (!(number >= INT32_MIN && number <= INT32_MAX)) return std::nullopt;
    const auto integer = static_cast<int32_t>(number);
    if (static_cast<double>(integer) != number) return std::nullopt;
    return integer;
}

std::string bounded(const std::string& text, size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}

} // namespace

namespace Config {

std::optional<std::string> defaults_key(std::string_view name) {
    std::string key;
    try {
        // The key is never longer than the name, so this one reservation covers every push_back
        // below and is the place where running out of memory is caught.
        key.reserve(name.size());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    bool seen_underscore = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            seen_underscore = true;
            continue;
        }
        // Letters before the first underscore keep their case, and so does the letter right after
        // an underscore; other capitals become lower case. QX_DEVICE thus gives QXDevice. The
        // index i - 1 is valid because an underscore has already been passed.
        if (seen_underscore && c >= 'A' && c <= 'Z' && name[i - 1] != '_') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            key.push_back(c);
        }
    }
    return key;
}

bool read_debugging_defaults_allowed() {
    const auto value = dk::UserDefaults::value("QXAllowDebuggingDefaults", dk::UserDefaults::globalDomain);
    if (!value) return false;
    // Read through int_value, so true, 1 and the text "yes" all grant permission, while text that
    // is not a number or a yes/no word does not.
    const auto integer = int_value(*value);
    return integer && *integer != 0;
}

bool debugging_defaults_allowed() {
    // Initialised once, on first call, so a later change of the preference is not noticed until
    // the process restarts.
    static const bool allowed = read_debugging_defaults_allowed();
    return allowed;
}

Value debug_value(const char* name) { return debug_value(name, debugging_defaults_allowed()); }

Value debug_value(const char* name, bool defaults_allowed) {
    // A variable that is set wins even when its text is empty, and it needs no permission.
    if (const char* text = std::getenv(name)) return Value(text);
    if (!defaults_allowed) return nullptr;
    const auto key = defaults_key(name);
    if (!key) return nullptr;
    const std::string domains[] = {dk::UserDefaults::currentApplicationDomain(),
                                   std::string(dk::UserDefaults::globalDomain), std::string(engine_domain)};
    // The first domain holding the key decides: application, then global, then the engine's own. A
    // value of an unsuitable type still ends the search, and the typed reader then gives none.
    for (const auto& domain : domains) {
        if (auto value = dk::UserDefaults::value(*key, domain)) return *value;
    }
    return nullptr;
}

// Unlike debug_value, this uses the key unchanged, ignores the environment and needs no
// permission.
Value prefs_value(std::string_view key) {
    if (auto value = dk::UserDefaults::value(key, dk::UserDefaults::currentApplicationDomain())) return *value;
    if (auto value = dk::UserDefaults::value(key, dk::UserDefaults::globalDomain)) return *value;
    return nullptr;
}

std::optional<int32_t> int_value(const Value& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number()) return exact_int32(value.get<double>());
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (equal_ignoring_case(text, "yes") || equal_ignoring_case(text, "true")) return 1;
    if (equal_ignoring_case(text, "no") || equal_ignoring_case(text, "false")) return 0;
    if (text.empty()) return std::nullopt;
    const char first = text[0];
    // Text must start with a digit or sign, so leading spaces are refused. Parsing stops at the
    // first other character: "12px" gives 12.
    if (first != '+' && first != '-' && !std::isdigit(static_cast<unsigned char>(first))) return std::nullopt;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    // Text out of range is clamped, unlike a JSON number: "3000000000" gives 2147483647, while the
    // number 3000000000 gives none.
    return static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
}

std::optional<bool> bool_value(const Value& value) {
    const auto integer = int_value(value);
    if (!integer) return std::nullopt;
    return *integer != 0;
}

std::optional<float> float_value(const Value& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        const auto narrowed = static_cast<float>(number);
        // A number must survive the trip through float unchanged: 0.5 is accepted, 0.1 is not.
        // Text is rounded instead, so "0.1" gives the nearest float.
        if (static_cast<double>(narrowed) != number) return std::nullopt;
        return narrowed;
    }
    if (value.is_string()) {
        return static_cast<float>(std::strtod(value.get_ref<const std::string&>().c_str(), nullptr));
    }
    return std::nullopt;
}

std::optional<std::string> string_value(const Value& value) {
    if (!value.is_string()) return std::nullopt;
    return bounded(value.get<std::string>(), max_text_length);
}

std::optional<uint64_t> flags_value(const Value& value, std::span<const ConfigFlag> table) {
    if (value.is_number()) {
        const auto integer = int_value(value);
        if (!integer) return std::nullopt;
        // Widened through int64_t so that the sign extends: -1 sets all 64 bits.
        return static_cast<uint64_t>(static_cast<int64_t>(*integer));
    }
    if (value.is_string()) return parse_flags(bounded(value.get<std::string>(), max_text_length), table);
    return std::nullopt;
}

int64_t byte_size_value(const Value& value, int64_t default_value, int64_t min, int64_t max) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number()) {
        const double number = value.get<double>();
        // The limits are -2^63 and 2^63. The upper one is excluded because 2^63 itself does not
        // fit in int64_t, and NaN fails the test as well.
        if (!(number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)) return default_value;
        const auto integer = static_cast<int64_t>(number);
        return static_cast<double>(integer) == number ? integer : default_value;
    }
    if (value.is_string()) {
        return parse_byte_size(bounded(value.get<std::string>(), 255).c_str(), default_value, min, max);
    }
    return default_value;
}

} // namespace Config

uint64_t parse_flags(std::string_view text, std::span<const ConfigFlag> table) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        // Copied into a std::string because strtoull needs a terminated string, which a
        // string_view does not promise.
        return std::strtoull(std::string(text).c_str(), nullptr, 0);
    }
    constexpr std::string_view separators = " \t\n,;";
    uint64_t result = 0;
    size_t position = 0;
    while (position < text.size()) {
        const size_t start = text.find_first_not_of(separators, position);
        if (start == std::string_view::npos) break;
        // For the last word find_first_of returns npos, the largest size_t, so the minimum becomes
        // the end of the text. In "a, b" the words span 0 to 1 and 3 to 4.
        const size_t end = std::min(text.find_first_of(separators, start), text.size());
        const std::string_view word = text.substr(start, end - start);
        bool known = false;
        for (const auto& flag : table) {
            if (equal_ignoring_case(word, flag.name)) {
                result |= flag.value;
                known = true;
                break;
            }
        }
        if (!known) std::fprintf(stderr, "unknown config flag `%.*s`\n", static_cast<int>(word.size()), word.data());
        position = end;
    }
    return result;
}

int64_t parse_byte_size(const char* text, int64_t default_value, int64_t min, int64_t max) {
    if (!text) return default_value;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end == text) return default_value;
    double factor = 1;
    // Only the character right after the number is examined: "1.5k" gives 1536, "64MB" reads like
    // "64M", and "64 M" is plain 64.
    switch (*end) {
    case 'K':
    case 'k': factor = 1024.0; break;
    case 'M':
    case 'm': factor = 1024.0 * 1024.0; break;
    case 'G':
    case 'g': factor = 1024.0 * 1024.0 * 1024.0; break;
    default: break;
    }
    const double product = number * factor;
    uint64_t size = 0;
    // Converting a double of 2^64 or more to uint64_t is undefined, so such values saturate first.
    // Negative products and NaN fail both tests and leave the size at 0.
    if (product >= 18446744073709551616.0) {
        size = UINT64_MAX;
    } else if (product > 0) {
        size = static_cast<uint64_t>(product);
    }
    size = std::min(size, static_cast<uint64_t>(max));
    // Applied after max, so min wins if the two conflict. Since the comparison is unsigned, a max
    // of -1 becomes the largest value and limits nothing.
    size = std::max(size, static_cast<uint64_t>(min));
    return static_cast<int64_t>(size);
}

std::optional<int32_t> prefs_int(std::string_view key) { return Config::int_value(Config::prefs_value(key)); }
std::optional<bool> debug_bool(const char* name) { return Config::bool_value(Config::debug_value(name)); }
std::optional<int32_t> debug_int(const char* name) { return Config::int_value(Config::debug_value(name)); }
std::optional<float> debug_float(const char* name) { return Config::float_value(Config::debug_value(name)); }
std::optional<std::string> debug_string(const char* name) { return Config::string_value(Config::debug_value(name)); }

std::optional<uint64_t> debug_flags(const char* name, std::span<const ConfigFlag> table) {
    return Config::flags_value(Config::debug_value(name), table);
}

int64_t debug_byte_size(const char* name, int64_t default_value, int64_t min, int64_t max) {
    return Config::byte_size_value(Config::debug_value(name), default_value, min, max);
}

} // namespace QX
