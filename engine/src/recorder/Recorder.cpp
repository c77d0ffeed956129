/*
 * Turns environment switches into process-wide recorder settings and writes the XML descriptions
 * of frames, with exported PNG images beside them. settings() reads the environment on first use;
 * mark_frame takes that result, gathers the facts of one frame and hands them to write_frame,
 * which appends to the log file if one is set and otherwise prints to the stream it was given.
 * export_image keeps its record of written files inside the Settings passed to it, so that object
 * has to outlive a single export for the record to be of use.
 */
#include "recorder/Recorder.h"

#include "base/Config.h"
#include "base/Logs.h"
#include "base/Time.h"
#include "color/ColorSpace.h"
#include "color/EnumConverters.h"
#include "xml/XMLDocument.h"

#include <DKFoundation/DKFileManager.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXImageCodecs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace QX::Recorder {

namespace {

constexpr ConfigFlag export_flag_names[] = {
    {hide_uuids, "hide-uuids"},
    {rounded, "rounded"},
    {exact_floats, "exact-floats"},
    {image_data, "image-data"},
};

// The slash is added only where it is missing, so "/tmp" and "/tmp/" both give "/tmp/name". An
// empty directory leaves the bare name, relative to the working directory.
std::string temporary_path(const std::string& name) {
    std::string dir = DKFileManager::temporaryDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name;
}

void report(const std::string& message) {
    if (error_log().isEnabled(DKLogLevel::error)) error_log().log(DKLogLevel::error, message);
}

} // namespace

bool internal_diagnostics() { return false; }

Settings read_settings(bool diagnostics, std::ostream& out) {
    Settings s;
    // The levels are cumulative: 1 only announces the recorder, 2 also enables frame output, and 3
    // also picks a log file, provided diagnostics are allowed. Unset counts as 0.
    const int32_t v = debug_int("QX_XML_RECORDER").value_or(0);
    if (v > 0) {
        s.installed = true;
        out << "QXXMLRecorder installed.\n";
    }
    if (v >= 2) {
        s.enabled = true;
        out << "QXXMLRecorder logging enabled.\n";
    }
    // The process id in each name keeps processes running side by side from writing to the same
    // files.
    const std::string pid = std::to_string(getpid());
    if (v >= 3 && diagnostics) {
        s.log_file = temporary_path("qx-xml-" + pid + ".txt");
        if (misc_log().isEnabled(DKLogLevel::info))
            misc_log().log(DKLogLevel::info, "Logging Vantrel frames to " + *s.log_file);
    }
    if (auto flags = debug_flags("QX_XML_FLAGS", export_flag_names)) {
        s.export_flags = uint32_t(*flags);
        if (s.export_flags & image_data) {
            // Only an absolute path is accepted. A relative or empty one falls back to a
            // per-process folder in the temporary directory.
            const std::optional<std::string> given = debug_string("QX_XML_RESOURCE_PATH");
            s.resource_path = given && !given->empty() && given->front() == '/' ? *given
                                                                                : temporary_path("qx-xml-" + pid);
            // Creating the empty map is what switches image export on, since export_image returns
            // early while there is no map.
            s.image_names.emplace();
        }
    }
    if (diagnostics && debug_bool("QX_REDIRECT_OUTPUT").value_or(false)) {
        const std::string path = temporary_path("qx-log-" + pid + ".txt");
        if (std::freopen(path.c_str(), "a", stdout)) {
            // stderr becomes a duplicate of the reopened stdout descriptor, so both share one file
            // and one position. This has to follow the freopen, or stderr would keep the old
            // target.
            dup2(fileno(stdout), fileno(stderr));
            // Line buffering gets each finished line into the file promptly, where a file would
            // otherwise be fully buffered.
            std::setvbuf(stdout, nullptr, _IOLBF, 0);
            std::setvbuf(stderr, nullptr, _IOLBF, 0);
            if (misc_log().isEnabled(DKLogLevel::info))
                misc_log().log(DKLogLevel::info, "Redirected output to " + path);
        }
    }
    return s;
}

Settings& settings() {
    static Settings process_settings = read_settings(internal_diagnostics(), std::cout);
    return process_settings;
}

bool write_frame(const Settings& s, const Frame& frame, const XML::Document& document, std::ostream& out) {
    std::ostringstream xml;
    // The linear flag is added for this frame only; the shared export flags stay as they were.
    document.print(xml, frame.width, frame.height, s.export_flags | (frame.linear ? XML::print_untagged_linear : 0u));
    char header[256];
    if (s.log_file) {
        std::ofstream file(*s.log_file, std::ios::app);
        if (!file) {
            report("QXXMLRecorder: frame dropped, cannot write " + *s.log_file + ": " + std::strerror(errno));
            return false;
        }
        std::snprintf(header, sizeof header, "** %s %p: frame at time %f **\n\n", frame.class_name, frame.object,
                      frame.time);
        file << header << xml.str() << '\n';
        // The flush forces buffered text out while the stream can still be tested. Without it a
        // failed write could surface only when the file closes, after true was returned.
        file.flush();
        if (!file) {
            report("QXXMLRecorder: frame dropped, cannot write " + *s.log_file);
            return false;
        }
        return true;
    }
    std::snprintf(header, sizeof header, "\n** %s %p frame at time %f: **\n\n", frame.class_name, frame.object,
                  frame.time);
    out << header << xml.str();
    out.flush();
    return true;
}

void mark_frame(const char* kind, const void* object, const XML::Document* document, double width, double height,
                int32_t space) {
    const Settings& s = settings();
    if (!s.enabled || !document) return;
    Frame frame{kind ? kind : "object", object};
    frame.width = width;
    frame.height = height;
    const auto engine_space = qx_color_space(space);
    // A public space with no engine counterpart counts as not linear.
    frame.linear = engine_space && ColorSpace(*engine_space).is_linear();
    frame.time = current_time_seconds();
    write_frame(s, frame, *document, std::cout);
}

std::optional<std::string> export_image(Settings& s, const GXImage& image, uint32_t identifier) {
    if (!s.image_names || !s.resource_path) return std::nullopt;
    // The lookup goes by identifier alone, so a second image under a known identifier gets the
    // first one's path and is not encoded.
    if (auto found = s.image_names->find(identifier); found != s.image_names->end()) return found->second;
    std::string folder = *s.resource_path;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string path = folder + "image-" + std::to_string(identifier) + ".png";
    try {
        if (!s.resource_folder_made) {
            DKFileManager::createDirectory(*s.resource_path, true);
            // Set only after the folder call returns, so an exception there leaves the next export
            // to try again.
            s.resource_folder_made = true;
        }
        DKFileManager::writeFile(path, GXImageEncodePNG(image));
    } catch (const std::exception& error) {
        report(std::string("QXXMLRecorder: cannot export image to ") + path + ": " + error.what());
        return std::nullopt;
    }
    // Recorded only after the write succeeded; a failed image is attempted again the next time it
    // is asked for.
    s.image_names->emplace(identifier, path);
    return path;
}

} // namespace QX::Recorder
