#pragma once

// Plain value types shared by the C interface of Scalvex.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t SCXAtom;

// Unit type of an SCXLength: a plain number or a percentage.
enum {
    kSCXLengthTypeNumber = 0,
    kSCXLengthTypePercentage = 1,
};

typedef struct SCXLength {
    double value;
    int32_t type;
} SCXLength;

typedef struct SCXPoint {
    SCXLength x;
    SCXLength y;
} SCXPoint;

typedef enum SCXColorSpace {
    kSCXColorSpaceSRGB = 0,
    kSCXColorSpaceDisplayP3 = 1,
    kSCXColorSpaceExtendedSRGB = 2,
    kSCXColorSpaceUntagged = 3,
    // C callers may pass any int; these make every int a value of the type, so that an
    // unknown one is answered with the documented default instead of undefined behaviour.
    kSCXColorSpaceMinimumValue = -0x7FFFFFFF - 1,
    kSCXColorSpaceMaximumValue = 0x7FFFFFFF,
} SCXColorSpace;

typedef struct SCXColor {
    double red;
    double green;
    double blue;
    double alpha;
    SCXColorSpace colorSpace;
} SCXColor;

// What a node's bounding box covers.
typedef enum SCXNodeBoundingBoxOption {
    kSCXNodeBoundingBoxPlain = 0,
    kSCXNodeBoundingBoxWithStroke = 1,
    kSCXNodeBoundingBoxWithVisibleStroke = 2,
    kSCXNodeBoundingBoxFilterRegion = 3,
    kSCXNodeBoundingBoxMinimumValue = -0x7FFFFFFF - 1, // any int is a value (see SCXColorSpace)
    kSCXNodeBoundingBoxMaximumValue = 0x7FFFFFFF,
} SCXNodeBoundingBoxOption;

#ifdef __cplusplus
}
#endif
