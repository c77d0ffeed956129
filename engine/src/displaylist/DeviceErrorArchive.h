#pragma once

// The archive a device's "export-archive" flag asks for after a frame it failed: the
// recording that was drawn, with the device's report of the failure (JSON) as its metadata,
// written once per setting of the flag to "QXDeviceError-<date>-<time>.qxar" in the
// temporary folder, so that the failure can be replayed elsewhere.

#include <optional>
#include <string>

namespace QX {
namespace Vulkan {
class Device;
}
namespace DisplayList {

class Contents;

// Writes the archive when the flag is set, and clears it; the path written, or none when the
// flag was not set or nothing could be written (best effort: the failure is not the caller's).
std::optional<std::string> export_failed_frame(Vulkan::Device& device, const Contents& contents);

} // namespace DisplayList
} // namespace QX
