#pragma once

// Two device outlines compared point for point, telling the first contour and point
// that differ.

#include "context/DeviceOutlines.h"

#include <gtest/gtest.h>

#include <cstddef>

inline void expectSameOutline(const gxraster::DeviceOutline& made, const gxraster::DeviceOutline& expected) {
    ASSERT_EQ(made.size(), expected.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(made[i].size(), expected[i].size()) << "contour " << i;
        for (std::size_t j = 0; j < made[i].size(); ++j) {
            EXPECT_EQ(made[i][j].x, expected[i][j].x) << "contour " << i << " point " << j;
            EXPECT_EQ(made[i][j].y, expected[i][j].y) << "contour " << i << " point " << j;
        }
    }
}
