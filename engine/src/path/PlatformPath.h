#pragma once

// Platform paths (GXPath) as QXPath values. Small paths are wrapped directly; larger
// ones keep their tight bounds once computed.

#include "base/Refcount.h"

#include <Vantrel/QXPath.h>

#include <mutex>
#include <optional>

namespace QX::Path {

struct PlatformPathInfo : Refcount<PlatformPathInfo> {
    explicit PlatformPathInfo(GXPath p) : path(std::move(p)) {}
    GXPath path;
    std::mutex lock;
    std::optional<GXRect> bounds;
};

extern const QXPathCallbacks cached_gxpath_callbacks;

// The largest platform path wrapped without a bounds cache.
inline constexpr size_t primitive_gxpath_elements = 16;

// The platform path as a path value holding one reference (release with call_release).
QXPath make_with_gx_path(const GXPath& path);

} // namespace QX::Path
