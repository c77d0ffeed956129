// The generic pipelines of the common fills: a frame of states the device has not drawn
// before is drawn by them without a compile on the drawing thread, each state's own pipeline
// follows from the shared worker once the state was drawn in a second frame, and the two
// draw the same pixels.

#include "NewFillStates.h"
#include "VulkanTestSupport.h"
#include "base/BlendMode.h"
#include "gpu/DrawFormats.h"
#include "gpu/vulkan/PipelineLoaders.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "shaders/VulkanPipelines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

namespace {

using QX::Vulkan::Frame;
using QX::Vulkan::Pass;
using QX::Vulkan::PipelineKey;
using QX::Vulkan::PipelineLoad;
using QX::Vulkan::Target;

using qxtest::fill_state_columns;
using qxtest::fill_state_rows;
using qxtest::fill_state_tile;

// A device of the test's own (so that no state is one it drew before) with the shader
// layer's pipeline descriptions; null when there is none.
std::unique_ptr<QX::Vulkan::Device> own_device(std::string& reason, int uber_level) {
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (device) {
        QX::Vulkan::use_pipeline_descriptions(*device);
        device->set_uber_level(uber_level);
    }
    return device;
}

PipelineKey key_of(QX::RenderState state, Target& target, uint32_t targets = 0) {
    return PipelineKey{state, 0, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, target.image().vk_format(), targets};
}

// The entry of a state of the scene: its paints through coverage are drawn in the pass with
// a coverage target, the others in the pass of the colour target alone.
std::optional<QX::Vulkan::PipelineStore::EntryState> scene_entry(QX::Vulkan::Device& device, QX::RenderState state,
                                                                 Target& target) {
    const bool weighted = QX::state_coverage(state) != 0;
    return device.pipelines().entry_state(key_of(state, target, weighted ? QX::Vulkan::PassTarget::coverage : 0));
}

// Whether the generic program of a state of the scene reads values its draws push.
bool reads_values(QX::RenderState state) {
    const uint32_t targets = QX::state_coverage(state) != 0 ? QX::Vulkan::PassTarget::coverage : 0u;
    const std::optional<QX::Vulkan::GenericVariant> variant = QX::Vulkan::generic_variant(state, targets);
    return variant && variant->count != 0;
}

TEST(GenericPipelines, NewStatesDrawWithoutACompileWhereTheyAreDrawnAndAsTheirOwnPipelinesDo) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = own_device(reason, QX::Vulkan::UberLevel::standard);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    auto target =
        Target::make(*device, fill_state_columns * fill_state_tile, fill_state_rows * fill_state_tile, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    ASSERT_GT(device->preload_uber_shader(target->image().vk_format()), 0u);
    ASSERT_TRUE(qxtest::warm_path_coverage(*device, *target));

    // First frame: nothing is compiled or made on this, the drawing thread.
    const auto before = device->pipelines().builds_elsewhere();
    std::set<QX::RenderState> states;
    const std::vector<uint8_t> generic = qxtest::draw_fill_states(*device, *target, &states);
    ASSERT_FALSE(generic.empty());
    // The values reach the generic pipeline: the star's colour by the even-odd rule leaves
    // its centre out, by the non-zero rule not.
    auto tile_bytes = [&](uint32_t index) {
        std::vector<uint8_t> bytes;
        const uint32_t width = fill_state_columns * fill_state_tile;
        for (uint32_t y = 0; y < fill_state_tile; ++y) {
            const uint8_t* row =
                generic.data() + 4 * ((size_t(index / fill_state_columns) * fill_state_tile + y) * width +
                                      (index % fill_state_columns) * fill_state_tile);
            bytes.insert(bytes.end(), row, row + 4 * fill_state_tile);
        }
        return bytes;
    };
    EXPECT_NE(tile_bytes(11), tile_bytes(12));
    const auto after = device->pipelines().builds_elsewhere();
    EXPECT_EQ(after.shaders, before.shaders);
    EXPECT_EQ(after.pipelines, before.pipelines);
    ASSERT_EQ(states.size(), qxtest::fill_state_count()) << "every draw is a state of its own";
    // A state whose family's program reads no values (the plane's colour, an image that
    // converts nothing) has that program for its own: nothing is built for it alone.
    size_t specialised = 0;
    for (const QX::RenderState state : states) {
        const auto entry = scene_entry(*device, state, *target);
        ASSERT_TRUE(entry) << std::hex << state;
        EXPECT_TRUE(entry->drawn_by_generic && !entry->has_pipeline) << std::hex << state;
        if (reads_values(state)) {
            ++specialised;
            EXPECT_EQ(entry->loader, PipelineLoad::State::idle) << "one frame queues no build";
        } else {
            EXPECT_FALSE(entry->loader) << std::hex << state;
        }
    }
    EXPECT_GT(specialised, states.size() / 2);
    EXPECT_TRUE(device->reports().empty());

    // A second frame queues the states' own pipelines, which the worker builds.
    const auto worker_before = device->pipelines().builds_on_worker();
    EXPECT_EQ(qxtest::draw_fill_states(*device, *target), generic);
    device->finish_pipeline_loading();
    EXPECT_EQ(device->pipelines().builds_on_worker().pipelines, worker_before.pipelines + specialised);
    for (const QX::RenderState state : states) {
        const auto entry = scene_entry(*device, state, *target);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->loader) << std::hex << state;
        EXPECT_EQ(entry->has_pipeline, reads_values(state)) << std::hex << state;
    }

    // The states' own pipelines draw the same pixels, exactly: the generic program is the
    // same text with the constants read instead of folded.
    const auto own_before = device->pipelines().builds_elsewhere();
    EXPECT_EQ(qxtest::draw_fill_states(*device, *target), generic);
    EXPECT_EQ(device->pipelines().builds_elsewhere().pipelines, own_before.pipelines);
    EXPECT_TRUE(device->reports().empty());
}

TEST(GenericPipelines, LevelZeroBuildsEveryStatesOwnPipelineWhereItIsDrawn) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = own_device(reason, QX::Vulkan::UberLevel::none);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    auto target =
        Target::make(*device, fill_state_columns * fill_state_tile, fill_state_rows * fill_state_tile, QX::srgb_space);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(qxtest::warm_path_coverage(*device, *target));
    const auto before = device->pipelines().builds_elsewhere();
    std::set<QX::RenderState> states;
    ASSERT_FALSE(qxtest::draw_fill_states(*device, *target, &states).empty());
    EXPECT_EQ(device->pipelines().builds_elsewhere().pipelines, before.pipelines + states.size());
    for (const QX::RenderState state : states) {
        const auto entry = scene_entry(*device, state, *target);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->has_pipeline && !entry->drawn_by_generic && !entry->loader);
    }
}

// The state machine, on one gradient state asked for directly, its programs given here.
struct StateMachine : testing::Test {
    std::unique_ptr<QX::Vulkan::Device> device;
    std::unique_ptr<Target> target;
    PipelineKey key;
    QX::RenderState state = 0;

    void open(int level) {
        std::string reason;
        device = own_device(reason, level);
        if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
        target = Target::make(*device, 4, 4, QX::srgb_space);
        ASSERT_NE(target, nullptr);
        QX::GradientKey gradient;
        gradient.kind = QX::GradientKey::radial;
        gradient.edge = QX::GradientKey::mirror;
        state = QX::Program::accumulator_gradient | QX::blend_bits(uint8_t(QX::BlendMode::source_over)) |
                QX::RenderState(gradient.encode()) << QX::fill_state_shift;
        key = key_of(state, *target);
    }
    QX::Vulkan::StatePrograms programs(bool own_compiles = true) const {
        QX::Vulkan::StatePrograms p;
        const QX::RenderState s = state;
        p.own = [s, own_compiles]() -> std::optional<QX::Vulkan::ProgramSource> {
            std::optional<QX::Vulkan::ProgramSource> source =
                QX::Vulkan::program_source(s, nullptr, QX::Vulkan::Device::FunctionSource{}, 0);
            if (source && !own_compiles) source->fragment += "\nthis does not compile\n";
            return source;
        };
        p.variant = [s] { return QX::Vulkan::generic_variant(s, 0); };
        p.generic = [](QX::RenderState family) { return QX::Vulkan::generic_program_source(family, 0); };
        return p;
    }
    QX::Vulkan::DrawPipeline ask(uint32_t frame, bool own_compiles = true) {
        return device->render_pipeline_state(key, programs(own_compiles), frame, 1);
    }
    std::optional<QX::Vulkan::PipelineStore::EntryState> entry() const { return device->pipelines().entry_state(key); }
};

TEST_F(StateMachine, OneFrameKeepsTheLoaderIdleAndTheSecondQueuesIt) {
    open(QX::Vulkan::UberLevel::standard);
    if (!device) return;
    const QX::Vulkan::DrawPipeline first = ask(1);
    ASSERT_TRUE(first.pipeline && first.generic);
    EXPECT_EQ(first.values, QX::Vulkan::generic_variant(state, 0)->values);
    // More draws of the same frame count once.
    EXPECT_EQ(ask(1).pipeline, first.pipeline);
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->uses, 1u);
    EXPECT_EQ(entry()->loader, PipelineLoad::State::idle);
    EXPECT_EQ(ask(2).pipeline, first.pipeline);
    EXPECT_EQ(entry()->uses, 2u);
    ASSERT_TRUE(entry()->loader);
    EXPECT_NE(*entry()->loader, PipelineLoad::State::idle) << "queued, or already taken by the worker";
    device->finish_pipeline_loading();
    const QX::Vulkan::DrawPipeline own = ask(3);
    EXPECT_TRUE(own.pipeline && !own.generic);
    EXPECT_NE(own.pipeline, first.pipeline);
    EXPECT_FALSE(entry()->loader);
}

TEST_F(StateMachine, AFailedBuildLeavesTheStateToTheGenericPipeline) {
    open(QX::Vulkan::UberLevel::standard);
    if (!device) return;
    const QX::Vulkan::DrawPipeline generic = ask(1, false);
    ASSERT_TRUE(generic.pipeline && generic.generic);
    ask(2, false);
    device->finish_pipeline_loading();
    ASSERT_TRUE(entry());
    EXPECT_FALSE(entry()->has_pipeline);
    EXPECT_FALSE(entry()->loader) << "a failed build leaves no loader";
    EXPECT_TRUE(entry()->drawn_by_generic);
    ASSERT_FALSE(device->reports().empty());
    EXPECT_EQ(device->reports().back()["errorCode"], QX::DeviceError::shader_compile);
    // Later frames draw with the generic pipeline and build nothing again.
    const auto worker = device->pipelines().builds_on_worker();
    for (uint32_t frame = 3; frame < 6; ++frame) {
        const QX::Vulkan::DrawPipeline again = ask(frame, false);
        EXPECT_EQ(again.pipeline, generic.pipeline);
        EXPECT_TRUE(again.generic);
    }
    device->finish_pipeline_loading();
    EXPECT_EQ(device->pipelines().builds_on_worker().pipelines, worker.pipelines);
    EXPECT_FALSE(entry()->loader);
}

TEST_F(StateMachine, LevelThreeKeepsNoPendingEntries) {
    open(QX::Vulkan::UberLevel::generic_only);
    if (!device) return;
    for (uint32_t frame = 1; frame < 4; ++frame) EXPECT_TRUE(ask(frame).generic);
    ASSERT_TRUE(entry());
    EXPECT_FALSE(entry()->loader);
    EXPECT_EQ(entry()->uses, 3u);
}

TEST_F(StateMachine, LevelZeroBuildsTheStatesOwnPipelineAtOnce) {
    open(QX::Vulkan::UberLevel::none);
    if (!device) return;
    const auto before = device->pipelines().builds_elsewhere();
    const QX::Vulkan::DrawPipeline own = ask(1);
    EXPECT_TRUE(own.pipeline && !own.generic);
    EXPECT_EQ(device->pipelines().builds_elsewhere().pipelines, before.pipelines + 1);
    EXPECT_FALSE(entry()->loader);
}

TEST_F(StateMachine, AskingForTheStatesOwnPipelineBuildsItAtOnce) {
    open(QX::Vulkan::UberLevel::standard);
    if (!device) return;
    ASSERT_TRUE(ask(1).generic);
    // As preloading does, whatever drew the state before.
    const VkPipeline own = device->pipeline(key, programs().own, 1);
    ASSERT_NE(own, VK_NULL_HANDLE);
    const QX::Vulkan::DrawPipeline drawn = ask(2);
    EXPECT_EQ(drawn.pipeline, own);
    EXPECT_FALSE(drawn.generic);
    device->finish_pipeline_loading();
    EXPECT_EQ(ask(3).pipeline, own) << "a build the worker finished meanwhile is dropped";
}

TEST_F(StateMachine, DroppingEverythingForgetsPendingStates) {
    open(QX::Vulkan::UberLevel::standard);
    if (!device) return;
    ask(1);
    ask(2);
    EXPECT_FALSE(device->prune_caches(true, 0));
    EXPECT_FALSE(entry());
    device->finish_pipeline_loading();
    EXPECT_FALSE(entry()) << "a build that finishes after the prune is dropped";
    EXPECT_TRUE(ask(3).generic) << "the state starts again from its family's pipeline";
}

// The worker, with loads of its own: one at a time, in order, and cancelled ones never run.
TEST(PipelineLoaders, OneLoadBuildsAtATimeAndCancelledOnesNeverRun) {
    auto& loaders = QX::Vulkan::PipelineLoaders::shared();
    const int owner = 0, other = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0}, most{0}, ran{0};
    auto load = [&](const void* whose, bool blocks) {
        return std::make_shared<PipelineLoad>(
            whose,
            [&, blocks](std::vector<QX::DeviceError>&) -> VkPipeline {
                const int now = ++running;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                if (blocks) released.wait();
                ++ran;
                --running;
                return VK_NULL_HANDLE;
            },
            [](std::shared_ptr<PipelineLoad>) {});
    };
    auto first = load(&owner, true), second = load(&other, false), third = load(&owner, false);
    loaders.enqueue(first);
    loaders.enqueue(second);
    loaders.enqueue(third);
    loaders.enqueue(third); // queued already: left alone
    loaders.cancel(&owner);
    // The first may still be waiting for the worker or be building: only a queued load is
    // cancelled; the third is queued behind the blocked first whatever the worker did.
    EXPECT_EQ(third->state(), PipelineLoad::State::cancelled);
    EXPECT_NE(second->state(), PipelineLoad::State::cancelled);
    const bool first_cancelled = first->state() == PipelineLoad::State::cancelled;
    release.set_value();
    loaders.wait_for(&owner);
    loaders.wait_for(&other);
    EXPECT_EQ(second->state(), PipelineLoad::State::finished);
    EXPECT_EQ(ran.load(), first_cancelled ? 1 : 2);
    EXPECT_EQ(most.load(), 1);
    // A cancelled load is not queued again.
    loaders.enqueue(third);
    EXPECT_EQ(third->state(), PipelineLoad::State::cancelled);
}

} // namespace
