// The whole document window as a designer uses it, offscreen: from a key or mouse
// event to the window painted again with every posted event handled, in process
// CPU time (every thread counted); and, as "<measure>+pictures", on until every
// picture the edit asked for of the renderer on a worker (the canvas's, the side
// panel's, the tiles') is drawn, laid in and painted; and, as "<measure>-wall", the
// wall time from the event to the window painted, which work spread over the
// processors shortens where CPU time cannot show it. Measured on the sample and on a
// generated package of 1,000 layers (10 groups of 100, each layer its own SVG in
// its own colour):
//
//   nudge-front, nudge-back   an arrow key on the canvas moving the frontmost or
//                             the backmost layer by one point (right, then left)
//   nudge-front-onward, nudge-back-onward
//                             the same key on the frontmost or the backmost layer always to
//                             the right, so that no picture drawn for an earlier place can be
//                             taken again (a picture shown one step before is given again;
//                             a selection ring moved by whole pixels is the same ring, and is)
//   nudge-group, nudge-group-onward
//                             the same keys with the backmost group selected, which rings
//                             each of its layers (a hundred in the generated package)
//   select                    a click on another layer's row (on its picture) in the layer list
//   select-group              the backmost group selected, then the first layer (a selection set
//                             as a click on the group's row sets it): every other round rings the
//                             group's layers, each partly hidden by the members in front of it
//   select-all                every layer selected (as the canvas's Select All selects them), then
//                             the first layer: every other round rings all the layers, and the
//                             inspector edits them all
//   opacity, opacity-onward   an arrow key in the inspector's opacity field (down and up, and
//                             always down)
//   open                      opening the package to its first painted window (every
//                             posted event handled), in a process of its own, with
//                             its peak resident memory
//   open+icon                 the same open on until the canvas's picture is drawn,
//                             laid in and painted (the icon visible), the work the
//                             window starts once it is shown left out
//   open+pictures             the same open on until every picture is drawn, laid in
//                             and painted, with the peak resident memory until then
//   open+select-group         then the backmost group selected for the first time, to the
//                             window painted again, with the peak resident memory after it
//   open+select-all           then every layer selected for the first time, the same way
//
// Each figure is printed as `<document> <measure> <min>/<median>/<max> ms`. The
// undo step an edit opens closes half a second after it, as after a pause of the
// user's; the rounds wait for that (untimed), so each one times one edit.
//
//   bench_window_edit [rounds] [--edits [<measure>]]   (default 15; opens: 5; --edits leaves the opens out,
//                                                   and with a measure's name times that edit alone, to profile it)
//   bench_window_edit --open <package> [<png>]   one open, as the opens above time it; with a
//                                                 PNG, the window is saved there once every
//                                                 picture is drawn, to be looked at
//
// Under perf, FACETRY_BENCH_PERF_CONTROL=<control>,<ack> with `perf record -D -1
// --control=fifo:<control>,<ack>` counts the timed edits alone, on until their pictures are
// laid in (to the window painted again with ",painted" after them).
// Under callgrind, only the edits to the window painted again are counted when it starts
// with --collect-atstart=no; one open dumps its counts at the first painted window and
// at the icon shown, each part apart.

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"
#include "LargeComposition.h"

#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/LayerOutlineView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKFileManager.h>
#include <DKInterface/DKApplication.h>
#include <DKInterface/DKRunLoopBridge.h>
#include <DKInterface/DKUserDefaults.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace facetry;
namespace fs = std::filesystem;

namespace {

// A perf started with -D -1 --control=fifo:<control>,<ack>, told through those fifos
// to count only the timed rounds: FACETRY_BENCH_PERF_CONTROL=<control>,<ack>[,painted].
struct PerfControl {
    FILE* control = nullptr;
    FILE* ack = nullptr;
    bool paintedOnly = false;

    static PerfControl& shared() {
        static PerfControl perf = [] {
            PerfControl made;
            const char* setting = std::getenv("FACETRY_BENCH_PERF_CONTROL");
            if (!setting) return made;
            const std::string text(setting);
            const auto first = text.find(','), second = text.find(',', first + 1);
            if (first == std::string::npos) return made;
            made.control = std::fopen(text.substr(0, first).c_str(), "w");
            made.ack = std::fopen(text.substr(first + 1, second - first - 1).c_str(), "r");
            made.paintedOnly = second != std::string::npos && text.substr(second + 1) == "painted";
            return made;
        }();
        return perf;
    }
    // "enable" or "disable", once perf has taken it.
    void tell(const char* command) const {
        if (!control) return;
        std::fprintf(control, "%s\n", command);
        std::fflush(control);
        char answer[16];
        if (ack && !std::fgets(answer, sizeof answer, ack)) std::fprintf(stderr, "perf did not answer\n");
    }
};

double cpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Peak resident memory of this process, in MB.
double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return 0;
}

// Counts every event the application delivers, and the paints among them.
class EventCounter : public QObject {
public:
    long events = 0, paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        ++events;
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

EventCounter* counter = nullptr;

// Tells when the canvas is painted with its icon: its first paint once a picture is laid in.
class CanvasPictureShown : public QObject {
public:
    explicit CanvasPictureShown(IconCanvasView& canvas) : canvas_(canvas) { canvas_.installEventFilter(this); }
    ~CanvasPictureShown() override { canvas_.removeEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && canvas_.iconRenderCount() > 0) shown = true;
        return false;
    }

private:
    IconCanvasView& canvas_;
};

// Sleeps until an event comes, or `ms` have passed. QCoreApplication::processEvents()
// drops WaitForMoreEvents and would spin, and a spinning main thread's CPU would be
// counted as the pictures' on the two cores the bench is pinned to.
void waitForAnEvent(int ms) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
}

// Turns the loop until a whole turn delivers no event: the window is painted
// again and every posted event handled. With `pictures`, it goes on until no
// worker is drawing either (waiting for their results without spinning), so
// the pictures the edit asked for are laid in and painted too.
// With `canvasOnly`, it waits for the canvas's pictures alone.
void settle(IconCanvasView* canvas, bool pictures = true, bool canvasOnly = false) {
    for (int turn = 0; turn < 100000; ++turn) {
        const long before = counter->events;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (counter->events != before) continue;
        const bool busy = (canvas && canvas->isDrawing()) ||
                          (!canvasOnly && QThreadPool::globalInstance()->activeThreadCount() > 0);
        if (!pictures || !busy) return;
        waitForAnEvent(1);
    }
}

// Waits, untimed, for the undo step of the last edit to close and for its consequences.
void rest(const std::shared_ptr<DesktopIconDocument>& document, IconCanvasView* canvas) {
    QElapsedTimer clock;
    clock.start();
    while (document->undoManager().groupingLevel() != 0 && clock.elapsed() < 5000) waitForAnEvent(20);
    settle(canvas);
}

struct Spread {
    double min, median, max;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void print(const std::string& document, const std::string& measure, const std::vector<double>& values) {
    const Spread spread = spreadOf(values);
    std::printf("%s %s %.1f/%.1f/%.1f ms\n", document.c_str(), measure.c_str(), spread.min, spread.median, spread.max);
    std::fflush(stdout);
}

void writeLargePackage(const fs::path& path) { bench::largeComposition(true).serialize()->write(path.string()); }

// A key pressed and released on a widget.
void key(QWidget* target, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// A click of the left button at a point of a widget.
void click(QWidget* target, QPoint at) {
    const QPointF local(at), global(target->mapToGlobal(at));
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

class Session {
public:
    Session(FacetryApplication& application, const std::string& path) {
        application.launch({path});
        document = std::static_pointer_cast<DesktopIconDocument>(application.documentController().documents().back());
        window = static_cast<IconDocumentWindow*>(document->window());
        window->resize(1560, 960);
        window->show();
        canvas = window->canvas();
        rest(document, canvas);
    }
    ~Session() {
        // Saved first, so that closing asks nothing.
        document->save();
        window->close();
        rest(document, nullptr);
    }

    void select(const SelectableIconMember& member) {
        window->view().setIconMemberSelection(IconMemberSelection(document->composition(), {member}));
        rest(document, canvas);
    }
    void select(const std::shared_ptr<IconComposition::Layer>& layer) { select(SelectableIconMember::layer(layer)); }

    // Times `edit` over the rounds, resting between them: to the window painted
    // again, and to the pictures drawn on workers laid in as well.
    struct Times {
        std::vector<double> painted, pictures, paintedWall;
    };
    Times time(int rounds, const std::function<void(int round)>& edit) {
        std::vector<double> painted, pictures, paintedWall;
        for (int round = -2; round < rounds; ++round) {
            QElapsedTimer wall;
            wall.start();
            const double start = cpuMilliseconds();
            if (round >= 0) CALLGRIND_TOGGLE_COLLECT;
            const PerfControl& perf = PerfControl::shared();
            if (round >= 0) perf.tell("enable");
            edit(round);
            settle(canvas, false);
            if (round >= 0 && perf.paintedOnly) perf.tell("disable");
            if (round >= 0) CALLGRIND_TOGGLE_COLLECT;
            const double windowPainted = cpuMilliseconds() - start;
            const double windowPaintedWall = double(wall.nsecsElapsed()) * 1e-6;
            settle(canvas, true);
            if (round >= 0 && !perf.paintedOnly) perf.tell("disable");
            const double picturesLaid = cpuMilliseconds() - start;
            if (round >= 0) {
                painted.push_back(windowPainted);
                pictures.push_back(picturesLaid);
                paintedWall.push_back(windowPaintedWall);
            }
            rest(document, canvas);
        }
        return {painted, pictures, paintedWall};
    }

    void report(const std::string& name, const std::string& measure, const std::function<void(int round)>& edit,
                int rounds) {
        const Times times = time(rounds, edit);
        print(name, measure, times.painted);
        print(name, measure + "+pictures", times.pictures);
        print(name, measure + "-wall", times.paintedWall);
    }

    // Every edit, or only the one named `only`.
    void measure(const std::string& name, int rounds, const std::string& only) {
        const auto wanted = [&](const std::string& measure) { return only.empty() || only == measure; };
        const auto layers = document->composition()->flattenedLayers();
        for (const auto& [measure, layer] :
             {std::pair{"nudge-front", layers.front()}, std::pair{"nudge-back", layers.back()}}) {
            if (!wanted(measure)) continue;
            select(layer);
            canvas->setFocus(Qt::OtherFocusReason);
            report(
                name, measure, [&](int round) { key(canvas, round % 2 ? Qt::Key_Left : Qt::Key_Right); }, rounds);
        }

        // A click on the picture of the next row's layer, then on the first's again.
        if (wanted("select")) {
            select(layers.front());
            FCOutlineView* outline = window->content()->sidebar()->outline();
            const auto rowCentre = [&](const std::shared_ptr<IconComposition::Layer>& layer) {
                const QRect rect = outline->visualRect(outline->indexOf(SelectableIconMember::layer(layer)));
                return QPoint(rect.left() + 17, rect.center().y());
            };
            const auto second = layers.at(1);
            report(
                name, "select",
                [&](int round) { click(outline->viewport(), rowCentre(round % 2 ? layers.front() : second)); }, rounds);
        }
        // The backmost group selected as a click on its row selects it, or every layer as the
        // canvas's Select All does, then the first layer again: the group's hundred layers, or
        // all of them, are ringed, with every member in front hiding its part of them, which the
        // layer's selection before let go of.
        IconMemberSelection::MemberSet all;
        for (const auto& layer : layers) all.insert(SelectableIconMember::layer(layer));
        const std::pair<const char*, IconMemberSelection::MemberSet> selections[] = {
            {"select-group", {SelectableIconMember::group(document->composition()->groups().back())}},
            {"select-all", std::move(all)}};
        for (const auto& [measure, members] : selections) {
            if (!wanted(measure)) continue;
            select(layers.front());
            const IconMemberSelection many(document->composition(), members),
                first(document->composition(), {SelectableIconMember::layer(layers.front())});
            report(
                name, measure, [&](int round) { window->view().setIconMemberSelection(round % 2 ? first : many); },
                rounds);
        }
        // Down and up, then down to a value not drawn before at every press.
        for (const auto& [measure, onward] : {std::pair{"opacity", false}, std::pair{"opacity-onward", true}}) {
            if (!wanted(measure)) continue;
            select(layers.front());
            SpecializablePropertyInspectorView* opacity = window->inspector()->inspector(CopyablePropertyType::opacity);
            InspectorNumberField* field = opacity ? descendantWidget<InspectorNumberField>(*opacity) : nullptr;
            if (!field) {
                std::fprintf(stderr, "no opacity field in the inspector\n");
                return;
            }
            field->field()->setFocus(Qt::OtherFocusReason);
            report(
                name, measure,
                [&, onward = onward](int round) {
                    key(field->field(), onward || round % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
                },
                rounds);
        }

        // Last, as they leave what they nudge moved: every press a place not drawn before.
        const auto backGroup = SelectableIconMember::group(document->composition()->groups().back());
        for (const auto& [measure, member, onward] :
             {std::tuple{"nudge-group", backGroup, false},
              std::tuple{"nudge-front-onward", SelectableIconMember::layer(layers.front()), true},
              std::tuple{"nudge-back-onward", SelectableIconMember::layer(layers.back()), true},
              std::tuple{"nudge-group-onward", backGroup, true}}) {
            if (!wanted(measure)) continue;
            select(member);
            canvas->setFocus(Qt::OtherFocusReason);
            report(
                name, measure,
                [&, onward = onward](int round) {
                    key(canvas, onward || round % 2 == 0 ? Qt::Key_Right : Qt::Key_Left);
                },
                rounds);
        }
    }

    std::shared_ptr<DesktopIconDocument> document;
    IconDocumentWindow* window = nullptr;
    IconCanvasView* canvas = nullptr;
};

// The application as the window needs it, every delivered event counted.
struct Application {
    Application(int& argc, char** argv) : application(argc, argv) {
        counter = new EventCounter;
        application.installEventFilter(counter);
    }
    DKApplication application;
    DKRunLoopBridge bridge;
    DKUserDefaults defaults{"com.tessaly.FacetryWindowBench"};
};

// One open in this process: CPU from the open to the first painted window and
// the peak resident memory then; the same on until the canvas's picture is laid in;
// the same on until every picture is drawn; then the backmost group selected; then every
// layer. Printed as "<ms> <MB> <ms> <ms> <MB> <ms> <MB> <ms> <MB>". With `shot`, the window is saved there as a PNG once
// every picture is drawn.
int openOnce(int argc, char** argv, const std::string& path, const char* shot) {
    Application application(argc, argv);
    FacetryApplication facetry(application.defaults);
    const double start = cpuMilliseconds();
    facetry.launch({path});
    auto* window = facetry.documentController().documents().front()->window();
    window->resize(1560, 960);
    window->show();
    // The first paint, then every posted event (the pictures drawn on workers
    // come later; their CPU until then counts).
    const long paints = counter->paints;
    while (counter->paints == paints) QCoreApplication::processEvents(QEventLoop::AllEvents);
    IconCanvasView* canvas = static_cast<IconDocumentWindow*>(window)->canvas();
    CanvasPictureShown iconShown(*canvas);
    settle(canvas, false);
    const double painted = cpuMilliseconds() - start;
    const double paintedResident = peakResidentMegabytes();
    CALLGRIND_DUMP_STATS_AT("painted");
    // The picture comes as an event, which wakes the loop: no need to look for it often.
    // What the window starts once the icon is shown (the side panel's icon, the tiles)
    // is left to the next measure.
    while (!iconShown.shown) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!iconShown.shown) waitForAnEvent(100);
    }
    const double icon = cpuMilliseconds() - start;
    CALLGRIND_DUMP_STATS_AT("icon");
    settle(canvas, true);
    const double pictures = cpuMilliseconds() - start;
    const double picturesResident = peakResidentMegabytes();
    if (shot && !window->grab().save(QString::fromLocal8Bit(shot))) {
        std::fprintf(stderr, "the window could not be saved to %s\n", shot);
        return 1;
    }
    // A selection made for the first time, to the window painted again: its members ringed,
    // each partly hidden by the members in front of it, whose pictures are all made for it.
    const auto document =
        std::static_pointer_cast<DesktopIconDocument>(facetry.documentController().documents().front());
    const auto selecting = [&](IconMemberSelection::MemberSet members) {
        const double before = cpuMilliseconds();
        static_cast<IconDocumentWindow*>(window)->view().setIconMemberSelection(
            IconMemberSelection(document->composition(), std::move(members)));
        settle(canvas, true);
        return cpuMilliseconds() - before;
    };
    // The backmost group, then every layer (the canvas's Select All, with the inspector's rows
    // made to edit them all).
    const double selected = selecting({SelectableIconMember::group(document->composition()->groups().back())});
    const double selectedResident = peakResidentMegabytes();
    IconMemberSelection::MemberSet all;
    for (const auto& layer : document->composition()->flattenedLayers()) all.insert(SelectableIconMember::layer(layer));
    const double selectedAll = selecting(std::move(all));
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", painted, paintedResident, icon, pictures,
                picturesResident, selected, selectedResident, selectedAll, peakResidentMegabytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path scratch = fs::temp_directory_path() / ("window-edit-bench-" + std::to_string(::getpid()));
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--open") {
        // The parent's settings folders; the package is the parent's.
        return openOnce(argc, argv, argv[2], argc == 4 ? argv[3] : nullptr);
    }
    fs::create_directories(scratch);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        ::setenv(variable, (scratch / variable).c_str(), 1);
    }
    fs::permissions(scratch, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 15;
    const bool opens = !(argc > 2 && std::string(argv[2]) == "--edits");
    const std::string only = !opens && argc > 3 ? argv[3] : "";

    const fs::path sample = scratch / "Sample.icon";
    fs::copy(fs::path(FACETRY_SOURCE_DIR) / "samples/Sample.icon", sample, fs::copy_options::recursive);
    const fs::path large = scratch / "Layers1000.icon";
    writeLargePackage(large);

    if (opens) {
        // The figures one open prints, in its order: a time, or a resident memory in MB.
        struct Figure {
            const char* measure;
            bool megabytes;
            std::vector<double> values;
        };
        std::vector<Figure> figures{{"open", false, {}},
                                    {"open-resident", true, {}},
                                    {"open+icon", false, {}},
                                    {"open+pictures", false, {}},
                                    {"open+pictures-resident", true, {}},
                                    {"open+select-group", false, {}},
                                    {"open+select-group-resident", true, {}},
                                    {"open+select-all", false, {}},
                                    {"open+select-all-resident", true, {}}};
        for (int round = 0; round < 5; ++round) {
            const std::string command = "\"" + std::string(argv[0]) + "\" --open \"" + large.string() + "\"";
            FILE* child = ::popen(command.c_str(), "r");
            bool reported = child != nullptr;
            for (Figure& figure : figures) {
                double value = 0;
                reported = reported && std::fscanf(child, "%lf", &value) == 1;
                figure.values.push_back(value);
            }
            if (child) ::pclose(child);
            if (!reported) {
                std::fprintf(stderr, "the open did not report\n");
                return 1;
            }
        }
        for (const Figure& figure : figures) {
            if (!figure.megabytes) {
                print("1000-layers", figure.measure, figure.values);
                continue;
            }
            const Spread resident = spreadOf(figure.values);
            std::printf("1000-layers %s %.0f/%.0f/%.0f MB\n", figure.measure, resident.min, resident.median,
                        resident.max);
        }
    }

    Application application(argc, argv);
    {
        FacetryApplication facetry(application.defaults);
        {
            Session session(facetry, sample.string());
            session.measure("sample", rounds, only);
        }
        {
            Session session(facetry, large.string());
            session.measure("1000-layers", rounds, only);
        }
    }
    fs::remove_all(scratch);
    return 0;
}
