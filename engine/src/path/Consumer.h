#pragma once

// The sink every path algorithm of the engine feeds: moves, lines, curves and closes in
// order, then exactly one endpath.

#include "geometry/Curves.h"

namespace QX::Path {

class Consumer {
public:
    virtual void endpath() = 0;
    virtual void closepath() = 0;
    virtual void moveto(GX::Point p) = 0;
    virtual void lineto(GX::Point p) = 0;
    virtual void quadto(GX::Point c, GX::Point p) = 0;
    virtual void cubeto(GX::Point c1, GX::Point c2, GX::Point p) = 0;

protected:
    ~Consumer() = default;
};

} // namespace QX::Path
