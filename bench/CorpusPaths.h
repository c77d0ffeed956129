/*
 * Turns the d attributes found in SVG text into flat lists of move, line, cubic and close
 * commands. corpus_paths gathers the files in sorted order, hands each attribute to
 * parse_path_data and grows one bounding box per file, then shifts and scales that file's lists by
 * it. The parser is a single pass over the string that pulls its numbers through next_number and
 * carries the current point, the subpath start and the last control points from one segment to the
 * next. No state outlives a call.
 */
#pragma once

// The path data of the reference SVG corpus as plain element lists, each file scaled so
// its paths span 1024 pixels: the same geometry handed to the engine and to Cairo. Arcs
// are replaced by lines to their end points (both sides get the same replacement).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The kind decides how much of v counts: M and L use the first pair, C all three with the end
// point last, Z none. Unused slots start at zero.
struct PathCommand {
    char kind; // 'M', 'L', 'C', 'Z' (absolute)
    double v[6];
};
using CommandList = std::vector<PathCommand>;

namespace detail {

inline bool next_number(const char*& s, double& out) {
    while (*s && (std::isspace(static_cast<unsigned char>(*s)) || *s == ',')) ++s;
    // Checking the first character keeps strtod from taking words such as "inf" or "nan" as
    // numbers. A command letter fails here too.
    if (!*s || !(std::isdigit(static_cast<unsigned char>(*s)) || *s == '-' || *s == '+' || *s == '.')) return false;
    char* end = nullptr;
    out = std::strtod(s, &end);
    if (end == s) return false;
    // Resuming where strtod stopped splits numbers written without a separator: "10-5" gives 10,
    // then -5.
    s = end;
    return true;
}

// The SVG path grammar, made absolute, with quadratics raised to cubics.
inline CommandList parse_path_data(const std::string& text) {
    CommandList out;
    const char* s = text.c_str();
    char command = 0;
    double cx = 0, cy = 0, sx = 0, sy = 0, lcx = 0, lcy = 0, lqx = 0, lqy = 0;
    char last = 0;
    auto cubic = [&](double x1, double y1, double x2, double y2, double x, double y) {
        out.push_back({'C', {x1, y1, x2, y2, x, y}});
        lcx = x2;
        lcy = y2;
        cx = x;
        cy = y;
    };
    while (*s) {
        while (*s && (std::isspace(static_cast<unsigned char>(*s)) || *s == ',')) ++s;
        if (!*s) break;
        if (std::isalpha(static_cast<unsigned char>(*s))) command = *s++;
        if (!command) break;
        const bool rel = std::islower(static_cast<unsigned char>(command));
        // Fixed once per segment, so every control point of a relative curve is measured from the
        // point where the segment began.
        const double ox = rel ? cx : 0, oy = rel ? cy : 0;
        double a[7];
        auto read = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (!next_number(s, a[i])) return false;
            return true;
        };
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        bool ok = true;
        switch (up) {
        case 'M':
            if ((ok = read(2))) {
                cx = sx = a[0] + ox;
                cy = sy = a[1] + oy;
                out.push_back({'M', {cx, cy}});
                // Further pairs after a move are lines: "m 5 5 10 0" gives a move to 5,5 and a
                // line to 15,5.
                command = rel ? 'l' : 'L';
            }
            break;
        case 'L':
            if ((ok = read(2))) {
                cx = a[0] + ox;
                cy = a[1] + oy;
                out.push_back({'L', {cx, cy}});
            }
            break;
        case 'H':
            if ((ok = read(1))) {
                cx = a[0] + ox;
                out.push_back({'L', {cx, cy}});
            }
            break;
        case 'V':
            if ((ok = read(1))) {
                cy = a[0] + oy;
                out.push_back({'L', {cx, cy}});
            }
            break;
        case 'C':
            if ((ok = read(6))) cubic(a[0] + ox, a[1] + oy, a[2] + ox, a[3] + oy, a[4] + ox, a[5] + oy);
            break;
        case 'S':
            if ((ok = read(4))) {
                // The check on the last command matters because raised quadratics overwrite lcx
                // and lcy as well; after anything but C or S the first control point is the
                // current point.
                const bool smooth = last == 'C' || last == 'S';
                const double x1 = smooth ? 2 * cx - lcx : cx, y1 = smooth ? 2 * cy - lcy : cy;
                cubic(x1, y1, a[0] + ox, a[1] + oy, a[2] + ox, a[3] + oy);
            }
            break;
        case 'Q':
        case 'T':
            if ((ok = read(up == 'Q' ? 4 : 2))) {
                double qx, qy, x, y;
                if (up == 'Q') {
                    qx = a[0] + ox, qy = a[1] + oy, x = a[2] + ox, y = a[3] + oy;
                } else {
                    const bool smooth = last == 'Q' || last == 'T';
                    qx = smooth ? 2 * cx - lqx : cx, qy = smooth ? 2 * cy - lqy : cy, x = a[0] + ox, y = a[1] + oy;
                }
                lqx = qx;
                lqy = qy;
                // Each cubic control point lies two thirds of the way from an end to the quadratic
                // one: ends 0 and 6 with control 3 give 2 and 4.
                cubic(cx + (qx - cx) * 2 / 3, cy + (qy - cy) * 2 / 3, x + (qx - x) * 2 / 3, y + (qy - y) * 2 / 3, x, y);
            }
            break;
        case 'A':
            if ((ok = read(7))) {
                cx = a[5] + ox;
                cy = a[6] + oy;
                out.push_back({'L', {cx, cy}});
            }
            break;
        case 'Z':
            out.push_back({'Z', {}});
            cx = sx;
            cy = sy;
            // Z reads no numbers, so repeating it on leftover text would never advance; a new
            // letter is required instead.
            command = 0;
            break;
        default: ok = false; break;
        }
        // This leaves the while loop: malformed data ends the parse, and the segments read before
        // it are kept.
        if (!ok) break;
        last = up;
    }
    return out;
}

} // namespace detail

// Every path of every file of the corpus, scaled per file to span 1024 pixels.
inline std::vector<CommandList> corpus_paths(const std::filesystem::path& folder) {
    std::vector<CommandList> result;
    // The leading space keeps "id" from matching, and the backslash before the last quote keeps
    // the raw string from ending there.
    const std::regex attribute(R"(\sd\s*=\s*"([^"]*)\")");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".svg") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        std::vector<CommandList> paths;
        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator(); ++it) {
            CommandList list = detail::parse_path_data((*it)[1].str());
            if (list.size() < 2) continue;
            for (const auto& c : list) {
                // Control points count towards the box, so it can be larger than the drawn curve.
                // Z is skipped, or its zeros would pull the box to the origin.
                const int n = c.kind == 'C' ? 3 : c.kind == 'Z' ? 0 : 1;
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < 2; ++k) {
                        lo[k] = std::min(lo[k], c.v[2 * i + k]);
                        hi[k] = std::max(hi[k], c.v[2 * i + k]);
                    }
            }
            paths.push_back(std::move(list));
        }
        const double span = std::max(hi[0] - lo[0], hi[1] - lo[1]);
        // Without any path the span is negative infinity; written as a negation, the test also
        // rejects NaN.
        if (paths.empty() || !(span > 0) || !std::isfinite(span)) continue;
        // One factor for both axes keeps proportions: a 64 by 32 box gets 16 and becomes 1024 by
        // 512.
        const double scale = 1024 / span;
        for (auto& list : paths) {
            for (auto& c : list)
                for (int i = 0; i < 6; i += 2) {
                    c.v[i] = (c.v[i] - lo[0]) * scale;
                    c.v[i + 1] = (c.v[i + 1] - lo[1]) * scale;
                }
            result.push_back(std::move(list));
        }
    }
    return result;
}

} // namespace bench
