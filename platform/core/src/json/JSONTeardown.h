#pragma once

// Taking a large parsed JSON tree apart. The library's own teardown gives every container
// a stack of its own and moves each member onto it before freeing anything; for a document
// of tens of thousands of small objects that costs a fifth more than freeing them.
// Emptying the containers from the deepest up leaves the library only empty containers
// and plain values to free.

#include <nlohmann/json.hpp>

#include <vector>

namespace dk::detail {

// Leaves `value` null. Walks with a stack of its own as deep as the tree, so no nesting
// can exhaust the thread's stack.
template <typename Json>
void dismantleJSON(Json& value) {
    struct Frame {
        Json* node;
        typename Json::iterator next;
    };
    std::vector<Frame> frames;
    if (value.is_structured()) frames.push_back({&value, value.begin()});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.node->end()) {
            // Every member is now a plain value or an empty container.
            if (frame.node->is_object()) {
                frame.node->template get_ref<typename Json::object_t&>().clear();
            } else {
                frame.node->template get_ref<typename Json::array_t&>().clear();
            }
            frames.pop_back();
            continue;
        }
        Json& child = *frame.next;
        ++frame.next;
        if (child.is_structured() && !child.empty()) frames.push_back({&child, child.begin()});
    }
    value = nullptr;
}

} // namespace dk::detail
