#pragma once

// Path data: letter-typed commands with their numbers, converted once into a
// platform path and cached.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXPath.h>

#include "runtime/DKRetained.h"

namespace scalvex {

class SVGPathCommand : public DKRetained {
public:
    using Type = uint32_t;
    static constexpr const char* kSVGPathCommandClassName = "SVGPathCommand";

    explicit SVGPathCommand(Type type);
    SVGPathCommand(const SVGPathCommand& other);

    static Type TypeFromCharacter(char c) { return static_cast<unsigned char>(c); }
    static char CharacterFromType(Type type) { return static_cast<char>(type); }
    static size_t ExpectedFloatCount(Type type);

    Type type() const { return type_; }
    const std::vector<double>* floats() const { return floats_ ? &*floats_ : nullptr; }
    size_t floatCount() const { return floats_ ? floats_->size() : 0; }

    void appendFloat(double value);
    void appendFloats(const std::vector<double>& values, size_t start = 0, size_t count = SIZE_MAX);
    void appendPoint(GXPoint point);
    void appendPoints(const std::vector<GXPoint>& points);

private:
    Type type_;
    std::optional<std::vector<double>> floats_;
};

class SVGPath : public DKRetained {
public:
    static constexpr const char* kSVGPathClassName = "SVGPath";

    SVGPath();
    SVGPath(const SVGPath& other);
    ~SVGPath() override;

    const std::vector<SVGRef<SVGPathCommand>>& commands() const { return commands_; }
    void addCommand(SVGPathCommand* command);
    void appendCommands(const SVGPath& other);

    std::optional<GXPath> copyCachedGXPath() const;
    void setGXPath(const std::optional<GXPath>& path);
    // The converted path: the cache, or a new conversion that fills it.
    GXPath gxPath();
    GXRect boundingBox();

    // The transform a shape's outline carries (see SVGShapeNode::createSVGPath);
    // not applied by the conversion.
    const GXAffineTransform& transform() const { return transform_; }
    void setTransform(const GXAffineTransform& transform) { transform_ = transform; }

    std::string createStringRepresentation() const;
    void print() const;

private:
    std::vector<SVGRef<SVGPathCommand>> commands_;
    std::optional<GXPath> cachedPath_;
    GXAffineTransform transform_;
    mutable std::mutex lock_;
};

// Converts the commands into a platform path (the conversion behind
// SCXPathCreateGXPath), without the cache.
GXPath ConvertSVGPathCommands(const std::vector<SVGRef<SVGPathCommand>>& commands);

// A new path (owned by the caller) whose commands retrace a platform path with
// absolute M, L, Q, C and Z commands.
SVGPath* SVGPathCreateWithGXPath(const GXPath& path);

} // namespace scalvex
