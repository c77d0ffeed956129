/*
 * Each log is built on the first call that asks for it; should_emit_signposts is consulted again
 * on every signposts_log call.
 */
#include "base/Logs.h"

#include "base/Switches.h"

namespace QX {

const DKLog& misc_log() {
    static const DKLog log(log_subsystem, "misc");
    return log;
}

const DKLog& error_log() {
    static const DKLog log(log_subsystem, "error");
    return log;
}

const DKLog* signposts_log() {
    static const DKLog log(log_subsystem, "signposts");
    return should_emit_signposts() ? &log : nullptr;
}

} // namespace QX
