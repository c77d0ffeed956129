// Paths whose cost used to grow without bound, each measured against an ordinary path of
// the same elements (CPU time, both sides interleaved round by round after a warm-up):
//   - decoding 20,000 figures inside one block, against the same figures at the top level
//     (closing each figure walked the whole block again: seconds);
//   - decoding 100,000 nested blocks, refused for their depth, against 100,000 blocks side
//     by side (every pop walked the path again: minutes);
//   - the bounds of a short dashed stroke whose every line asks for 600,000 dash steps,
//     against the same stroke undashed (each line was bounded, the whole path was not);
//   - a boolean circle walked at 100x, flattened for that scale, against the same at 1x.
//   bench_path_hostile [rounds]

#include "path/Storage.h"

#include <Vantrel/QXPath.h>

#include <benchmark/benchmark.h>

#include "interleaved_ratio.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Element {
    QXPathElement kind;
    std::vector<double> values;
    const void* info = nullptr;
};

// The elements as a path of their own (the caller releases it).
QXPath path_of(const std::vector<Element>& elements) {
    auto* object = new QX::Path::Object;
    for (const Element& e : elements) {
        double values[8] = {};
        std::copy(e.values.begin(), e.values.end(), values);
        object->storage().append_element(e.kind, values, e.info);
    }
    return QX::Path::make_path(object);
}

std::vector<uint8_t> message_of(const std::vector<Element>& elements) {
    const QXPath path = path_of(elements);
    const QXData data = QXPathCopyData(path);
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.length);
    QXDataRelease(data);
    QXPathRelease(path);
    return bytes;
}

void decode(const std::vector<uint8_t>& message) {
    const QXPath path = QXPathMakeWithData(message.data(), message.size());
    benchmark::DoNotOptimize(QXPathIsSingleElement(path));
    QXPathRelease(path);
}

std::vector<Element> figures(int count) {
    std::vector<Element> out;
    for (int i = 0; i < count; ++i) {
        const double x = i % 100;
        out.push_back({kQXPathElementMoveTo, {x, 0}});
        out.push_back({kQXPathElementLineTo, {x + 1, 0}});
        out.push_back({kQXPathElementLineTo, {x + 1, 1}});
        out.push_back({kQXPathElementClose, {}});
    }
    return out;
}

std::vector<Element> in_block(std::vector<Element> body) {
    body.insert(body.begin(), {kQXPathElementPushAffine, {}});
    body.push_back({kQXPathElementPop, {}});
    return body;
}

std::vector<Element> blocks(int count, bool nested) {
    std::vector<Element> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({kQXPathElementPushAffine, {}});
        if (!nested) out.push_back({kQXPathElementPop, {}});
    }
    if (nested) {
        for (int i = 0; i < count; ++i) out.push_back({kQXPathElementPop, {}});
    }
    return out;
}

std::vector<Element> stroke_of_lines(const QXPathStrokeTransform* stroke, int lines) {
    std::vector<Element> out{{kQXPathElementPushStroke, {1, 10, 0}, stroke}, {kQXPathElementMoveTo, {0, 0}}};
    for (int i = 1; i <= lines; ++i) out.push_back({kQXPathElementLineTo, {600.0 * i, 0}});
    out.push_back({kQXPathElementPop, {}});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);

    const std::vector<uint8_t> block_of_figures = message_of(in_block(figures(20000)));
    const std::vector<uint8_t> top_level_figures = message_of(figures(20000));
    bench::printSpread("20,000 figures: block / top",
                       bench::compare([&] { decode(block_of_figures); }, [&] { decode(top_level_figures); }, settings));

    const std::vector<uint8_t> nested = message_of(blocks(100000, true));
    const std::vector<uint8_t> side_by_side = message_of(blocks(100000, false));
    bench::printSpread("100,000 blocks: nested / flat",
                       bench::compare([&] { decode(nested); }, [&] { decode(side_by_side); }, settings));

    const double fine[2] = {0.001, 0.001};
    const QXPathStrokeTransform dashed{kQXLineCapButt, kQXLineJoinMiter, 2, fine};
    const std::vector<uint8_t> dashed_message = message_of(stroke_of_lines(&dashed, 20));
    const std::vector<uint8_t> solid_message = message_of(stroke_of_lines(nullptr, 20));
    std::printf("dashed stroke message: %zu bytes\n", dashed_message.size());
    // Decoded afresh each time: a path keeps its bounds once computed.
    const auto bounds_of = [](const std::vector<uint8_t>& message) {
        const QXPath path = QXPathMakeWithData(message.data(), message.size());
        benchmark::DoNotOptimize(QXPathGetBoundingRect(path));
        QXPathRelease(path);
    };
    bench::printSpread("stroke bounds: dashed / solid",
                       bench::compare([&] { bounds_of(dashed_message); }, [&] { bounds_of(solid_message); }, settings));

    // The circle is built afresh each time, so the map cache never answers for the walk.
    const QXPathBooleanTransform intersect{kQXPathBooleanIntersect, 0};
    const auto bounds_at = [&](double scale) {
        const QXPath circle = path_of({{kQXPathElementPushBool, {}, &intersect},
                                       {kQXPathElementEllipse, {-0.5, -0.5, 1, 1}},
                                       {kQXPathElementEndPath, {}},
                                       {kQXPathElementRect, {-1, -1, 2, 2}},
                                       {kQXPathElementPop, {}}});
        const GXAffineTransform enlarge = GXAffineTransform::makeScale(scale, scale);
        size_t elements = 0;
        QXPathApply(circle, &enlarge, &elements, [](void* context, const QXPathPlatformElement*) {
            ++*static_cast<size_t*>(context);
            return true;
        });
        benchmark::DoNotOptimize(elements);
        QXPathRelease(circle);
    };
    bench::printSpread("boolean circle: 100x / 1x",
                       bench::compare([&] { bounds_at(100); }, [&] { bounds_at(1); }, settings));
    return 0;
}
