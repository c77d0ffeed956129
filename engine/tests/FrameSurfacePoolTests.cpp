// Frames draw into surfaces of the process's surface pool: handed out again once given
// back, cleared for each frame, and kept from reuse while a window shows them.

#include "presentation/FrameSurface.h"
#include "presentation/ImageQueue.h"
#include "surface/SurfacePool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QX::Presentation;

TEST(FrameSurfacePool, FramesComeFromThePoolStartClearAndAreNotReusedWhileShown) {
    const QX::Surface* first;
    {
        auto frame = allocate_frame_surface(32, 32);
        ASSERT_NE(frame.get(), nullptr);
        EXPECT_EQ(frame->pool_surface().usage(), QX::SurfaceUsage::layer);
        EXPECT_NE(frame->pool_surface().owner(), 0u);
        first = &frame->pool_surface();
        std::memset(frame->pool_surface().xsurface()->base_address(), 0xff, 16);
    }
    // Given back and handed out again: the last frame's pixels are gone.
    auto again = allocate_frame_surface(32, 32);
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(&again->pool_surface(), first);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(again->pool_surface().xsurface()->base_address()[i], 0);

    // While a window shows it, a surface given back is not handed out.
    again->begin_use();
    QX::Surface* shown = &again->pool_surface();
    again.reset();
    auto other = allocate_frame_surface(32, 32);
    ASSERT_NE(other.get(), nullptr);
    EXPECT_NE(&other->pool_surface(), shown);
    shown->xsurface()->end_use();
}

TEST(FrameSurfacePool, AQueuedFrameCountsAsShownUntilTheQueueReleasesIt) {
    QX::Presentation::ImageQueue queue(3);
    auto older = allocate_frame_surface(16, 16), newer = allocate_frame_surface(16, 16);
    ASSERT_NE(older.get(), nullptr);
    ASSERT_NE(newer.get(), nullptr);
    QX::Presentation::ImageQueue::Image image;
    image.surface = older;
    image.id = older->id();
    image.width = image.height = 16;
    image.time = 1;
    ASSERT_TRUE(queue.insert(image));
    EXPECT_TRUE(older->pool_surface().xsurface()->in_use());
    image.surface = newer;
    image.id = newer->id();
    image.time = 2;
    ASSERT_TRUE(queue.insert(image));
    // Showing the newer frame releases the older one.
    ASSERT_TRUE(queue.consume().has_value());
    EXPECT_FALSE(older->pool_surface().xsurface()->in_use());
    EXPECT_TRUE(newer->pool_surface().xsurface()->in_use());
}
