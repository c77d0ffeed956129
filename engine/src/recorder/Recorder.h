#pragma once

// The debug recorder: whether display lists keep an XML description of their drawing,
// whether marked frames are written (to standard output or a log file), and the images
// exported beside the descriptions. Switched on from the environment once per process.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

class GXImage;

namespace QX::XML {
class Document;
}

namespace QX::Recorder {

// Print flags of exported frames, and the one that also exports images.
enum ExportFlag : uint32_t { hide_uuids = 1, rounded = 2, exact_floats = 4, image_data = 8 };

struct Settings {
    bool installed = false;
    bool enabled = false;
    std::optional<std::string> log_file;
    uint32_t export_flags = 0;
    std::optional<std::string> resource_path;
    std::optional<std::map<uint32_t, std::string>> image_names; // only with image_data
    bool resource_folder_made = false;
};

// The switches read afresh; internal_diagnostics allows those meant for internal builds
// only. Announcements go to out.
Settings read_settings(bool internal_diagnostics, std::ostream& out);
// This platform has no build with internal diagnostics: the log file, redirected output and
// saved archives stay off.
bool internal_diagnostics();
// The process-wide settings, read from the environment on first use.
Settings& settings();

struct Frame {
    const char* class_name;
    const void* object;
    double width = 0, height = 0;
    bool linear = false;
    double time = 0;
};

// Writes one frame's description to the log file or, without one, to out. A log file that
// cannot be opened is reported in the engine's error log and the frame dropped: false.
bool write_frame(const Settings& settings, const Frame& frame, const XML::Document& document, std::ostream& out);

// Writes the frame of a recording's description to standard output when the recorder is
// enabled; nothing without a description. space is the public colour space the frame is
// shown in.
void mark_frame(const char* kind, const void* object, const XML::Document* document, double width, double height,
                int32_t space);

// The PNG file of the image in the resource folder, written the first time the identifier
// is seen; none without image export or when the file cannot be written (reported).
std::optional<std::string> export_image(Settings& settings, const GXImage& image, uint32_t identifier);

} // namespace QX::Recorder
