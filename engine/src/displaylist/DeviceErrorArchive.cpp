/*
 * Writes the recording of a failed frame to the temporary folder, with the device's error report
 * as archive metadata. The device's export claim is taken first, so a call without one does no
 * work. Running out of memory while encoding, a missing temporary folder and a failed write each
 * end in nullopt instead of an exception.
 */
#include "displaylist/DeviceErrorArchive.h"

#include "base/Logs.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "gpu/DeviceError.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>

#include <ctime>
#include <filesystem>
#include <new>

namespace QX::DisplayList {

std::optional<std::string> export_failed_frame(Vulkan::Device& device, const Contents& contents) {
    if (!device.claim_export_archive()) return std::nullopt;
    const std::vector<nlohmann::json> reports = device.reports();
    // The latest report describes the failure; without any, a device-lost report is made up so
    // that the metadata is still valid JSON.
    const nlohmann::json report =
        reports.empty() ? error_report({DeviceError::device_lost, "the frame failed"}, device.device_info(), {})
                        : reports.back();
    const std::string metadata = report.dump();
    // Placeholders keep image identity and size without reading back or compressing pixels.
    DefaultArchiveDelegate delegate(DefaultArchiveDelegate::image_placeholders);
    delegate.set_metadata(Bytes(metadata.begin(), metadata.end()));
    std::optional<OwnedBytes> bytes;
    try {
        bytes = encode_contents(contents, &delegate);
    } catch (const std::bad_alloc&) {
        bytes.reset();
    }
    if (!bytes) return std::nullopt;
    std::error_code no_folder;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(no_folder);
    if (no_folder) return std::nullopt;
    const std::string path = (folder / device_error_archive_name(std::time(nullptr))).string();
    try {
        DKFileManager::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes->bytes.get()), bytes->size),
                                 DKDataWritingOptions{.atomic = true});
    } catch (const DKError&) {
        return std::nullopt;
    }
    misc_log().log(DKLogLevel::standard, "serialized the failed frame's recording to " + path);
    return path;
}

} // namespace QX::DisplayList
