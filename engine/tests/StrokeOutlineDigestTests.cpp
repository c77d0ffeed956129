// The outline stroker's and the offsetter's curve fitting is tuned for speed by deciding
// which fitted cubics pass their tests more cheaply; those shortcuts must take exactly the
// decisions the full nearness search takes. These tests hold the outlines of many varied
// paths to the bits, family by family, through a digest of every element they emit, so
// that any change of one coordinate anywhere shows, and the failing family says where.

#include "path/Offset.h"
#include "path/Stroker.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace {

// FNV-1a over the kinds and coordinate bits of everything a stroke emits. NaNs are hashed
// as one value: their sign and payload are not part of the outline.
class Digest final : public QX::Path::Consumer {
public:
    uint64_t value = 14695981039346656037ull;
    void endpath() override { mix_word(1); }
    void closepath() override { mix_word(2); }
    void moveto(GX::Point p) override {
        mix_word(3);
        mix(p);
    }
    void lineto(GX::Point p) override {
        mix_word(4);
        mix(p);
    }
    void quadto(GX::Point c, GX::Point p) override {
        mix_word(5);
        mix(c);
        mix(p);
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        mix_word(6);
        mix(c1);
        mix(c2);
        mix(p);
    }

private:
    void mix_word(uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            value ^= (word >> (8 * i)) & 0xff;
            value *= 1099511628211ull;
        }
    }
    void mix(double v) { mix_word(std::isnan(v) ? uint64_t(0x7ff8000000000000) : std::bit_cast<uint64_t>(v)); }
    void mix(GX::Point p) {
        mix(p.x);
        mix(p.y);
    }
};

using Random = std::mt19937_64;
double uniform(Random& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// One path of a family, fed to a consumer.
using PathFamily = std::function<void(Random&, QX::Path::Consumer&)>;

// Curves scattered around a centre at the given scale, as drawings have them.
void scattered_curves(Random& random, QX::Path::Consumer& c, double scale) {
    const GX::Point centre{uniform(random, 0, 1024), uniform(random, 0, 1024)};
    const auto around = [&] {
        return GX::Point{centre.x + uniform(random, -scale, scale), centre.y + uniform(random, -scale, scale)};
    };
    c.moveto(around());
    const int segments = 1 + int(random() % 6);
    for (int s = 0; s < segments; ++s) c.cubeto(around(), around(), around());
    if (random() % 2) c.closepath();
}

// Segments whose directions meet at turns from 1e-12 to about 0.1 radians, either way, with
// lines and curves on both sides of each corner.
void near_straight_joins(Random& random, QX::Path::Consumer& c) {
    GX::Point p{uniform(random, 100, 900), uniform(random, 100, 900)};
    double heading = uniform(random, 0, 2 * M_PI);
    c.moveto(p);
    const int segments = 2 + int(random() % 5);
    for (int s = 0; s < segments; ++s) {
        const double length = uniform(random, 0.5, 80);
        const GX::Vector u{std::cos(heading), std::sin(heading)};
        const GX::Point end = p + u * length;
        if (random() % 2) {
            c.lineto(end);
            p = end;
        } else {
            // A curve leaving along the heading that bends a little and arrives along a
            // heading turned slightly again.
            const double bend = std::pow(10, uniform(random, -12, -1)) * (random() % 2 ? 1 : -1);
            const GX::Vector v{std::cos(heading + bend), std::sin(heading + bend)};
            const GX::Point arrival = end + GX::Vector{-u.y, u.x} * (length * bend);
            c.cubeto(p + u * (length / 3), arrival + v * (-length / 3), arrival);
            p = arrival;
            heading += bend;
        }
        heading += std::pow(10, uniform(random, -12, -1)) * (random() % 2 ? 1 : -1);
    }
    if (random() % 3 == 0) c.closepath();
}

// Cubics whose control legs cross or fold back: cusps, loops and out-and-back curves.
void cusps_and_loops(Random& random, QX::Path::Consumer& c) {
    const GX::Point p0{uniform(random, 100, 900), uniform(random, 100, 900)};
    const double size = std::pow(10, uniform(random, -1, 2.3));
    const auto near = [&](GX::Point p) {
        return p + GX::Vector{uniform(random, -1, 1), uniform(random, -1, 1)} * size;
    };
    c.moveto(p0);
    switch (random() % 4) {
    case 0: { // a cusp: the controls cross over the chord
        const GX::Point p3 = near(p0);
        const GX::Vector chord = p3 - p0;
        const GX::Vector side{-chord.y, chord.x};
        const double jitter = std::pow(10, uniform(random, -9, -1));
        c.cubeto(p3 + side * (1 + jitter), p0 + side * 1, p3);
        break;
    }
    case 1: { // a loop
        const GX::Point p3 = near(p0);
        c.cubeto(p3 + (p3 - p0) * uniform(random, 0.5, 2) + GX::Vector{0, size},
                 p0 + (p0 - p3) * uniform(random, 0.5, 2), p3);
        break;
    }
    case 2: { // out and back, exactly or nearly
        const GX::Point p1 = near(p0);
        const GX::Point back = random() % 2 ? p0 : p0 + GX::Vector{uniform(random, -1e-3, 1e-3), 0};
        c.cubeto(p1, p1, back);
        break;
    }
    default: // a middle leg pointing backwards
        const GX::Point p3 = near(p0);
        c.cubeto(p0 + (p3 - p0) * 0.9, p0 + (p3 - p0) * 0.1, p3);
        break;
    }
    if (random() % 2) c.cubeto(near(p0), near(p0), near(p0));
    if (random() % 3 == 0) c.closepath();
}

// Zero-length lines and curves, controls on the ends and coincident controls between
// ordinary segments.
void degenerate_segments(Random& random, QX::Path::Consumer& c) {
    GX::Point p{uniform(random, 100, 900), uniform(random, 100, 900)};
    c.moveto(p);
    const int segments = 2 + int(random() % 6);
    for (int s = 0; s < segments; ++s) {
        const GX::Point q = p + GX::Vector{uniform(random, -60, 60), uniform(random, -60, 60)};
        switch (random() % 6) {
        case 0: c.lineto(p); break;
        case 1: c.cubeto(p, p, p); break;
        case 2: c.cubeto(p, q, q); break;
        case 3: c.cubeto(p, p, q); break;
        case 4: c.quadto(p, q); break;
        default: c.cubeto(p + GX::Vector{1e-5, 0}, q + GX::Vector{0, 1e-5}, q); break;
        }
        if (s % 2) p = q;
    }
    if (random() % 3 == 0) c.closepath();
}

// Curves from a ten-thousandth of a unit to a few units long, far smaller than the pen,
// between ordinary lines.
void tiny_curves(Random& random, QX::Path::Consumer& c) {
    GX::Point p{uniform(random, 100, 900), uniform(random, 100, 900)};
    c.moveto(p);
    const int segments = 2 + int(random() % 5);
    for (int s = 0; s < segments; ++s) {
        if (random() % 3 == 0) {
            p = p + GX::Vector{uniform(random, -50, 50), uniform(random, -50, 50)};
            c.lineto(p);
            continue;
        }
        const double size = std::pow(10, uniform(random, -4, 0.5));
        const auto step = [&] { return GX::Vector{uniform(random, -size, size), uniform(random, -size, size)}; };
        const GX::Point c1 = p + step(), c2 = p + step(), end = p + step();
        c.cubeto(c1, c2, end);
        p = end;
    }
    if (random() % 3 == 0) c.closepath();
}

// Coordinates that are not finite or far too large to offset precisely.
void hostile_points(Random& random, QX::Path::Consumer& c) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             1e15};
    const auto point = [&] {
        GX::Point p{uniform(random, 0, 200), uniform(random, 0, 200)};
        if (random() % 4 == 0) (random() % 2 ? p.x : p.y) = values[random() % std::size(values)];
        return p;
    };
    c.moveto(point());
    for (int s = 0; s < 3; ++s) c.cubeto(point(), point(), point());
    if (random() % 2) c.closepath();
}

struct FamilyCase {
    const char* name;
    PathFamily feed;
    int count;
    uint64_t stroked, offset;
};

// The pen, caps, joins and tolerance vary from path to path in every family: widths from a
// hundredth to two hundred, elliptical and mirrored pens, and the flatnesses callers give.
struct Pen {
    GXAffineTransform transform;
    double flatness, width, miter;
    uint32_t cap, join;
};

Pen random_pen(Random& random) {
    Pen pen{GXAffineTransform(),
            0,
            std::pow(10, uniform(random, -2, 2.3)),
            uniform(random, 1, 12),
            uint32_t(random() % 7),
            uint32_t(random() % 3)};
    if (random() % 5 == 0) {
        pen.transform = GXAffineTransform(uniform(random, -2, 2), uniform(random, -1, 1), uniform(random, -1, 1),
                                          uniform(random, -2, 2), 0, 0);
    }
    if (random() % 4 == 0) pen.flatness = std::pow(10, uniform(random, -3, 0.5));
    return pen;
}

// Digests of the stroked and of the offset outlines of count paths of a family.
std::pair<uint64_t, uint64_t> digests(const PathFamily& family, uint64_t seed, int count) {
    Random random(seed);
    Digest stroked, offset;
    for (int i = 0; i < count; ++i) {
        const Pen pen = random_pen(random);
        const uint64_t path_seed = random();
        GX::stroker stroker(pen.transform, pen.flatness, pen.width, pen.cap, pen.join, pen.miter, stroked);
        Random path_random(path_seed);
        family(path_random, stroker);
        stroker.endpath();
        GX::offset offsetter(pen.flatness, pen.width * (i % 2 ? 0.5 : -0.5), offset);
        path_random.seed(path_seed);
        family(path_random, offsetter);
        offsetter.endpath();
    }
    return {stroked.value, offset.value};
}

} // namespace

TEST(StrokeOutlineDigest, OutlinesOfVariedPathsStayTheSameToTheBit) {
    const FamilyCase families[] = {
        {"drawing-sized curves", [](Random& r, QX::Path::Consumer& c) { scattered_curves(r, c, 60); }, 6000,
         0x644c243af17adc77ull, 0x86b8ae0d82d03d62ull},
        {"large curves", [](Random& r, QX::Path::Consumer& c) { scattered_curves(r, c, 900); }, 6000,
         0x14d3b508ad361297ull, 0xadef2f522fff64c9ull},
        {"near-straight joins", near_straight_joins, 6000, 0x972c5c2eb82119fcull, 0x367dbe15ff4d68beull},
        {"cusps and loops", cusps_and_loops, 6000, 0xd5f68dfa64b0338eull, 0x6752ec34455b1bdaull},
        {"degenerate segments", degenerate_segments, 6000, 0x7419eb63d6382b37ull, 0xd09ee23e1835f034ull},
        {"tiny curves", tiny_curves, 6000, 0xd238bedc20cdb0dfull, 0xa40d97824f68ebf2ull},
        // Fewer: each takes the fitting to its limits.
        {"hostile points", hostile_points, 600, 0xa36201ce44acb339ull, 0x07150d5279ec61feull},
    };
    uint64_t seed = 42;
    for (const FamilyCase& family : families) {
        const auto [stroked, offset] = digests(family.feed, seed++, family.count);
        EXPECT_EQ(stroked, family.stroked) << family.name << " (stroked)";
        EXPECT_EQ(offset, family.offset) << family.name << " (offset)";
    }
}

// Where the processor has 256-bit vectors the stroker fits its curves in them; the form
// built without them must give the very same outlines, family by family.
TEST(StrokeOutlineDigest, FittingWithoutWideVectorsGivesTheSameOutlines) {
    if (!GX::stroker::wide_fitting()) GTEST_SKIP() << "no 256-bit vectors here: only one form runs";
    const std::pair<const char*, PathFamily> families[] = {
        {"drawing-sized curves", [](Random& r, QX::Path::Consumer& c) { scattered_curves(r, c, 60); }},
        {"large curves", [](Random& r, QX::Path::Consumer& c) { scattered_curves(r, c, 900); }},
        {"near-straight joins", near_straight_joins},
        {"cusps and loops", cusps_and_loops},
        {"degenerate segments", degenerate_segments},
        {"tiny curves", tiny_curves},
        {"hostile points", hostile_points},
    };
    uint64_t seed = 7;
    for (const auto& [name, feed] : families) {
        const uint64_t wide = digests(feed, seed, 400).first;
        GX::stroker::allow_wide_fitting(false);
        const uint64_t narrow = digests(feed, seed, 400).first;
        GX::stroker::allow_wide_fitting(true);
        EXPECT_EQ(narrow, wide) << name;
        ++seed;
    }
}
