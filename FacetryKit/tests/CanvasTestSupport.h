#pragma once

// A selection for canvas tests: it keeps the members and follows the click and
// rubber-band rules the canvas relies on, counting its writes.

#include <FacetryKit/CanvasGestures.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry::testing {

// The selection rules the canvas relies on, as the selection model states them.
struct RecordingSelection final : CanvasSelectionPort {
    CanvasMemberSet selected;
    int writes = 0;

    CanvasMemberSet members() const override { return selected; }
    void setMembers(CanvasMemberSet members) override {
        selected = std::move(members);
        ++writes;
    }
    void selectByClick(const SelectableIconMember& member, CanvasModifierFlags flags) override {
        CanvasMemberSet next = selected;
        if (flags.command) {
            if (!next.erase(member)) next.insert(member);
        } else if (flags.shift) {
            next.insert(member);
        } else if (!next.count(member)) {
            next = {member};
        }
        setMembers(next);
    }
    void selectByRubberband(const CanvasMemberSet& hits, const CanvasMemberSet& initial,
                            CanvasModifierFlags flags) override {
        CanvasMemberSet next = initial;
        for (const auto& hit : hits) {
            if (!flags.isEmpty() && next.count(hit)) {
                next.erase(hit);
            } else {
                next.insert(hit);
            }
        }
        setMembers(next);
    }
    CanvasMemberSet seniorMembers() const override {
        CanvasMemberSet senior;
        for (const auto& member : selected) {
            const auto layer = member.layer();
            if (layer && layer->group() && selected.count(SelectableIconMember::group(layer->group()))) continue;
            senior.insert(member);
        }
        return senior;
    }
};

} // namespace facetry::testing
