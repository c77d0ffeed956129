// The shared device always exists (a GPU or the CPU path), so the process never runs as if
// it had no device; the surface list follows the family of the CPU path, which draws the
// surfaces whichever device the process uses.

#include "base/DefaultDevice.h"
#include "color/PixelFormat.h"

#include <Vantrel/QXDevice.h>

#include <gtest/gtest.h>

#include <vector>

TEST(DeviceFamily, SurfacesFollowTheFirstFamily) {
    ASSERT_NE(QXDevice::sharedDefaultDevice(), nullptr);
    EXPECT_EQ(QX::default_device_gpu_family(), 1u);

    const auto accepted = QX::xsurface_pixel_formats();
    const auto family1 = QX::xsurface_pixel_formats_for_family(1);
    EXPECT_EQ(std::vector<uint32_t>(accepted.begin(), accepted.end()),
              std::vector<uint32_t>(family1.begin(), family1.end()));
    // No extended-range or video surfaces: those need family 3, which the CPU path does not draw.
    EXPECT_LT(accepted.size(), QX::xsurface_pixel_formats_for_family(3).size());
}
