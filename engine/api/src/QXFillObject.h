#pragma once

// The fill object behind QXFillRef: the engine's fill object as the interface hands it out.

#include "displaylist/fills/FillObject.h"

struct QXFillObject : QX::FillObject {};
