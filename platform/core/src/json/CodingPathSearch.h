#pragma once

// Finding where a value sits in its document. Decoders and encoders keep no coding path
// per value: a document of thousands of members would copy a path of several keys for
// every one of them, and only errors ever read it. An error finds its value again from
// the top of the document instead, once.

#include "DKFoundation/DKCodingError.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <memory>
#include <vector>

namespace dk::detail {

// The path from `top` to the value at `target`, or none when `target` is not inside
// `top`. Walks with a stack of its own, so a deeply nested document cannot exhaust the
// thread's stack.
template <typename Json>
std::optional<CodingPath> pathWithin(const Json& top, const Json* target) {
    if (&top == target) return CodingPath{};
    struct Frame {
        const Json* node;
        typename Json::const_iterator next;
        std::size_t index;
    };
    std::vector<Frame> frames;
    if (top.is_structured()) frames.push_back({&top, top.cbegin(), 0});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.node->cend()) {
            frames.pop_back();
            continue;
        }
        const Json& child = *frame.next;
        ++frame.next;
        ++frame.index;
        if (&child == target) {
            CodingPath path;
            path.reserve(frames.size());
            for (const Frame& step : frames) {
                if (step.node->is_object()) {
                    path.push_back(CodingKey::key(std::prev(step.next).key()));
                } else {
                    path.push_back(CodingKey::index(int(step.index - 1)));
                }
            }
            return path;
        }
        if (child.is_structured() && !child.empty()) frames.push_back({&child, child.cbegin(), 0});
    }
    return std::nullopt;
}

// The path of a value inside a document whose top sits at `topPath` (none: the top level).
template <typename Json>
CodingPath pathOf(const Json& top, const std::shared_ptr<const CodingPath>& topPath, const Json& value) {
    CodingPath path = topPath ? *topPath : CodingPath{};
    if (auto inside = pathWithin(top, &value)) path.insert(path.end(), inside->begin(), inside->end());
    return path;
}

} // namespace dk::detail
