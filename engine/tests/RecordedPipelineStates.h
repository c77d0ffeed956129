#pragma once

// The state words that the recording tests queue (path coverage and paints, alpha effects,
// custom effects), each with the depth and stencil of the pass it was queued in. Every one
// must have a pipeline; a GPU device's tests build the pipeline of each. The recording
// tests check their draws against this list, so a draw whose state is new fails there
// until it is added here.

#include "gpu/Recording.h"
#include "shaders/RenderPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qxtest {

struct RecordedPipelineState {
    QX::RenderState state;
    QX::DepthStencilFormat depth_stencil;
    friend bool operator==(const RecordedPipelineState&, const RecordedPipelineState&) = default;
};

// The pass a recording pass stands for: a colour target of the format, the coverage target
// that path coverage and accumulators draw into, the layer target that draws of a layer
// pass (the state's layer-attachment bit) need, and the pass's depth and stencil.
inline QX::PassAttributes recorded_pass_attributes(const RecordedPipelineState& recorded,
                                                   QX::PixelFormat color_format = 80) {
    QX::PassAttributes pass;
    pass.color_format = color_format;
    pass.depth_stencil = recorded.depth_stencil;
    pass.has_coverage = true;
    pass.has_layer = QX::layer_attachment(recorded.state);
    return pass;
}

inline const std::vector<RecordedPipelineState>& recorded_pipeline_states() {
    using D = QX::DepthStencilFormat;
    static const std::vector<RecordedPipelineState> states = {
        // Path coverage over line buffers: edges into the stencil, interior and exterior
        // added up, distances by maximum.
        {0x0000000000000057, D::stencil},
        {0x0000000b00000058, D::none},
        {0x0000000b00000058, D::stencil},
        {0x0000000b00000059, D::none},
        {0x0000000b00000059, D::stencil},
        {0x0000000f0000005a, D::none},
        // Colour paints over the coverage with source_over, of the codes the methods leave.
        {0x0000000200000052, D::none},
        {0x0000000200000052, D::stencil},
        {0x0000000200000192, D::none},
        // Coverage paints: filled, even-odd, and clip_copy over the whole pass.
        {0x0000000200000051, D::none},
        {0x0000000200000451, D::stencil},
        {0x0000001300000451, D::none},
        // Alpha effects: thresholds, gradients, glass highlight and displacement under
        // source_over and copy; a flagged one in a layer pass.
        {0x00000000000000e4, D::none},
        {0x00000002000000e4, D::none},
        {0x0000000200000124, D::none},
        {0x0000000200000164, D::none},
        {0x0000000200002ce4, D::none},
        {0x0000000200003be4, D::none},
        {0x00000002000300e4, D::none},
        {0x0000000201a002e4, D::none},
        // A custom effect of two layers, dithered, of the distance gradient; source_in.
        {0x00000003000003a5, D::none},
    };
    return states;
}

// Checks every draw of the pass: it has a pipeline, and its state is in the list above.
inline void expect_recorded_pipelines(const QX::RecordingPass& pass) {
    const auto& known = recorded_pipeline_states();
    for (const auto& draw : pass.draws) {
        const RecordedPipelineState recorded{draw.state, pass.depth_stencil};
        EXPECT_TRUE(QX::PipelineDescription::make(draw.state, recorded_pass_attributes(recorded)))
            << std::hex << draw.state;
        const bool listed = std::find(known.begin(), known.end(), recorded) != known.end();
        char entry[64];
        std::snprintf(entry, sizeof entry, "{0x%016llx, D::%s}", static_cast<unsigned long long>(draw.state),
                      recorded.depth_stencil == QX::DepthStencilFormat::none      ? "none"
                      : recorded.depth_stencil == QX::DepthStencilFormat::stencil ? "stencil"
                      : recorded.depth_stencil == QX::DepthStencilFormat::depth   ? "depth"
                                                                                  : "depth_stencil");
        EXPECT_TRUE(listed) << "a state missing from recorded_pipeline_states: " << entry;
    }
}

} // namespace qxtest
