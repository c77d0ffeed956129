#pragma once

// Helpers shared by the coverage tests: encoding a coverage's message, reading it back with
// protoc against the hand-written schema (or running any command for its output), and drawing a coverage into an 8-bit mask on a
// 2-D context (top-left origin, as Cairo's masks in PathCairoSupport.h).

#include "PathCairoSupport.h"

#include "archive/Archive.h"
#include "cpu/Context.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace qxtest {

// The fields a coverage writes into an open message, as bytes.
template <typename Write>
std::vector<uint8_t> message_bytes(Write&& write) {
    QX::Encoder encoder;
    write(encoder);
    auto data = encoder.take_data();
    if (!data) return {};
    return std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size);
}

// What the shell command prints on its standard output; empty when it cannot start.
inline std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

inline bool have_protoc() { return !std::string(VANTREL_PROTOC).empty(); }

// protoc's text of the bytes as the message type; none when it failed.
inline std::optional<std::string> protoc_decode(const std::string& type, const std::vector<uint8_t>& bytes) {
    // Named by process: test programs of other build folders may decode at the same time.
    const std::string dir = ::testing::TempDir() + "/vantrel-protoc-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string in = dir + "/coverage-in.bin", out = dir + "/coverage-out.txt";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string command = std::string(VANTREL_PROTOC) +
                                " --proto_path=" VANTREL_TEST_FIXTURES " --decode=vantrel." + type +
                                " coverage.proto < " + in + " > " + out + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream result(out);
    std::stringstream buffer;
    buffer << result.rdbuf();
    if (status != 0) {
        ADD_FAILURE() << buffer.str();
        return std::nullopt;
    }
    return buffer.str();
}

// Draws into a width x height 8-bit mask through the engine's context wrapper, with the
// origin at the top left.
inline Mask engine_mask(int width, int height, const std::function<void(QX::GXContext&)>& draw) {
    auto bitmap = ::GXContext::makeAlphaBitmap(size_t(width), size_t(height));
    bitmap->scaleCTM(1, -1);
    bitmap->translateCTM(0, -height);
    QX::GXContext context(*bitmap, QX::ColorSpace(), 1);
    draw(context);
    bitmap->flush();
    Mask mask{width, height, std::vector<uint8_t>(size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.alpha[size_t(y) * width + x] = bitmap->data()[y * bitmap->bytesPerRow() + x];
    return mask;
}

inline QX::Fill::Color opaque_white() {
    QX::Fill::Color c;
    c.r = c.g = c.b = c.a = QX::half(1.0f);
    return c;
}

} // namespace qxtest
