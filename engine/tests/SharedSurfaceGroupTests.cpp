// Shared surface groups: the size limits (hostile sizes included), batching of a
// transaction's requests, the three-subsurface limit and its recycling, drawing into the
// shared pixels, removal through commit markers, pruning of empty surfaces, and relocation
// of sparse idle surfaces with its refusals and its switches. The processor's group and a
// GPU device's draw, prune and relocate alike; the device owns its group.

#include "SurfaceTestSupport.h"
#include "TestPixelFormats.h"
#include "base/BackgroundQueue.h"
#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "presentation/FrameRendering.h"
#include "presentation/LayerSurfaces.h"
#include "presentation/Transaction.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"
#include "surface/FramePixels.h"
#include "surface/SharedSurfaceGroup.h"

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

using QX::BinAllocator;
using QX::ColorSpace;
using QX::refcounted_ptr;
using QX::SharedSubsurface;
using QX::SharedSurface;
using QX::SharedSurfaceClient;
using QX::SharedSurfaceGroup;

namespace {

// Contents that fill their left half with red.
class HalfRed {
public:
    HalfRed(double width, double height) {
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXShapeRef shape = QXShapeCreateRect(GXRect{0, 0, width / 2, height}, 0);
        QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
        QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
        contents_ = QXDisplayListMoveContents(list);
        QXShapeRelease(shape);
        QXFillRelease(fill);
        QXDisplayListRelease(list);
    }
    ~HalfRed() { QXDisplayListContentsRelease(contents_); }
    QX::DisplayList::Contents* get() const {
        return const_cast<QX::DisplayList::Contents*>(reinterpret_cast<const QX::DisplayList::Contents*>(contents_));
    }

private:
    QXDisplayListContentsRef contents_;
};

class Marker : public QX::CommitMarker {
public:
    Marker(uint64_t id, const void* context) : id_(id), context_(context) {}
    bool test_displayed(bool wait) override {
        if (wait) {
            ++waits;
            displayed = true;
        }
        return displayed;
    }
    uint64_t commit_id() const override { return id_; }
    const void* context() const override { return context_; }
    bool displayed = false;
    int waits = 0;

private:
    uint64_t id_;
    const void* context_;
};

// A layer: keeps the subsurface it was given and takes moves unless told not to.
struct SurfaceLayer : QX::SharedSurfaceOwner {
    SharedSubsurface subsurface;
    bool accepts = true;
    int moves = 0, refusals = 0, errors = 0;
    bool will_move_subsurface(uint32_t old_id) override {
        EXPECT_EQ(old_id, subsurface.id);
        if (!accepts) ++refusals;
        return accepts;
    }
    void move_subsurface(const SharedSubsurface& moved) override {
        ++moves;
        SharedSubsurface old = std::move(subsurface);
        subsurface = moved;
        old.reset();
    }
    void command_buffer_error(const std::string&, bool) override { ++errors; }
};

// The GPU device groups draw on in the tests that run on both; null where there is none.
QX::Vulkan::Device* test_device() { return QX::Vulkan::shared_device_with_shaders(); }

struct SharedGroupFixture {
    qxtest::ManualPoolQueue clock;
    QX::SurfacePool pool{clock.clock(), clock.scheduler()};
    std::vector<std::function<void()>> posted;
    std::unique_ptr<SharedSurfaceGroup> group;
    std::vector<std::function<void()>> commit_handlers;
    bool in_transaction = false;
    // The device the group draws on, as a device's own group does; null: the processor.
    QX::Vulkan::Device* device;

    explicit SharedGroupFixture(bool on_device = false) : device(on_device ? test_device() : nullptr) { make_group(); }
    ~SharedGroupFixture() {
        group.reset();
        pool.collect(true);
    }
    void make_group() {
        group = std::make_unique<SharedSurfaceGroup>(device ? QX::SurfacePool::device_of(*device)
                                                            : QX::SurfaceDevice{1, 16384, nullptr},
                                                     pool, clock.clock(), [this](std::function<void()> work) {
                                                         posted.push_back(std::move(work));
                                                     });
        if (device)
            group->set_update_drawer([gpu = device](const SharedSurface::Update& update, QX::Surface& target) {
                return QX::Presentation::draw_subsurface_on_device(gpu, update, target);
            });
        group->set_transaction_hook([this](std::function<void()> handler) {
            if (!in_transaction) return false;
            commit_handlers.push_back(std::move(handler));
            return true;
        });
    }
    void run_posted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.erase(posted.begin());
            work();
        }
    }
    void commit() {
        auto handlers = std::move(commit_handlers);
        commit_handlers.clear();
        in_transaction = false;
        for (auto& handler : handlers) handler();
    }

    struct Client {
        std::shared_ptr<SurfaceLayer> layer = std::make_shared<SurfaceLayer>();
        refcounted_ptr<SharedSurfaceClient> client =
            refcounted_ptr<SharedSurfaceClient>::adopt(new SharedSurfaceClient(layer));
        int callbacks = 0;
    };
    uint32_t add(Client& c, BinAllocator::Size size, QX::DisplayList::Contents* contents = nullptr, uint32_t flags = 0,
                 QX::ClearColor clear = {0, 0, 1, 1}) {
        return group->add_subsurface(*c.client, qxtest::bgra8_format, ColorSpace(0x11), 0, 0, size, 1, contents, flags,
                                     clear, [&c](const SharedSubsurface& s) {
                                         ++c.callbacks;
                                         c.layer->subsurface = s;
                                     });
    }
    // Ticks well past the last activity of every surface.
    uint32_t later(double seconds) {
        clock.now += seconds;
        return group->current_tick();
    }
};

// Premultiplied BGRA of the surface pixel at (x, y) from the top-left.
std::array<int, 4> pixel_at(const SharedSubsurface& s, int x, int y) {
    const QX::XSurface& pixels = *s.pool_surface()->xsurface();
    const uint8_t* p =
        pixels.base_address() + pixels.bytes_per_row() * uint64_t(s.origin.y + y) + 4 * uint64_t(s.origin.x + x);
    return {p[2], p[1], p[0], p[3]};
}

// Tests of what the processor's group and a device's do alike, run on each; the device's
// run is skipped where there is no device.
class SharedSurfaceGroupDrawing : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !test_device())
            GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(SharedSurfaceGroup, SharedSurfaceGroupDrawing, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnTheDevice" : "OnTheProcessor");
                         });

TEST(SharedSurfaceGroup, RefusesSizesOverTheLimitsUnlessToldToSkipThemAndAbsurdOnesAlways) {
    struct Case {
        BinAllocator::Size size;
        bool limited, unlimited;
    };
    const Case cases[] = {
        {{300, 219}, false, true},          // 65700 pixels
        {{300, 218}, true, true},           // 65400
        {{513, 100}, false, true},          // wider than 512
        {{512, 128}, true, true},           //
        {{0, 10}, false, false},            //
        {{10, -3}, false, false},           //
        {{INT_MAX, INT_MAX}, false, false}, // would wrap to a small area in 32 bits
        {{65536, 65536}, false, false},     // wraps to 0 in 32 bits
        {{40000, 8}, false, false},         // more than a surface can hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
        EXPECT_EQ(SharedSurfaceGroup::preflight_subsurface(c.size), c.limited);
        SharedGroupFixture f;
        SharedGroupFixture::Client a, b;
        EXPECT_EQ(f.add(a, c.size) != 0, c.limited);
        EXPECT_EQ(f.add(b, c.size, nullptr, SharedSurfaceGroup::skip_limits) != 0, c.unlimited);
        EXPECT_EQ(a.client->in_use() + b.client->in_use(), uint32_t(c.limited) + uint32_t(c.unlimited));
    }
}

TEST_P(SharedSurfaceGroupDrawing, DrawsEachRequestIntoItsOwnRectangleOfASharedSurface) {
    SharedGroupFixture f(GetParam());
    HalfRed contents(64, 40);
    SharedGroupFixture::Client clients[3];
    uint32_t ids[3];
    f.in_transaction = true;
    for (int i = 0; i < 3; ++i) ids[i] = f.add(clients[i], {64, 40}, contents.get(), SharedSurfaceGroup::clear_first);
    EXPECT_EQ(ids[0], 1u) << "ids start at 1";
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
    EXPECT_EQ(clients[0].callbacks, 0) << "placed when the transaction commits";
    EXPECT_EQ(f.commit_handlers.size(), 1u) << "one commit handler for the whole transaction";
    f.commit();
    ASSERT_EQ(f.group->surface_count(), 1u);
    for (int i = 0; i < 3; ++i) {
        const SharedSubsurface& s = clients[i].layer->subsurface;
        ASSERT_EQ(clients[i].callbacks, 1);
        EXPECT_EQ(s.id, ids[i]);
        ASSERT_NE(s.surface, nullptr);
        EXPECT_EQ(s.size, (BinAllocator::Size{64, 40}));
        EXPECT_NE(s.contents(), nullptr);
        for (int j = 0; j < i; ++j) EXPECT_FALSE(s.origin == clients[j].layer->subsurface.origin);
        EXPECT_EQ(pixel_at(s, 8, 20), (std::array<int, 4>{255, 0, 0, 255})) << "the contents";
        EXPECT_EQ(pixel_at(s, 56, 20), (std::array<int, 4>{0, 0, 255, 255})) << "the clear colour";
    }
    // The surface is the pool's, shared as such.
    EXPECT_EQ(clients[0].layer->subsurface.pool_surface()->usage(), QX::SurfaceUsage::shared);
    EXPECT_EQ(f.pool.stats().in_use, 1u);
}

// Requests of formats beyond 8-bit BGRA (packed 10-bit, half floats, grey) are packed into
// shared surfaces of their own format, each with its own shelves, and stored in that format:
// the contents over the clear colour, which is premultiplied (a translucent one is not
// multiplied by its alpha twice). Red's grey is its luminance, 0.2126 linear.
TEST_P(SharedSurfaceGroupDrawing, FormatsBeyondEightBitsGetSurfacesOfTheirOwn) {
    namespace FF = QX::Presentation::FrameFormats;
    SharedGroupFixture f(GetParam());
    HalfRed contents(32, 16);
    const float grey_red = QX::srgb_encode(0.2126f), grey_blue = QX::srgb_encode(0.0722f);
    struct Case {
        QX::PixelFormat format;
        ColorSpace space;
        QX::ClearColor clear;
        std::array<float, 4> red, cleared;
        float tolerance;
    };
    const Case cases[] = {
        {qxtest::bgra8_format, QX::srgb_space, {0, 0, 0.5f, 0.5f}, {1, 0, 0, 1}, {0, 0, 0.5f, 0.5f}, 0.003f},
        {FF::bgr10a2, QX::srgb_space, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, 0.002f},
        {FF::rgba16_float, QX::srgb_linear_space, {0, 0, 0.5f, 0.5f}, {1, 0, 0, 1}, {0, 0, 0.5f, 0.5f}, 0.03f},
        {FF::la8,
         QX::gray_space,
         {0, 0, 0.5f, 0.5f},
         {grey_red, grey_red, grey_red, 1},
         {grey_blue / 2, grey_blue / 2, grey_blue / 2, 0.5f},
         0.01f},
    };
    SharedGroupFixture::Client clients[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SharedGroupFixture::Client& client = clients[i];
        ASSERT_NE(f.group->add_subsurface(*client.client, c.format, c.space, 0, 0, {32, 16}, 1, contents.get(),
                                          SharedSurfaceGroup::clear_first, c.clear,
                                          [&client](const SharedSubsurface& s) { client.layer->subsurface = s; }),
                  0u);
    }
    f.run_posted();
    EXPECT_EQ(f.group->surface_count(), std::size(cases)) << "one surface per format";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const SharedSubsurface& s = clients[i].layer->subsurface;
        const std::string name = QX::pixel_format_name(c.format);
        ASSERT_NE(s.surface, nullptr) << name;
        EXPECT_EQ(s.pool_surface()->pixel_format(), c.format) << name;
        EXPECT_EQ(s.pool_surface()->color_space(), c.space) << name;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(s.surface, clients[j].layer->subsurface.surface) << name;
        const QX::XSurface& pixels = *s.pool_surface()->xsurface();
        const size_t bpp = QX::pixel_format_bytes_per_pixel(c.format);
        auto at = [&](int x) {
            return QX::Presentation::load_pixel(pixels.base_address() +
                                                    pixels.bytes_per_row() * uint64_t(s.origin.y + 8) +
                                                    bpp * uint64_t(s.origin.x + x),
                                                c.format);
        };
        const auto red = at(4), cleared = at(28);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(red[k], c.red[k], c.tolerance) << name << " contents, component " << k;
            EXPECT_NEAR(cleared[k], c.cleared[k], c.tolerance) << name << " clear colour, component " << k;
        }
    }
}

TEST(SharedSurfaceGroup, AsksForAPruneAfterEachDrawingRemovalAndCarriedOutCommit) {
    SharedGroupFixture f;
    int asked = 0;
    f.group->set_resource_collector([&] { ++asked; });
    SharedGroupFixture::Client c;
    HalfRed contents(16, 16);
    f.in_transaction = true;
    f.add(c, {16, 16}, contents.get());
    EXPECT_EQ(asked, 0) << "nothing drawn before the commit";
    f.commit();
    EXPECT_EQ(asked, 1) << "the drawing";
    // Shown by a commit the test answers for: removed as used, the rectangle waits for it.
    auto marker = refcounted_ptr<Marker>::adopt(new Marker(7, &f));
    c.layer->subsurface.mark_commit(marker.get());
    c.layer->subsurface.reset();
    EXPECT_EQ(asked, 2) << "the removal";
    EXPECT_TRUE(f.group->prune_caches(f.group->current_tick(), false));
    f.run_posted();
    EXPECT_EQ(asked, 2) << "the commit is not displayed yet";
    marker->displayed = true;
    f.group->prune_caches(f.group->current_tick(), false);
    f.run_posted();
    EXPECT_EQ(asked, 3) << "the carried-out commit";
}

TEST(SharedSurfaceGroup, ASecondRequestOfTheSameClientInOneTransactionReplacesTheFirst) {
    SharedGroupFixture f;
    SharedGroupFixture::Client c;
    f.in_transaction = true;
    const uint32_t first = f.add(c, {30, 30});
    bool second_called = false;
    (void)first;
    const uint32_t second = f.group->add_subsurface(*c.client, qxtest::bgra8_format, ColorSpace(0x11), 0, 0, {50, 20},
                                                    1, nullptr, 0, {}, [&](const SharedSubsurface& s) {
                                                        second_called = true;
                                                        c.layer->subsurface = s;
                                                    });
    EXPECT_EQ(f.group->request_count(), 1u);
    EXPECT_EQ(c.client->in_use(), 1u);
    f.commit();
    EXPECT_EQ(c.callbacks, 0) << "the replaced request's callback is never called";
    EXPECT_TRUE(second_called);
    EXPECT_EQ(c.layer->subsurface.id, second);
    EXPECT_EQ(c.layer->subsurface.size, (BinAllocator::Size{50, 20}));
}

TEST(SharedSurfaceGroup, AClientHoldsThreeSubsurfacesAndRecyclesARemovedOneOnceShown) {
    SharedGroupFixture f;
    SharedGroupFixture::Client c;
    SharedSubsurface held[3];
    for (auto& h : held) {
        ASSERT_NE(f.add(c, {20, 20}), 0u);
        h = c.layer->subsurface;
    }
    EXPECT_EQ(c.client->in_use(), 3u);
    EXPECT_EQ(f.add(c, {20, 20}), 0u) << "a fourth with nothing to recycle";

    // One is removed after it was shown: it stays reserved until its commit is displayed,
    // which the fourth request waits for.
    auto marker = refcounted_ptr<Marker>::adopt(new Marker(7, &f));
    held[0].mark_commit(marker.get());
    held[0].reset();
    EXPECT_EQ(held[0].surface, nullptr);
    EXPECT_EQ(c.client->pending_removals(), 1u);
    const auto surface = f.group->surfaces().front();
    EXPECT_EQ(surface->live(), 3u);
    EXPECT_NE(f.add(c, {20, 20}), 0u);
    EXPECT_EQ(marker->waits, 1);
    EXPECT_EQ(c.client->pending_removals(), 0u);
    EXPECT_EQ(c.client->in_use(), 3u);
    EXPECT_EQ(surface->live(), 3u);
    // Removing a detached subsurface, or one twice, changes nothing.
    held[0].reset();
    SharedSubsurface copy = held[1];
    f.group->remove_subsurface(held[1], false);
    f.group->remove_subsurface(copy, false);
    EXPECT_EQ(c.client->in_use(), 2u);
}

TEST_P(SharedSurfaceGroupDrawing, RemovedSubsurfacesAreFreedOnceTheirCommitIsDisplayedAndEmptySurfacesGo) {
    SharedGroupFixture f(GetParam());
    SharedGroupFixture::Client a, b;
    ASSERT_NE(f.add(a, {100, 50}), 0u);
    ASSERT_NE(f.add(b, {100, 50}), 0u);
    ASSERT_EQ(f.group->surface_count(), 1u);
    auto surface = f.group->surfaces().front();
    const int32_t empty = surface->allocator().size().width * surface->allocator().size().height;

    // Unused: freed at once.
    f.group->remove_subsurface(a.layer->subsurface, false);
    EXPECT_EQ(surface->live(), 1u);
    // Used and shown by a commit not yet displayed: reserved.
    auto marker = refcounted_ptr<Marker>::adopt(new Marker(3, &f));
    b.layer->subsurface.mark_commit(marker.get());
    b.layer->subsurface.reset();
    EXPECT_EQ(surface->live(), 1u);
    EXPECT_TRUE(f.group->prune_caches(f.later(1), false)) << "a marker is pending";
    f.run_posted();
    EXPECT_EQ(surface->live(), 1u);
    EXPECT_EQ(f.group->surface_count(), 1u);

    marker->displayed = true;
    EXPECT_TRUE(f.group->prune_caches(f.later(1), false));
    f.run_posted();
    EXPECT_EQ(surface->live(), 0u);
    EXPECT_EQ(surface->allocator().free_space(), empty);
    EXPECT_EQ(b.client->pending_removals(), 0u);
    EXPECT_EQ(f.group->surface_count(), 0u) << "the empty surface is released";
    EXPECT_FALSE(f.group->prune_caches(f.later(1), false));
    surface.reset();
    EXPECT_EQ(f.pool.stats().in_use, 0u) << "its pool surface was given back";
}

namespace {

// Four 200 x 200 subsurfaces fill one surface; a 100 x 100 one then needs a second surface;
// freeing two of the four leaves the first with room and the second sparse (83 % free).
struct SparseSetup {
    explicit SparseSetup(bool on_device = false) : f(on_device) { setup(); }
    SharedGroupFixture f;
    HalfRed contents{100, 100};
    SharedGroupFixture::Client wide[4], small;
    refcounted_ptr<SharedSurface> full, sparse;

    void setup() {
        f.in_transaction = true;
        for (auto& c : wide) f.add(c, {200, 200});
        f.commit();
        EXPECT_NE(f.add(small, {100, 100}, contents.get(), SharedSurfaceGroup::clear_first), 0u);
        const auto surfaces = f.group->surfaces();
        EXPECT_EQ(surfaces.size(), 2u);
        full = surfaces.at(0);
        sparse = surfaces.at(1);
        f.group->remove_subsurface(wide[1].layer->subsurface, false);
        f.group->remove_subsurface(wide[2].layer->subsurface, false);
    }
};

} // namespace

TEST_P(SharedSurfaceGroupDrawing, ASparseIdleSurfaceMovesItsSubsurfacesIntoOthersWithTheirPixels) {
    SparseSetup s(GetParam());
    SharedGroupFixture& f = s.f;
    const uint32_t old_id = s.small.layer->subsurface.id;
    const auto before = pixel_at(s.small.layer->subsurface, 20, 50);
    EXPECT_EQ(before, (std::array<int, 4>{255, 0, 0, 255}));
    // Not idle yet: work remains, nothing moves.
    EXPECT_TRUE(f.group->prune_caches(f.group->current_tick(), false));
    EXPECT_TRUE(f.posted.empty());

    EXPECT_FALSE(f.group->prune_caches(f.later(1), false));
    ASSERT_EQ(f.posted.size(), 1u) << "the copy is drawn on the group's queue";
    EXPECT_TRUE(s.sparse->allocations().front().moving);
    f.run_posted();
    const SharedSubsurface& moved = s.small.layer->subsurface;
    EXPECT_EQ(s.small.layer->moves, 1);
    EXPECT_EQ(moved.surface, s.full.get()) << "into the other surface, no new one";
    EXPECT_GT(moved.id, old_id) << "a copy has a new id";
    EXPECT_EQ(pixel_at(moved, 20, 50), before);
    EXPECT_EQ(pixel_at(moved, 80, 50), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(s.small.client->in_use(), 1u);

    // The old rectangle was removed as used; without a marker it goes at the next pruning,
    // and the emptied surface with it.
    f.group->prune_caches(f.later(1), false);
    f.run_posted();
    f.group->prune_caches(f.later(1), false);
    EXPECT_EQ(f.group->surface_count(), 1u);
    EXPECT_EQ(s.sparse->live(), 0u);
}

TEST(SharedSurfaceGroup, ARefusedMoveFreesTheCopyAndWaitsSixHundredTicksBeforeTryingAgain) {
    SparseSetup s;
    SharedGroupFixture& f = s.f;
    s.small.layer->accepts = false;
    const int32_t full_free = s.full->allocator().free_space();
    EXPECT_FALSE(f.group->prune_caches(f.later(1), false));
    f.run_posted();
    EXPECT_EQ(s.small.layer->refusals, 1);
    EXPECT_EQ(s.small.layer->subsurface.surface, s.sparse.get());
    EXPECT_FALSE(s.sparse->allocations().front().moving);
    EXPECT_EQ(s.full->allocator().free_space(), full_free) << "the copy's rectangle is free again";
    EXPECT_EQ(s.small.client->in_use(), 1u);

    EXPECT_FALSE(f.group->prune_caches(f.later(5), false));
    EXPECT_TRUE(f.posted.empty()) << "not again within 600 ticks";
    s.small.layer->accepts = true;
    EXPECT_FALSE(f.group->prune_caches(f.later(6), false));
    f.run_posted();
    EXPECT_EQ(s.small.layer->moves, 1);
    EXPECT_EQ(s.small.layer->subsurface.surface, s.full.get());
}

TEST(SharedSurfaceGroup, NothingMovesWhilePurgingInTheBackgroundOrWithCopiesSwitchedOff) {
    {
        SparseSetup s;
        EXPECT_FALSE(s.f.group->prune_caches(s.f.later(1), true));
        EXPECT_TRUE(s.f.posted.empty()) << "purging";
    }
    {
        SparseSetup s;
        s.f.group->set_running_in_background(true);
        EXPECT_FALSE(s.f.group->prune_caches(s.f.later(1), false));
        EXPECT_TRUE(s.f.posted.empty()) << "in the background";
        s.f.group->set_running_in_background(false);
        EXPECT_FALSE(s.f.group->prune_caches(s.f.later(1), false));
        EXPECT_EQ(s.f.posted.size(), 1u) << "in the foreground again";
    }
    {
        ASSERT_EQ(setenv("QX_DISABLE_SUBSURFACE_COPY", "1", 1), 0);
        SparseSetup s;
        unsetenv("QX_DISABLE_SUBSURFACE_COPY");
        EXPECT_FALSE(s.f.group->prune_caches(s.f.later(1), false));
        EXPECT_TRUE(s.f.posted.empty()) << "switched off";
    }
}

// Eight 150 x 150 subsurfaces make a 960 x 320 surface; with seven gone it is 92 % free,
// more than seven eighths, and larger than 256 both ways: with no other surface its last
// subsurface moves into a new surface of half its size, put first in the group's list.
TEST(SharedSurfaceGroup, AVerySparseLargeSurfaceMovesIntoOneOfHalfItsSize) {
    SharedGroupFixture f;
    HalfRed contents(150, 150);
    SharedGroupFixture::Client clients[8];
    f.in_transaction = true;
    for (auto& c : clients)
        f.add(c, {150, 150}, contents.get(), SharedSurfaceGroup::clear_first | SharedSurfaceGroup::skip_limits);
    f.commit();
    ASSERT_EQ(f.group->surface_count(), 1u);
    const auto big = f.group->surfaces().front();
    EXPECT_EQ(big->allocator().size(), (BinAllocator::Size{960, 320}));
    for (int i = 1; i < 8; ++i) f.group->remove_subsurface(clients[i].layer->subsurface, false);
    EXPECT_FALSE(f.group->prune_caches(f.later(1), false));
    f.run_posted();
    const SharedSubsurface& moved = clients[0].layer->subsurface;
    ASSERT_EQ(clients[0].layer->moves, 1);
    ASSERT_NE(moved.surface, big.get());
    EXPECT_EQ(moved.surface->allocator().size(), (BinAllocator::Size{480, 160}));
    EXPECT_EQ(f.group->surfaces().front().get(), moved.surface);
    EXPECT_EQ(pixel_at(moved, 30, 75), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(moved, 120, 75), (std::array<int, 4>{0, 0, 255, 255}));
    f.group->prune_caches(f.later(1), false);
    f.run_posted();
    f.group->prune_caches(f.later(1), false);
    EXPECT_EQ(f.group->surface_count(), 1u) << "the large surface is released";
}

TEST(SharedSurfaceGroup, PrintsASummaryAndADrawingOfItsSurfaces) {
    SharedGroupFixture f;
    SharedGroupFixture::Client c;
    ASSERT_NE(f.add(c, {100, 100}), 0u);
    const std::string text = f.group->print_locked(true);
    EXPECT_NE(text.find("\n** Shared surfaces **\n"), std::string::npos);
    EXPECT_NE(text.find("   256 x  256  BGRA8Unorm       -- 17% used, 11200/65536 (1+0).\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<display-list xmlns="), std::string::npos);
    EXPECT_NE(text.find("  <transform translation=\"0 276\"/>\n</display-list>\n"), std::string::npos) << text;
}

TEST(SharedSurfaceGroup, ARequestNoSurfaceCanHoldIsAnsweredDetachedAndNotRetried) {
    SharedGroupFixture f;
    SharedGroupFixture::Client c;
    // Unlimited, but taller than the largest shared surface.
    ASSERT_NE(f.add(c, {100, 3000}, nullptr, SharedSurfaceGroup::skip_limits), 0u);
    EXPECT_EQ(c.callbacks, 1);
    EXPECT_EQ(c.layer->subsurface.surface, nullptr);
    EXPECT_EQ(c.client->in_use(), 0u);
    EXPECT_EQ(f.group->request_count(), 0u);
    EXPECT_EQ(f.group->surface_count(), 0u);
    EXPECT_NE(f.add(c, {100, 100}), 0u) << "the client is not held up by it";
    EXPECT_NE(c.layer->subsurface.surface, nullptr);
}

TEST(SharedSurfaceGroup, ALateRequestIsDrawnBeforeItsCallReturns) {
    SharedGroupFixture f;
    SharedGroupFixture::Client c;
    f.in_transaction = false; // past the point where a commit handler could be added
    HalfRed contents(32, 32);
    ASSERT_NE(f.add(c, {32, 32}, contents.get(), SharedSurfaceGroup::clear_first), 0u);
    ASSERT_EQ(c.callbacks, 1);
    EXPECT_EQ(pixel_at(c.layer->subsurface, 4, 16), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_TRUE(f.commit_handlers.empty());
}

TEST(SharedSurfaceGroup, AnAsynchronousRequestIsHandedOverOnlyOnceDrawnAndANewerOneCancelsIt) {
    SharedGroupFixture f;
    SharedGroupFixture::Client c;
    HalfRed contents(40, 20);
    const uint32_t flags = SharedSurfaceGroup::asynchronous | SharedSurfaceGroup::clear_first;
    ASSERT_NE(f.add(c, {40, 20}, contents.get(), flags), 0u);
    EXPECT_EQ(c.callbacks, 0);
    EXPECT_EQ(c.client->async_updates(), 1u);
    EXPECT_EQ(f.posted.size(), 1u) << "drawn later on the group's queue";

    // A newer request cancels the waiting one: its rectangle is freed unused, its callback
    // never called.
    const auto surface = f.group->surfaces().front();
    const int32_t free_before = surface->allocator().free_space();
    const uint32_t newer = f.add(c, {40, 20}, contents.get(), flags);
    ASSERT_NE(newer, 0u);
    EXPECT_EQ(c.client->async_updates(), 1u);
    EXPECT_EQ(c.client->in_use(), 1u);
    EXPECT_EQ(surface->allocator().free_space(), free_before);
    f.group->finish_async();
    EXPECT_EQ(c.callbacks, 1);
    EXPECT_EQ(c.layer->subsurface.id, newer);
    EXPECT_EQ(c.client->async_updates(), 0u);
    EXPECT_EQ(pixel_at(c.layer->subsurface, 5, 10), (std::array<int, 4>{255, 0, 0, 255}));
    f.run_posted();
    EXPECT_EQ(c.callbacks, 1) << "handed over once";
}

TEST(SharedSurfaceGroup, AnOwnerLearnsWhenItsDrawingFailedAndWhetherItFailedBefore) {
    struct Failing : SurfaceLayer {
        std::vector<bool> before;
        void command_buffer_error(const std::string&, bool failed_before) override { before.push_back(failed_before); }
    };
    SharedGroupFixture f;
    auto layer = std::make_shared<Failing>();
    auto client = refcounted_ptr<SharedSurfaceClient>::adopt(new SharedSurfaceClient(layer));
    HalfRed contents(16, 16);
    // The processor stores no pixels of the engine's 16-bit format with half-float alpha.
    const auto add = [&] {
        return f.group->add_subsurface(*client, QX::engine_pixel_format(13), ColorSpace(0x11), 0, 0, {16, 16}, 1,
                                       contents.get(), 0, {},
                                       [&](const SharedSubsurface& s) { layer->subsurface = s; });
    };
    ASSERT_NE(add(), 0u);
    ASSERT_NE(add(), 0u);
    EXPECT_EQ(layer->before, (std::vector<bool>{false, true}));
    EXPECT_TRUE(client->failed_before());
    // An owner that went away is told nothing.
    client->invalidate();
    ASSERT_NE(add(), 0u);
    EXPECT_EQ(layer->before.size(), 2u);
}

// A GPU device's group is its own: made once, its surfaces made for the device and drawn
// there, pruned by the device's prunes, and gone with the device, its surfaces given back.
TEST(SharedSurfaceGroup, ADeviceOwnsItsGroupPrunesItAndTakesItAlongWhenItGoes) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    QX::Vulkan::enable_source_functions(*device);
    QX::Vulkan::use_pipeline_descriptions(*device);
    SharedSurfaceGroup& group = QX::Presentation::device_surface_group(*device);
    EXPECT_EQ(&QX::Presentation::device_surface_group(*device), &group) << "one group per device";
    HalfRed contents(40, 20);
    SharedGroupFixture::Client c;
    // The pool surface the subsurface lies in, held to see whether it was given back.
    const auto add = [&] {
        const uint32_t id = group.add_subsurface(*c.client, qxtest::bgra8_format, ColorSpace(0x11), 0, 0, {40, 20}, 1,
                                                 contents.get(), SharedSurfaceGroup::clear_first, {0, 0, 1, 1},
                                                 [&c](const SharedSubsurface& s) { c.layer->subsurface = s; });
        // Placed and drawn when the thread's transaction commits.
        QX::Presentation::Transaction::current().commit();
        return id != 0 ? refcounted_ptr<QX::Surface>(c.layer->subsurface.pool_surface())
                       : refcounted_ptr<QX::Surface>();
    };
    const uint32_t frames = device->completed_frame();
    const refcounted_ptr<QX::Surface> first = add();
    ASSERT_NE(first.get(), nullptr);
    EXPECT_NE(device->completed_frame(), frames) << "drawn on the device";
    const SharedSubsurface& s = c.layer->subsurface;
    EXPECT_EQ(first->device_id(), QX::SurfacePool::device_of(*device).id) << "made for the device";
    EXPECT_EQ(pixel_at(s, 8, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(s, 32, 10), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_NE(first->owner(), 0u) << "handed out";

    group.remove_subsurface(c.layer->subsurface, false);
    device->prune_caches(false, device->current_tick());
    EXPECT_EQ(group.surface_count(), 0u) << "the device's prune released the empty surface";
    EXPECT_EQ(first->owner(), 0u) << "given back";

    const refcounted_ptr<QX::Surface> second = add();
    ASSERT_NE(second.get(), nullptr);
    EXPECT_NE(second->owner(), 0u);
    // The layer goes with the device here: its subsurface is let go of with the group.
    c.layer->subsurface = SharedSubsurface{};
    device.reset();
    EXPECT_EQ(second->owner(), 0u) << "the group went with its device and gave its surface back";
}

// A device that goes while work its group posted still waits on the background queue: the
// work runs as the group goes, before the device is torn down, and asks nothing more of it.
TEST(SharedSurfaceGroup, ADeviceThatGoesWithItsGroupsWorkStillQueuedLetsTheWorkRunFirst) {
    if (!QX::BackgroundQueue::shared().has_worker()) GTEST_SKIP() << "the background queue has no worker";
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    QX::Vulkan::enable_source_functions(*device);
    QX::Vulkan::use_pipeline_descriptions(*device);
    // The device's collections are kept, and run only once it is gone.
    std::mutex collections_lock;
    std::vector<std::function<void()>> collections;
    device->set_collection_queue(
        [&](double, std::function<void()> work) {
            std::lock_guard lock(collections_lock);
            collections.push_back(std::move(work));
        },
        [] { return 1u; });
    SharedSurfaceGroup& group = QX::Presentation::device_surface_group(*device);
    HalfRed contents(40, 20);
    SharedGroupFixture::Client clients[3];
    for (SharedGroupFixture::Client& c : clients) {
        ASSERT_NE(group.add_subsurface(*c.client, qxtest::bgra8_format, ColorSpace(0x11), 0, 0, {40, 20}, 1,
                                       contents.get(), SharedSurfaceGroup::clear_first, {0, 0, 1, 1},
                                       [&c](const SharedSubsurface& s) { c.layer->subsurface = s; }),
                  0u);
    }
    QX::Presentation::Transaction::current().commit();
    const refcounted_ptr<QX::Surface> surface(clients[0].layer->subsurface.pool_surface());
    ASSERT_NE(surface.get(), nullptr);
    ASSERT_NE(surface->owner(), 0u);

    // The background queue is held until the device goes; the removal's completion, posted
    // by the prune, waits behind it.
    struct Shown : Marker {
        using Marker::Marker;
        bool test_displayed(bool) override {
            ++tests;
            return true;
        }
        std::atomic<int> tests{0};
    };
    auto marker = refcounted_ptr<Shown>::adopt(new Shown(5, &group));
    std::promise<void> going;
    QX::BackgroundQueue::shared().post([gate = going.get_future().share()] { gate.wait(); });
    clients[1].layer->subsurface.mark_commit(marker.get());
    clients[1].layer->subsurface.reset();
    EXPECT_TRUE(group.prune_caches(group.current_tick(), false)) << "the removal's completion is posted";
    EXPECT_EQ(marker->tests.load(), 0);
    // An asynchronous request waits behind them to be drawn.
    SharedGroupFixture::Client late;
    std::atomic<int> handed{0};
    std::array<int, 4> drawn{};
    ASSERT_NE(group.add_subsurface(*late.client, qxtest::bgra8_format, ColorSpace(0x11), 0, 0, {40, 20}, 1,
                                   contents.get(), SharedSurfaceGroup::asynchronous | SharedSurfaceGroup::clear_first,
                                   {0, 0, 1, 1},
                                   [&](const SharedSubsurface& s) {
                                       drawn = pixel_at(s, 8, 10);
                                       ++handed;
                                   }),
              0u);
    QX::Presentation::Transaction::current().commit();
    EXPECT_EQ(handed.load(), 0);

    for (SharedGroupFixture::Client& c : clients) c.layer->subsurface = SharedSubsurface{};
    going.set_value();
    device.reset();
    EXPECT_GE(marker->tests.load(), 1) << "the queued work ran before the group went";
    EXPECT_EQ(handed.load(), 1);
    EXPECT_EQ(drawn, (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(surface->owner(), 0u) << "the group gave its surface back";
    // Collections armed before it went find the device gone.
    std::vector<std::function<void()>> kept;
    {
        std::lock_guard lock(collections_lock);
        kept.swap(collections);
    }
    for (auto& work : kept) work();
    EXPECT_TRUE(collections.empty()) << "none schedules another";
}

// A group that goes with drawing still queued on the background queue lets it run first,
// but no longer through its drawer nor asking for a prune: the device those reach is going.
TEST(SharedSurfaceGroup, AGroupThatGoesLetsItsQueuedDrawingRunWithoutItsDrawerOrCollector) {
    if (!QX::BackgroundQueue::shared().has_worker()) GTEST_SKIP() << "the background queue has no worker";
    qxtest::ManualPoolQueue clock;
    QX::SurfacePool pool{clock.clock(), clock.scheduler()};
    auto group = std::make_unique<SharedSurfaceGroup>(QX::SurfaceDevice{1, 16384, nullptr}, pool, clock.clock());
    // The background queue is held until the group lets go of its drawer (a group that never
    // did would hang the test, which the test runner's time limit ends, rather than let a slow
    // machine's clock decide).
    struct Opener {
        std::promise<void> gate;
        ~Opener() { gate.set_value(); }
    };
    auto opener = std::make_shared<Opener>();
    QX::BackgroundQueue::shared().post([ready = opener->gate.get_future().share()] { ready.wait(); });
    std::atomic<int> draws{0}, collects{0}, handed{0};
    group->set_update_drawer([&draws, opener](const SharedSurface::Update&, QX::Surface&) {
        ++draws;
        return true;
    });
    opener.reset();
    group->set_resource_collector([&collects] { ++collects; });
    SharedGroupFixture::Client c;
    HalfRed contents(40, 20);
    ASSERT_NE(group->add_subsurface(*c.client, qxtest::bgra8_format, ColorSpace(0x11), 0, 0, {40, 20}, 1,
                                    contents.get(), SharedSurfaceGroup::asynchronous | SharedSurfaceGroup::clear_first,
                                    {0, 0, 1, 1}, [&](const SharedSubsurface&) { ++handed; }),
              0u);
    EXPECT_EQ(handed.load(), 0) << "queued";
    group.reset();
    EXPECT_EQ(handed.load(), 1) << "drawn and handed over before the group went";
    EXPECT_EQ(draws.load(), 0);
    EXPECT_EQ(collects.load(), 0);
    pool.collect(true);
}
