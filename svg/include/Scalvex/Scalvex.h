#pragma once

// The Scalvex SVG framework: its C interface.

#include "Scalvex/SCXAttribute.h"
#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXDocument.h"
#include "Scalvex/SCXDocumentEditing.h"
#include "Scalvex/SCXDraw.h"
#include "Scalvex/SCXGeometry.h"
#include "Scalvex/SCXNode.h"
#include "Scalvex/SCXNodeEditing.h"
#include "Scalvex/SCXPaint.h"
#include "Scalvex/SCXPath.h"
#include "Scalvex/SCXTypes.h"
#include "Scalvex/SCXValueEditing.h"
