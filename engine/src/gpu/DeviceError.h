#pragma once

// What a device reports when GPU work fails: the error itself, the passes that were encoded
// into the failed submission, and the JSON report written beside the error log.

#include <nlohmann/json.hpp>

#include <cstdint>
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

} // namespace QX
