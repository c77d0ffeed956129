// Hostile pasteboard payloads, each measured in a process of its own: the CPU time
// and the growth of the peak resident memory of one read, beyond the payload already
// held (getrusage before and after). Each payload is refused or taken within bounds:
//   - an assets payload of 64 MiB of opening brackets, read as the paste of a layer;
//   - 200 MB of text on the clipboard: the check that decides whether Paste is offered;
//   - the same text as an SVG document: the paste itself (refused past the cap);
//   - an assets payload naming 900,000 assets (about 20 MB), read as the paste of a layer;
//   - a small SVG document pasted as text, for comparison;
//   - for reference, what taking the items of 200 MB of text costs by itself: every
//     read starts there, and the items share the bytes the pasteboard holds.
//   bench_pasteboard_hostile

#include <FacetryKit/PasteboardMembers.h>
#include <FacetryModel/AssetFile.h>
#include <FacetryModel/AssetPasteboards.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace facetry;

// Holds the items as they were written, so building a payload costs one copy only.
class HeldItems final : public DKPasteboardBackend {
public:
    void setItems(std::vector<DKPasteboardItem> items) override { items_ = std::move(items); }
    std::vector<DKPasteboardItem> items() const override { return items_; }
    std::int64_t changeCount() const override { return 1; }
    std::vector<DKPasteboardItem> items_;
};

DKPasteboardItem::Data bytesOf(const std::string& text) { return DKPasteboardItem::Data(text.begin(), text.end()); }

std::shared_ptr<DKPasteboard> holding(std::vector<std::pair<std::string, DKPasteboardItem::Data>> entries) {
    auto backend = std::make_shared<HeldItems>();
    DKPasteboardItem item;
    for (auto& [type, data] : entries) item.setData(std::move(data), type);
    backend->items_.push_back(std::move(item));
    return std::make_shared<DKPasteboard>("bench", backend);
}

const std::string layer = R"({"name":"pasted","image-name":"a0.png"})";

struct Case {
    const char* name;
    std::function<std::shared_ptr<DKPasteboard>()> payload;
    std::function<std::string(const DKPasteboard&)> read;
};

std::string membersRead(const DKPasteboard& pasteboard) {
    try {
        return PasteboardMembers::read(pasteboard) ? "taken" : "refused";
    } catch (const DKError& error) {
        return "refused: " + error.localizedDescription();
    }
}

// An SVG document of `size` bytes, made in place: a long comment fills it.
DKPasteboardItem::Data svgBytes(std::size_t size) {
    const std::string head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/><!--)";
    const std::string tail = "--></svg>";
    DKPasteboardItem::Data data(std::max(size, head.size() + tail.size()), 'x');
    std::copy(head.begin(), head.end(), data.begin());
    std::copy(tail.begin(), tail.end(), data.end() - std::ptrdiff_t(tail.size()));
    return data;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

void measure(const Case& c) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const auto pasteboard = c.payload();
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const std::string outcome = c.read(*pasteboard);
        ::getrusage(RUSAGE_SELF, &after);
        const double cpu =
            seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
        char line[512];
        std::snprintf(line, sizeof line, "%-52s %8.3f s CPU %8.1f MB peak growth  %s\n", c.name, cpu,
                      double(after.ru_maxrss - before.ru_maxrss) / 1024.0, outcome.substr(0, 70).c_str());
        [[maybe_unused]] auto written = ::write(fds[1], line, std::strlen(line));
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[512];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        std::fwrite(buffer, 1, size_t(count), stdout);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) std::printf("%-52s ended by signal %d\n", c.name, WTERMSIG(status));
}

} // namespace

int main() {
    const std::size_t twoHundredMB = std::size_t(200) << 20;
    const Case cases[] = {
        {"64 MiB of brackets as an assets payload",
         [] {
             return holding({{layerPasteboardType, bytesOf(layer)},
                             {assetsPasteboardType, DKPasteboardItem::Data((std::size_t(64) << 20) - 64, '[')}});
         },
         membersRead},
        // What every read of the pasteboard costs first: taking its items.
        {"200 MB of text: taking the pasteboard's items",
         [&] {
             return holding({{DKPasteboardTypeString, DKPasteboardItem::Data(twoHundredMB, 'x')}});
         },
         [](const DKPasteboard& pasteboard) -> std::string {
             return std::to_string(pasteboard.pasteboardItems()->size()) + " item";
         }},
        {"200 MB of text: is Paste offered?",
         [&] {
             return holding({{DKPasteboardTypeString, DKPasteboardItem::Data(twoHundredMB, 'x')}});
         },
         [](const DKPasteboard& pasteboard) -> std::string {
             return IncomingImageAsset::canImportFromPasteboard(pasteboard) ? "offered" : "not offered";
         }},
        {"200 MB of SVG text: is Paste offered?",
         [&] {
             return holding({{DKPasteboardTypeString, svgBytes(twoHundredMB)}});
         },
         [](const DKPasteboard& pasteboard) -> std::string {
             return IncomingImageAsset::canImportFromPasteboard(pasteboard) ? "offered" : "not offered";
         }},
        {"200 MB of SVG text: Paste",
         [&] {
             return holding({{DKPasteboardTypeString, svgBytes(twoHundredMB)}});
         },
         [](const DKPasteboard& pasteboard) -> std::string {
             try {
                 const auto items = pasteboard.pasteboardItems();
                 return IncomingImageAsset::extractAssetsFromPasteboardItem(items->front()).empty() ? "nothing"
                                                                                                    : "taken";
             } catch (const DKError& error) {
                 return "refused: " + error.localizedDescription();
             }
         }},
        {"900,000 assets as an assets payload",
         [] {
             std::string list = R"({"baseData":[)";
             for (int i = 0; i < 900000; ++i) list += (i ? ",\"a" : "\"a") + std::to_string(i) + ".png\",\"QQ==\"";
             list += R"(],"variantData":[]})";
             return holding({{layerPasteboardType, bytesOf(layer)}, {assetsPasteboardType, bytesOf(list)}});
         },
         membersRead},
        {"a small SVG document as text: Paste",
         [] {
             return holding({{DKPasteboardTypeString, svgBytes(4096)}});
         },
         [](const DKPasteboard& pasteboard) -> std::string {
             const auto items = pasteboard.pasteboardItems();
             return IncomingImageAsset::extractAssetsFromPasteboardItem(items->front()).empty() ? "nothing" : "taken";
         }},
    };
    for (const Case& c : cases) measure(c);
    return 0;
}
