// The public path interface and the engine's enumeration converters both name the line cap
// type; they declare it once, so one file can include both.

#include "color/EnumConverters.h"

#include <Vantrel/QXPath.h>

#include <gtest/gtest.h>

#include <type_traits>

static_assert(std::is_same_v<QXLineCap, decltype(QXPathStrokeTransform::cap)>);

TEST(LineCapDeclaration, EveryPublicCapConvertsAndBack) {
    for (QXLineCap cap = kQXLineCapButt; cap < kQXLineCapCount; ++cap) {
        EXPECT_EQ(qx_line_cap(qx_line_cap(cap)), cap) << cap;
    }
}
