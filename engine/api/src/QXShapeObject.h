#pragma once

// The shape object behind QXShapeRef.

#include "shapes/ShapeData.h"

struct QXShapeObject {
    QX::Shape shape;
};
