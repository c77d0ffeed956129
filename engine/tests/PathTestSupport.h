#pragma once

// Helpers shared by the path tests: a consumer that records what it receives as text, and
// a walk of a path's stored elements as text.

#include "path/Consumer.h"
#include "path/Storage.h"

#include <Vantrel/QXPath.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace qxtest {

// Rounds to 1e-6 so recorded coordinates compare as text.
inline std::string num(double v) {
    if (std::fabs(v) < 5e-7) v = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

inline std::string pt(GX::Point p) { return num(p.x) + "," + num(p.y); }

class Recorder final : public QX::Path::Consumer {
public:
    std::vector<std::string> ops;
    void endpath() override { ops.push_back("E"); }
    void closepath() override { ops.push_back("Z"); }
    void moveto(GX::Point p) override { ops.push_back("M" + pt(p)); }
    void lineto(GX::Point p) override { ops.push_back("L" + pt(p)); }
    void quadto(GX::Point c, GX::Point p) override { ops.push_back("Q" + pt(c) + " " + pt(p)); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        ops.push_back("C" + pt(c1) + " " + pt(c2) + " " + pt(p));
    }
    std::string text() const {
        std::string out;
        for (const auto& op : ops) out += (out.empty() ? "" : " ") + op;
        return out;
    }
};

// Each stored element as "kind:v0,v1,..." (with "+x" when it has extra data).
inline std::string elements(QXPath path) {
    std::string out;
    QXPathApplyElements(path, &out, [](void* context, QXPathElement kind, const double* values, const void* info) {
        auto& text = *static_cast<std::string*>(context);
        if (!text.empty()) text += ' ';
        text += std::to_string(kind) + ":";
        for (int i = 0; i < __QXPathElementArgumentCount[kind]; ++i) text += (i ? "," : "") + num(values[i]);
        if (info) text += "+x";
        return true;
    });
    return out;
}

// Owns one path for a test's lifetime.
struct Owned {
    QXPath path;
    explicit Owned(QXPath p) : path(p) {}
    ~Owned() { QXPathRelease(path); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    operator QXPath() const { return path; }
};

struct Element {
    uint32_t kind;
    std::vector<double> values;
    const void* info = nullptr;
};

// A path object holding the elements as appended.
inline QXPath stored(const std::vector<Element>& list) {
    auto* object = new QX::Path::Object;
    for (const Element& e : list) {
        double v[8] = {};
        std::copy(e.values.begin(), e.values.end(), v);
        object->storage().append_element(e.kind, v, e.info);
    }
    return QX::Path::make_path(object);
}

} // namespace qxtest
