/*
 * Makes the surface logs and reads their switch on first call; an unset switch counts as off, and
 * each result stays for good.
 */
#include "surface/SurfaceLogs.h"

#include "base/Config.h"
#include "base/Logs.h"

namespace QX {

const DKLog& surface_pool_log() {
    static const DKLog log(log_subsystem, "surface-pool");
    return log;
}

const DKLog& shared_surface_log() {
    static const DKLog log(log_subsystem, "shared-surface");
    return log;
}

bool surface_logging_enabled() {
    static const bool enabled = debug_bool("QX_LOG_SURFACES").value_or(false);
    return enabled;
}

} // namespace QX
