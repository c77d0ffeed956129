// What a device keeps of its failures: a bounded number of reports, however long it fails;
// and the archive of a failed frame's recording that the "export-archive" flag asks for,
// written once per setting of the flag, with the device's report as its metadata.

#include "displaylist/Contents.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "gpu/DeviceError.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "presentation/ImageProvider.h"
#include "shaders/VulkanPipelines.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

TEST(DeviceReports, KeepTheNewestAndCountTheDropped) {
    QX::DeviceReports reports;
    EXPECT_EQ(reports.newest(), nullptr);
    const size_t added = QX::DeviceReports::limit + 36;
    for (size_t i = 0; i < added; ++i) reports.add({{"errorCode", i}});
    const std::vector<nlohmann::json> kept = reports.all();
    ASSERT_EQ(kept.size(), QX::DeviceReports::limit);
    EXPECT_EQ(kept.front()["errorCode"], 36);
    EXPECT_EQ(kept.back()["errorCode"], added - 1);
    EXPECT_EQ((*reports.newest())["errorCode"], added - 1);
    EXPECT_EQ(reports.dropped(), 36u);
}

TEST(DeviceReports, ADeviceFailingForLongKeepsABoundedNumber) {
    std::string reason;
    auto device = QX::Vulkan::Device::make(reason);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    for (size_t i = 0; i < QX::DeviceReports::limit + 10; ++i)
        device->report({QX::DeviceError::no_pipeline, "failure " + std::to_string(i)});
    const std::vector<nlohmann::json> reports = device->reports();
    ASSERT_EQ(reports.size(), QX::DeviceReports::limit);
    EXPECT_EQ(reports.back()["errorString"], "failure " + std::to_string(QX::DeviceReports::limit + 9));
}

TEST(DeviceReports, TheSwitchSetsTheDebugErrorFlagsByName) {
    EXPECT_EQ(QX::parse_flags("export-archive, extra-signposts", QX::debug_error_flags()), 3u);
    EXPECT_EQ(QX::parse_flags("draw-per-encoder", QX::debug_error_flags()), 4u);
    // A device reads the switch when it starts.
    const char* previous = std::getenv("QX_DEBUG_ERRORS");
    const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("QX_DEBUG_ERRORS", "export-archive", 1);
    std::string reason;
    auto device = QX::Vulkan::Device::make(reason);
    if (kept) ::setenv("QX_DEBUG_ERRORS", kept->c_str(), 1);
    else ::unsetenv("QX_DEBUG_ERRORS");
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    EXPECT_EQ(device->debug_errors(), QX::Vulkan::Device::export_archive);
    EXPECT_TRUE(device->claim_export_archive());
    EXPECT_FALSE(device->claim_export_archive());
}

TEST(DeviceReports, ArchiveNamesCarryTheLocalTime) {
    const std::string name = QX::device_error_archive_name(0);
    EXPECT_EQ(name.rfind("QXDeviceError-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("QXDeviceError-1970-01-01-000000.qxar").size()) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".qxar");
}

namespace {

// The temporary folder pointed at a folder of the test's own while it lives.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() : path_(fs::temp_directory_path() / ("device-report-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
        if (const char* previous = std::getenv("TMPDIR")) previous_ = previous;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~OwnTemporaryFolder() {
        if (previous_) ::setenv("TMPDIR", previous_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        fs::remove_all(path_);
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path());
        return found;
    }

private:
    fs::path path_;
    std::optional<std::string> previous_;
};

QX::DisplayList::Contents* red_square() {
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXShapeRef shape = QXShapeCreateRect(GXRect(0, 0, 2, 2), 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
    auto* contents = reinterpret_cast<QX::DisplayList::Contents*>(QXDisplayListMoveContents(list));
    QXDisplayListRelease(list);
    return contents;
}

// Renders the contents on the device, synchronously, to the end (its retry included).
void render_on(QX::Vulkan::Device* device, const QX::DisplayList::Contents* contents) {
    QX::ImageProvider::Parameters parameters;
    parameters.width = parameters.height = 4;
    auto provider = QX::refcounted_ptr<QX::ImageProvider>::adopt(new QX::ImageProvider(device, contents, parameters));
    provider->start_rendering(false);
    provider->wait_phase(QX::ImageProvider::completed);
}

} // namespace

TEST(DeviceReports, TheExportFlagWritesOneArchiveOfTheFailedFrame) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> made = QX::Vulkan::Device::make(reason);
    if (!made) GTEST_SKIP() << "no Vulkan device: " << reason;
    QX::Vulkan::use_pipeline_descriptions(*made);
    // The pool may keep the surfaces made for the device past the test: it stays.
    QX::Vulkan::Device* device = made.release();
    OwnTemporaryFolder folder;
    QX::DisplayList::Contents* contents = red_square();

    // Without the flag a failed frame writes nothing.
    device->inject_device_loss();
    render_on(device, contents);
    EXPECT_TRUE(folder.files().empty());

    // With it, the first failure writes the archive and clears the flag; later ones write none.
    device->set_debug_errors(QX::Vulkan::Device::export_archive);
    render_on(device, contents);
    render_on(device, contents);
    EXPECT_FALSE(device->debug_errors() & QX::Vulkan::Device::export_archive);
    const std::vector<fs::path> written = folder.files();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].filename().string().rfind("QXDeviceError-", 0), 0u);

    // The archive reads back as the recording, with the device's report as its metadata.
    std::ifstream file(written[0], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QX::DefaultArchiveDelegate delegate(0);
    const auto decoded = QX::DisplayList::decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->root.empty());
    ASSERT_TRUE(delegate.metadata());
    const auto report = nlohmann::json::parse(delegate.metadata()->begin(), delegate.metadata()->end());
    EXPECT_EQ(report["errorCode"], QX::DeviceError::device_lost);
    EXPECT_TRUE(report.contains("deviceInfo"));
    contents->release();
}
