#pragma once

// The curve at a fixed offset from a cubic, approximated by cubics whose end tangents are
// parallel to the base curve's, each tested against the true offset at five parameters
// and halved until it fits, after the base curve is cut where it could fold or change its
// bending. One form serves the stroker (both sides: the left sent on, the right recorded
// for the backward replay) and the offsetter (one side). The owner gives the offset of a
// direction (offset_of), which is odd in it: the right side's offsets are the left's
// negated, so both sides share every evaluation of the base curve.
//
// The stroker also builds the fitting for 256-bit vectors (GX::wide::OffsetCurves) and
// takes that form where the processor has them; the two give the same outlines to the
// bit, as neither fuses a multiply with an add.

#include "path/OutlineGeometry.h"

#include <cmath>
#include <cstdint>

namespace GX {

#include "path/OffsetCurvesSteps.h"

} // namespace GX
