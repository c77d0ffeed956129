/*
 * Turns a failed submission's error and encoder records into a one-line text and a JSON report,
 * keeps a bounded queue of such reports, and names the archive file. The text and the report are
 * built independently from the same EncoderInfo list.
 */
#include "gpu/DeviceError.h"

#include <utility>

namespace QX {

std::string encoder_summary(std::span<const EncoderInfo> encoders) {
    if (encoders.empty()) return "no debug info";
    constexpr size_t limit = 8191;
    std::string text;
    for (const EncoderInfo& info : encoders) {
        if (!text.empty()) text += ' ';
        text += '{';
        bool first = true;
        if (info.error_state != 0) {
            text += "State " + std::to_string(info.error_state) + ";";
            first = false;
        }
        for (const std::string& signpost : info.signposts) {
            if (!first) text += ' ';
            first = false;
            // The length is tested before a signpost is added, so the text can pass the limit by
            // one signpost. It counts all encoders so far, and the break leaves only the current
            // one, whose closing brace still follows.
            if (text.size() > limit) {
                text += "...";
                break;
            }
            text += signpost + ";";
        }
        text += '}';
    }
    return text;
}

nlohmann::json error_report(const DeviceError& error, const nlohmann::json& device_info,
                            std::span<const EncoderInfo> encoders) {
    nlohmann::json report = nlohmann::json::object();
    report["errorCode"] = error.code;
    // Empty strings and lists are left out instead of written empty, so a reader must treat these
    // keys as optional.
    if (!error.description.empty()) report["errorString"] = error.description;
    report["deviceInfo"] = device_info;
    if (!encoders.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const EncoderInfo& info : encoders) {
            nlohmann::json entry = {{"errorState", info.error_state}};
            if (!info.label.empty()) entry["label"] = info.label;
            if (!info.signposts.empty()) entry["signposts"] = info.signposts;
            list.push_back(std::move(entry));
        }
        report["encoders"] = std::move(list);
    }
    return report;
}

void DeviceReports::add(nlohmann::json report) {
    // Testing for equality is enough because add is the only place that grows the queue, by one
    // each time. The 65th report pushes out the first and makes dropped_ 1.
    if (reports_.size() == limit) {
        reports_.pop_front();
        ++dropped_;
    }
    reports_.push_back(std::move(report));
}

namespace {

// The flags' values, as the Vulkan device reads them from its debug-error byte.
enum DebugErrorFlag : uint8_t { debug_extra_signposts = 1, debug_export_archive = 2, debug_draw_per_encoder = 4 };

constexpr ConfigFlag debug_error_flag_names[] = {
    {debug_extra_signposts, "extra-signposts"},
    {debug_export_archive, "export-archive"},
    {debug_draw_per_encoder, "draw-per-encoder"},
};

} // namespace

std::span<const ConfigFlag> debug_error_flags() { return debug_error_flag_names; }

std::string device_error_archive_name(std::time_t when) {
    std::tm local{};
    char name[64];
    // localtime_r gives null for a time it cannot convert and strftime gives 0 when the buffer is
    // too small; either leads to the name in plain seconds.
    if (localtime_r(&when, &local) && std::strftime(name, sizeof name, "QXDeviceError-%F-%H%M%S.qxar", &local))
        return name;
    return "QXDeviceError-" + std::to_string(static_cast<long>(when)) + ".qxar";
}

} // namespace QX
