// Hostile pasteboard payloads, each measured in a process of its own as the user pays
// for it: the payload waits on the desktop's clipboard (offscreen), put there as another
// program puts it, and the application takes it through its clipboard backend and makes
// its decision (whether Paste is offered, the paste itself, against a selected layer).
// What is measured is the CPU time and the growth of the peak resident memory of that
// read, beyond the payload the clipboard already holds (getrusage before and after):
//   - an assets payload of 64 MiB of opening brackets, with a layer, from another
//     instance of the application;
//   - 200 MB of text from another program: whether Paste is offered;
//   - the same text as an SVG document: whether Paste is offered, and the paste itself
//     (refused past the cap);
//   - an assets payload naming 900,000 assets (about 20 MB), with a layer;
//   - a small SVG document pasted as text, for comparison;
//   - for reference, what taking the items of 200 MB of text costs by itself: every
//     read starts there.
//   QT_QPA_PLATFORM=offscreen bench_pasteboard_hostile

#include <DKInterface/DKApplication.h>
#include <DKInterface/DKQtPasteboard.h>
#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryModel/AssetFile.h>
#include <FacetryModel/AssetPasteboards.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

const std::string layer = R"({"name":"pasted","image-name":"a0.png"})";

// What another program offers: its text as bytes.
QMimeData* text(QByteArray bytes) {
    auto* data = new QMimeData;
    data->setData("text/plain", bytes);
    return data;
}

// What another instance of the application offers: its items, in its own payload and
// the first item's formats.
QMimeData* memberItem(const std::string& assets) {
    DKPasteboardItem item;
    item.setString(layer, layerPasteboardType);
    item.setString(assets, assetsPasteboardType);
    return DKMimeDataForPasteboardItems({item});
}

// An SVG document of `size` bytes, made in place: a long comment fills it.
QByteArray svgBytes(qsizetype size) {
    const QByteArray head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/><!--)";
    const QByteArray tail = "--></svg>";
    QByteArray data(std::max(size, head.size() + tail.size()), 'x');
    std::copy(head.begin(), head.end(), data.begin());
    std::copy(tail.begin(), tail.end(), data.end() - tail.size());
    return data;
}

// A composition with one group and one layer, the layer selected: where Paste goes.
IconMemberSelection selectedLayer() {
    auto target = IconComposition::Layer::make("here");
    auto composition = IconComposition::make({IconComposition::Group::make("G", {target})});
    IconMemberSelection selection(composition);
    selection.setMembers({SelectableIconMember::layer(target)});
    return selection;
}

std::string offered(const DKPasteboard& pasteboard) {
    return selectedLayer().canPaste(pasteboard) ? "offered" : "not offered";
}

std::string paste(const DKPasteboard& pasteboard) {
    try {
        auto selection = selectedLayer();
        return selection.paste(pasteboard) ? "taken" : "nothing";
    } catch (const DKError& error) {
        return "refused: " + error.localizedDescription();
    }
}

struct Case {
    const char* name;
    std::function<QMimeData*()> payload;
    std::function<std::string(const DKPasteboard&)> read;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

void measure(const Case& c) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        int argc = 1;
        char name[] = "bench_pasteboard_hostile";
        char* argv[] = {name, nullptr};
        DKApplication application(argc, argv);
        DKInstallQtPasteboardBackends();
        const auto pasteboard = DKPasteboard::general();
        QGuiApplication::clipboard()->setMimeData(c.payload());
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
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const qsizetype twoHundredMB = qsizetype(200) << 20;
    const std::string manyAssets = [] {
        std::string list = R"({"baseData":[)";
        for (int i = 0; i < 900000; ++i) list += (i ? ",\"a" : "\"a") + std::to_string(i) + ".png\",\"QQ==\"";
        return list + R"(],"variantData":[]})";
    }();
    const Case cases[] = {
        {"64 MiB of brackets as an assets payload: Paste",
         [] { return memberItem(std::string((std::size_t(64) << 20) - 64, '[')); }, paste},
        // What every read of the pasteboard costs first: taking its items.
        {"200 MB of text: taking the pasteboard's items", [&] { return text(QByteArray(twoHundredMB, 'x')); },
         [](const DKPasteboard& pasteboard) -> std::string {
             return std::to_string(pasteboard.pasteboardItems()->size()) + " item";
         }},
        {"200 MB of text: is Paste offered?", [&] { return text(QByteArray(twoHundredMB, 'x')); }, offered},
        {"200 MB of SVG text: is Paste offered?", [&] { return text(svgBytes(twoHundredMB)); }, offered},
        {"200 MB of SVG text: Paste", [&] { return text(svgBytes(twoHundredMB)); }, paste},
        {"900,000 assets as an assets payload: is Paste offered?", [&] { return memberItem(manyAssets); }, offered},
        {"900,000 assets as an assets payload: Paste", [&] { return memberItem(manyAssets); }, paste},
        {"a small SVG document as text: Paste", [] { return text(svgBytes(4096)); }, paste},
    };
    for (const Case& c : cases) measure(c);
    return 0;
}
