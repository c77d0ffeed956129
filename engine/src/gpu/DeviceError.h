#pragma once

// What a device reports when GPU work fails: the error itself, the passes that were encoded
// into the failed submission, and the JSON report written beside the error log.

#include "base/Config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace QX {

struct DeviceError {
    enum Code : int32_t {
        none = 0,
        out_of_memory = 1,
        device_lost = 2,
        shader_compile = 3,
        no_pipeline = 4,
        unsupported = 5,
        invalid_request = 6,
    };
    int32_t code = none;
    std::string description;
    explicit operator bool() const { return code != none; }
};

// One encoder of a failed submission: its state (0 when nothing is known of it), its label
// and the debug signposts written while encoding it.
struct EncoderInfo {
    uint32_t error_state = 0;
    std::string label;
    std::vector<std::string> signposts;
};

// "{State 1; sign; post;} {…}", cut with "..." once longer than 8191 bytes; "no debug info"
// without encoders.
std::string encoder_summary(std::span<const EncoderInfo> encoders);

// The report: "errorCode", "errorString", "deviceInfo" and, with encoders, "encoders".
nlohmann::json error_report(const DeviceError& error, const nlohmann::json& device_info,
                            std::span<const EncoderInfo> encoders);

// The reports a device keeps for whoever asks later: the newest `limit`, the oldest dropped
// first and counted, so that a device failing frame after frame for hours holds a bounded
// amount. Not synchronised: the device holds its error lock around it.
class DeviceReports {
public:
    static constexpr size_t limit = 64;

    void add(nlohmann::json report);
    // Oldest first.
    std::vector<nlohmann::json> all() const { return {reports_.begin(), reports_.end()}; }
    const nlohmann::json* newest() const { return reports_.empty() ? nullptr : &reports_.back(); }
    uint64_t dropped() const { return dropped_; }

private:
    std::deque<nlohmann::json> reports_;
    uint64_t dropped_ = 0;
};

// The names of the switch QX_DEBUG_ERRORS: "extra-signposts" (1), "export-archive" (2),
// "draw-per-encoder" (4).
std::span<const ConfigFlag> debug_error_flags();

// The file name of a failed frame's archive at that time, in local time:
// "QXDeviceError-%F-%H%M%S.qxar", or "QXDeviceError-<seconds>.qxar" when it cannot be formatted.
std::string device_error_archive_name(std::time_t when);

} // namespace QX
