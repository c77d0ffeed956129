#include <GXGraphics/GXFont.h>

#include <gtest/gtest.h>

#include <memory>

TEST(GXFontAttachments, MadeOnceSharedByTheFaceAndReleasedWithIt) {
    std::weak_ptr<void> watched;
    int made = 0;
    auto makeCounter = [&] {
        ++made;
        return std::static_pointer_cast<void>(std::make_shared<int>(7));
    };
    {
        const GXFont font = GXFont::defaultSans(12);
        const std::shared_ptr<void> first = font.attachment("counter", makeCounter);
        // Another size of the same face, and a copy, see the same object.
        const GXFont larger = font.withSize(40);
        EXPECT_EQ(larger.attachment("counter", makeCounter), first);
        EXPECT_EQ(GXFont(font).attachment("counter", makeCounter), first);
        EXPECT_EQ(made, 1);
        // Keys are independent.
        EXPECT_NE(font.attachment("other", makeCounter), first);
        EXPECT_EQ(made, 2);
        watched = first;
    }
    // No font of the face is left: its attachments went with it.
    EXPECT_TRUE(watched.expired());
}

TEST(GXFontAttachments, NothingMadeIsNotKept) {
    const GXFont font = GXFont::defaultSans(12);
    EXPECT_EQ(font.attachment("empty", [] { return std::shared_ptr<void>(); }), nullptr);
    const auto value =
        font.attachment("empty", [] { return std::static_pointer_cast<void>(std::make_shared<int>(1)); });
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*static_cast<int*>(value.get()), 1);
}

TEST(GXFontAttachments, StaticFacesHaveNoVariationAxes) {
    // The machine's standard faces are static; variable faces are covered where one is installed.
    EXPECT_FALSE(GXFont::defaultSans(12).hasVariationAxes());
}
