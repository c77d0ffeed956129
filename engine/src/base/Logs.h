#pragma once

// The engine's logs: subsystem "com.tessaly.vantrel", one log per category, each made once.

#include <DKFoundation/DKLog.h>

namespace QX {

inline constexpr const char* log_subsystem = "com.tessaly.vantrel";

const DKLog& misc_log();
const DKLog& error_log();
// The signposts log while signposts are to be emitted (see should_emit_signposts), else null.
const DKLog* signposts_log();

} // namespace QX
