// The pictures a live drawing keeps between its layers: each one kept as the region its
// layer changed must come back whole, byte for byte, however it is read.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/KeptPictures.h"

namespace lmf {
namespace {

constexpr std::size_t kSide = 24;

// The picture's pixels as words, row by row.
std::vector<std::uint32_t> words(const PixelView& view) {
    std::vector<std::uint32_t> out(view.width * view.height);
    for (std::size_t y = 0; y < view.height; ++y) std::memcpy(&out[y * view.width], view.pixel(0, y), view.width * 4);
    return out;
}

void fill(PixelBuffer& picture, const PixelRegion& region, std::uint32_t word) {
    const PixelView view = picture.view();
    for (std::size_t y = 0; y < region.height; ++y) {
        for (std::size_t x = 0; x < region.width; ++x) {
            std::memcpy(view.pixel(std::size_t(region.x) + x, std::size_t(region.y) + y), &word, 4);
        }
    }
}

// How the first picture is kept: whole, or as the way to paint it.
enum class FirstPicture { whole, painted };

// A picture drawn over by overlapping layers (one reaching past the picture's edge, one
// over most of the picture), each picture kept as it goes; returns the pictures as they were.
std::vector<std::vector<std::uint32_t>> drawLayers(KeptPictures& kept, FirstPicture firstPicture) {
    const std::vector<std::pair<PixelRegion, std::uint32_t>> layers = {
        {{2, 3, 10, 8}, 0xff0000ffu},    {{8, 6, 12, 12}, 0xff00ff00u}, {{1, 1, 20, 20}, 0xff00ffffu},
        {{-4, 16, 10, 20}, 0x80800000u}, {{5, 5, 4, 4}, 0xffffffffu},
    };
    // A plate of two colours, by rows.
    const auto paintPlate = [](const PixelView& view) {
        for (std::size_t y = 0; y < view.height; ++y) {
            const std::uint32_t word = y < kSide / 2 ? 0xff202020u : 0xff402010u;
            for (std::size_t x = 0; x < view.width; ++x) std::memcpy(view.pixel(x, y), &word, 4);
        }
    };
    PixelBuffer picture(kSide, kSide);
    paintPlate(picture.view());
    std::vector<std::vector<std::uint32_t>> drawn;
    if (firstPicture == FirstPicture::painted) {
        kept.addPainted(kSide, kSide, paintPlate);
    } else {
        kept.add(picture, {});
    }
    drawn.push_back(words(picture.view()));
    for (const auto& [region, word] : layers) {
        const PixelRegion inside = intersection(region, {0, 0, kSide, kSide});
        fill(picture, inside, word);
        kept.add(picture, region);
        drawn.push_back(words(picture.view()));
    }
    return drawn;
}

class KeptPicturesFirst : public ::testing::TestWithParam<FirstPicture> {};

INSTANTIATE_TEST_SUITE_P(KeptPictures, KeptPicturesFirst,
                         ::testing::Values(FirstPicture::whole, FirstPicture::painted));

TEST_P(KeptPicturesFirst, EveryPictureComesBackWholeReadAloneOrInTurn) {
    KeptPictures kept;
    const auto drawn = drawLayers(kept, GetParam());
    ASSERT_EQ(kept.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        PixelBuffer picture = kept.picture(i);
        EXPECT_EQ(words(picture.view()), drawn[i]);
    }
    // Read one after another from the first on, across the one kept whole, skipping one;
    // then from a middle one on, with a reader of its own.
    KeptPictures::Reader reader(kept);
    for (std::size_t i : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words(reader.at(i)), drawn[i]);
    }
    KeptPictures::Reader fromTheMiddle(kept);
    for (std::size_t i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words(fromTheMiddle.at(i)), drawn[i]);
    }
}

TEST_P(KeptPicturesFirst, AFinishedPictureComesBackAsTheLastAndIsSharedWhenKeptWhole) {
    // After a small change it is kept as that region; after one over most of it, as itself.
    for (const PixelRegion changed : {PixelRegion{5, 5, 4, 4}, PixelRegion{-2, 0, kSide, kSide + 3}}) {
        SCOPED_TRACE(changed.width);
        KeptPictures kept;
        auto drawn = drawLayers(kept, GetParam());
        PixelBuffer picture = kept.picture(drawn.size() - 1);
        fill(picture, intersection(changed, {0, 0, kSide, kSide}), 0xff654321u);
        drawn.push_back(words(picture.view()));
        const GXImage finished = std::move(picture).takeImage();
        kept.addFinished(finished, changed);
        ASSERT_EQ(kept.size(), drawn.size());
        EXPECT_EQ(kept.last().data().data(), finished.data().data());
        for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(words(kept.picture(i).view()), drawn[i]) << i;
        KeptPictures::Reader reader(kept);
        const PixelView last = reader.at(drawn.size() - 1);
        EXPECT_EQ(words(last), drawn.back());
        EXPECT_EQ(last.data == finished.data().data(), changed.width == kSide);
        // Going on from the picture before it replaces it.
        kept.keepFirst(drawn.size() - 1);
        EXPECT_EQ(words(PixelBuffer(kept.last()).view()), drawn[drawn.size() - 2]);
    }
}

TEST_P(KeptPicturesFirst, APictureThatDiffersInPartFromOneKeptWholeComesBackWholeOverIt) {
    // The earlier drawing keeps picture 3 whole (its layer reaches over most of it) and
    // picture 4 as the region its layer changed.
    KeptPictures earlier;
    const auto drawn = drawLayers(earlier, GetParam());
    // A later drawing changes two small parts of picture 3, one after the other, each
    // time over the drawing before.
    std::vector<std::uint32_t> expected = drawn[3];
    KeptPictures before = earlier;
    for (const PixelRegion changed : {PixelRegion{20, 20, 3, 2}, PixelRegion{17, 18, 3, 3}}) {
        SCOPED_TRACE(changed.x);
        KeptPictures later = before;
        later.keepFirst(3);
        PixelBuffer picture = before.picture(3);
        fill(picture, changed, 0xff0a0b0cu);
        ASSERT_TRUE(later.addOver(picture, before, 3, changed));
        expected = words(picture.view());
        EXPECT_EQ(words(later.picture(3).view()), expected);
        KeptPictures::Reader reader(later);
        EXPECT_EQ(words(reader.at(2)), drawn[2]);
        EXPECT_EQ(words(reader.at(3)), expected);
        before = later;
    }
    // Over a picture kept as a region, or with more than half of it changed, nothing is kept.
    KeptPictures later = earlier;
    later.keepFirst(4);
    PixelBuffer picture = earlier.picture(4);
    EXPECT_FALSE(later.addOver(picture, earlier, 4, {5, 5, 1, 1}));
    EXPECT_FALSE(later.addOver(picture, before, 3, {0, 0, kSide, kSide / 2 + 1}));
    EXPECT_EQ(later.size(), 4u);
}

TEST_P(KeptPicturesFirst, TheLastPictureIsTheLastOfThoseKeptFirst) {
    KeptPictures kept;
    const auto drawn = drawLayers(kept, GetParam());
    EXPECT_EQ(words(PixelBuffer(kept.last()).view()), drawn.back());

    // A copy keeps its own count; the pictures it shares stay as they were.
    KeptPictures front = kept;
    front.keepFirst(3);
    ASSERT_EQ(front.size(), 3u);
    EXPECT_EQ(words(PixelBuffer(front.last()).view()), drawn[2]);
    EXPECT_EQ(kept.size(), drawn.size());
    EXPECT_EQ(words(PixelBuffer(kept.last()).view()), drawn.back());

    // Going on from a kept picture adds after it.
    PixelBuffer picture = front.picture(2);
    fill(picture, {0, 0, 3, 3}, 0xff123456u);
    front.add(picture, {0, 0, 3, 3});
    EXPECT_EQ(words(front.picture(3).view()), words(picture.view()));

    // Kept down to the first picture, which is then the last.
    front.keepFirst(1);
    EXPECT_EQ(words(PixelBuffer(front.last()).view()), drawn[0]);

    front.keepFirst(0);
    EXPECT_EQ(front.size(), 0u);
}

} // namespace
} // namespace lmf
