#pragma once

// The shape object behind QXShapeRef.

#include "displaylist/ShapeData.h"

struct QXShapeObject {
    QX::Shape shape;
};
