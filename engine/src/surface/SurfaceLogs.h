#pragma once

// The surface logs: "surface-pool" and "shared-surface" of the engine's subsystem, written
// at info level only while the switch QX_LOG_SURFACES is on (read once).

#include <DKFoundation/DKLog.h>

#include <cstdio>
#include <string>

namespace QX {

const DKLog& surface_pool_log();
const DKLog& shared_surface_log();
bool surface_logging_enabled();

template <typename... Values>
std::string format_text(const char* format, Values... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

template <typename... Values>
void log_surface(const DKLog& log, const char* format, Values... values) {
    if (!surface_logging_enabled()) return;
    std::string text = format_text(format, values...);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    log.log(DKLogLevel::info, text);
}

} // namespace QX
