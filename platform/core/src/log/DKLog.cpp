/*
 * Drops messages below a minimum level and passes the rest to one process-wide sink, or to
 * standard error while none is set. A single mutex covers both replacing the sink and calling it,
 * so messages from several threads are delivered one at a time.
 */
#include "DKFoundation/DKLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Created on first use, so logging works even from another file's static initialisers.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

DKLog::Sink& currentSink() {
    static DKLog::Sink sink;
    return sink;
}

// The lowest level that passes, read once from DK_LOG_LEVEL.
DKLogLevel minimumLevel() {
    static const DKLogLevel level = [] {
        const char* text = std::getenv("DK_LOG_LEVEL");
        if (text && std::strcmp(text, "debug") == 0) return DKLogLevel::debug;
        if (text && std::strcmp(text, "info") == 0) return DKLogLevel::info;
        // Unset or other text keeps the standard level; the variable can only let more through.
        return DKLogLevel::standard;
    }();
    return level;
}

} // namespace

DKLog::DKLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool DKLog::isEnabled(DKLogLevel level) const { return level >= minimumLevel(); }

void DKLog::log(DKLogLevel level, std::string_view message) const {
    if (!isEnabled(level)) return;
    // Held while the sink runs, and not recursive: a sink must not log an enabled message or call
    // setSink itself.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(*this, level, message);
        return;
    }
    std::fprintf(stderr, "%s[%s] %.*s: %.*s\n", subsystem_.c_str(), category_.c_str(),
                 static_cast<int>(DKLogLevelName(level).size()), DKLogLevelName(level).data(),
                 static_cast<int>(message.size()), message.data());
}

void DKLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

std::string_view DKLogLevelName(DKLogLevel level) {
    switch (level) {
    case DKLogLevel::debug: return "debug";
    case DKLogLevel::info: return "info";
    case DKLogLevel::standard: return "default";
    case DKLogLevel::error: return "error";
    case DKLogLevel::fault: return "fault";
    }
    return "default";
}
