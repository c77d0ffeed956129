#pragma once

// Debug switches and preferences: lookup and typed reading.
//
// A switch "QX_NAME" is read from the environment, or, only when the preference
// QXAllowDebuggingDefaults is true, from the user default named by the key rule
// (QX_XML_RECORDER -> QXXmlRecorder). Values are JSON scalars; null means none.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QX {

struct ConfigFlag {
    uint64_t value;
    const char* name;
};

namespace Config {

using Value = nlohmann::json;

// The user-defaults key of a switch name; none when it cannot be made.
std::optional<std::string> defaults_key(std::string_view name);

// Whether QXAllowDebuggingDefaults is set to a non-zero integer: read once per process.
bool debugging_defaults_allowed();
// The same, read afresh.
bool read_debugging_defaults_allowed();

// The raw value of a switch (null when none).
Value debug_value(const char* name);
Value debug_value(const char* name, bool defaults_allowed);
// An ordinary preference: the current application's domain, then the global one.
Value prefs_value(std::string_view key);

std::optional<int32_t> int_value(const Value& value);
std::optional<bool> bool_value(const Value& value);
std::optional<float> float_value(const Value& value);
std::optional<std::string> string_value(const Value& value);
std::optional<uint64_t> flags_value(const Value& value, std::span<const ConfigFlag> table);
int64_t byte_size_value(const Value& value, int64_t default_value, int64_t min, int64_t max);

} // namespace Config

// Flag text: a leading digit reads the whole text as a number (0x hexadecimal, 0 octal);
// otherwise words separated by " \t\n,;" name flags of the table (case ignored); an
// unknown word is reported on standard error and skipped.
uint64_t parse_flags(std::string_view text, std::span<const ConfigFlag> table);

// "64M", "1.5k", "2G": a number with an optional unit, limited to [min, max] comparing as
// unsigned values; none or no number gives default_value.
int64_t parse_byte_size(const char* text, int64_t default_value, int64_t min, int64_t max);

std::optional<int32_t> prefs_int(std::string_view key);
std::optional<bool> debug_bool(const char* name);
std::optional<int32_t> debug_int(const char* name);
std::optional<float> debug_float(const char* name);
std::optional<std::string> debug_string(const char* name);
std::optional<uint64_t> debug_flags(const char* name, std::span<const ConfigFlag> table);
int64_t debug_byte_size(const char* name, int64_t default_value, int64_t min, int64_t max);

} // namespace QX
