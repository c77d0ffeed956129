// The symbol animator's object interface: option dictionaries, notification of observers and
// updates read through the C functions.

#include <Vantrel/QXSymbolAnimator.h>
#include <cmath>

#include "QXFillObject.h"
#include "QXSymbolAnimatorObject.h"

#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One 20 by 20 square in a 40 by 40 box, drawn in each of the four modes listed, so an update of
// it has a single group with a single layer. The baseline at 36 lies 4 above the bottom of the
// box.
const char* const animator_square_file =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome multicolor hierarchical palette"><rect x="10" y="10" width="20" height="20"/></g>
</svg>)";

// A dictionary of option keys and numbers (or booleans), released with the holder.
class AnimatorOptions {
public:
    // Keys and values are pushed in step, so equal indexes belong together. The created references
    // are owned by the holder until its destructor. Returning the holder itself lets calls be
    // chained.
    AnimatorOptions& number(const char* key, double value) {
        keys_.push_back(DKStringCreateWithCString(key));
        values_.push_back(DKNumberCreateWithDouble(value));
        return *this;
    }
    AnimatorOptions& flag(const char* key, bool value) {
        keys_.push_back(DKStringCreateWithCString(key));
        // The shared boolean constants are retained so that the destructor can release each value
        // alike, whether it was created here or not.
        values_.push_back(DKRetain(value ? kDKBooleanTrue : kDKBooleanFalse));
        return *this;
    }
    DKDictionaryRef get() {
        // Built on the first call and kept, so options added after that do not reach it. With no
        // entries the count is 0, which gives options that are present but empty, something other
        // than passing null.
        if (!dictionary_) dictionary_ = DKDictionaryCreate(keys_.data(), values_.data(), DKIndex(keys_.size()));
        return dictionary_;
    }
    ~AnimatorOptions() {
        for (DKTypeRef key : keys_) DKRelease(key);
        for (DKTypeRef value : values_) DKRelease(value);
        if (dictionary_) DKRelease(dictionary_);
    }

private:
    std::vector<DKTypeRef> keys_, values_;
    DKDictionaryRef dictionary_ = nullptr;
};

// A copy of the fields under test, so that expectations can look at them after the animator's lock
// is released.
struct Added {
    uint32_t type, flags;
    float speed;
};

// The counter must be the address of an int that lives as long as notifications can still arrive.
void count_notification(void* counter, QXSymbolAnimatorRef) { ++*static_cast<int*>(counter); }

} // namespace

TEST(SymbolAnimatorObject, OptionsBecomeTheEffectsDescription) {
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QX::Symbol::Animator* engine = &animator->animator;
    // Reads the newest animation, at the back of the list, under the lock that animations_locked()
    // relies on. The list must not be empty, which is why the first addition below is asserted
    // rather than merely expected.
    auto last = [&] {
        std::lock_guard<std::mutex> guard(engine->lock());
        const auto& list = engine->animations_locked();
        return Added{list.back()->type, list.back()->flags, list.back()->speed};
    };
    AnimatorOptions fast;
    // Out of range on the high side: 5 comes out as 2. The slow case below asks for 0.1 and gets
    // 0.5, so speeds are held between 0.5 and 2 unless clamping is turned off.
    fast.number(QXSymbolAnimationSpeed, 5);
    ASSERT_NE(QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPulse, fast.get(), nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(last().speed, 2.0f);
    AnimatorOptions slow;
    slow.number(QXSymbolAnimationSpeed, 0.1);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPulse, slow.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(last().speed, 0.5f);
    AnimatorOptions unclamped;
    // The same 5 as before, now kept, because the second option switches the clamp off.
    unclamped.number(QXSymbolAnimationSpeed, 5).flag(QXSymbolAnimationClampsSpeed, false);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPulse, unclamped.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(last().speed, 5.0f);
    // A push with options is a scale; without, a push.
    AnimatorOptions empty;
    // The dictionary has no entries but is not null, and that alone decides between the two types.
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPush, empty.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(last().type, uint32_t(kQXSymbolAnimationScale));
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPush, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(last().type, uint32_t(kQXSymbolAnimationPush));
    // Counter-clockwise whatever the glyph's defaults say.
    AnimatorOptions rotate;
    rotate.number(QXSymbolAnimationRotateOptions, 2);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationRotate, rotate.get(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(last().flags & (1u << 31));
    // A fast pulse, a downward bounce, a whole-symbol bounce.
    AnimatorOptions pulse;
    pulse.number(QXSymbolAnimationPulseOptions, 1);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPulse, pulse.get(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(last().flags & (1u << 31));
    AnimatorOptions bounce;
    // Compared as a whole, unlike the single-bit checks above: bits 31 and 2 must be set and no
    // other flag may be.
    bounce.number(QXSymbolAnimationBounceOptions, 2).flag(QXSymbolAnimationByLayer, false);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationBounce, bounce.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(last().flags, 0x80000004u);
    // Replace styles and the inferences it may be told not to make.
    AnimatorOptions replace;
    replace.number(QXSymbolAnimationReplaceOptions, 3 | 32);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationReplace, replace.get(), nullptr, nullptr, nullptr);
    // The mask keeps the top five bits; of these 31, 28 and 27 must be set and 30 and 29 clear.
    // Lower bits are not looked at.
    EXPECT_EQ(last().flags & 0xf8000000u, 0x98000000u);
    // No repeats: refused, and nobody told.
    int told = 0;
    // Registered only now, so the additions above are not counted and any call must come from the
    // refused one.
    QXSymbolAnimatorAddObserver(animator, count_notification, &told);
    AnimatorOptions never;
    never.number(QXSymbolAnimationRepeatCount, 0);
    EXPECT_EQ(QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationPulse, never.get(), nullptr, nullptr, nullptr),
              0u);
    // Lets a queued notification arrive before the count is checked; otherwise a late one would go
    // unnoticed.
    dk::RunLoop::main().runPending();
    EXPECT_EQ(told, 0);
    QXSymbolAnimatorRelease(animator);
    // Work still queued on the main run loop is run here, while told is alive, rather than in a
    // later test.
    dk::RunLoop::main().runPending();
}

TEST(SymbolAnimatorObject, ObserversAreToldOnceUntilUnblocked) {
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    int a = 0, b = 0;
    QXSymbolAnimatorAddObserver(animator, count_notification, &a);
    QXSymbolAnimatorAddObserver(animator, count_notification, &b);
    // The same function and counter a second time: a must still be told once for each
    // notification, not twice.
    QXSymbolAnimatorAddObserver(animator, count_notification, &a);
    // Setting a property to its value tells nobody.
    QXSymbolAnimatorSetHidden(animator, false);
    EXPECT_EQ(a, 0);
    // Two changes before the observers unblock make one notification.
    QXSymbolAnimatorSetHidden(animator, true);
    // Comes while the observers are still blocked by the change before it, so it adds no second
    // call.
    QXSymbolAnimatorSetScaleLevel(animator, 5);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(QXSymbolAnimatorGetDepth(animator), 1u);
    // The level was set to 5 and reads back as 1, so the setter limits what it stores.
    EXPECT_EQ(QXSymbolAnimatorGetScaleLevel(animator), 1);
    // Observers stay silent after a notification until this call. It tells nobody on the spot: a
    // is removed only afterwards and still stands at 1 below.
    QXSymbolAnimatorUnblockObservers(animator);
    // One removal is enough although the pair was added twice; the next change reaches b alone.
    QXSymbolAnimatorRemoveObserver(animator, count_notification, &a);
    QXSymbolAnimatorSetHidden(animator, false);
    EXPECT_EQ(a, 1);
    // Checked without running the loop, so the notification has to be delivered from within the
    // setter.
    EXPECT_EQ(b, 2);
    QXSymbolAnimatorRelease(animator);
}

// Opacities are kept as bytes: values outside [0, 1] are clamped, a NaN hides the layer,
// and missing ones repeat the last given.
TEST(SymbolAnimatorObject, OpacitiesAreClampedAndANaNHides) {
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    const float given[4] = {-1.0f, std::nanf(""), 2.0f, 0.5f};
    QXSymbolAnimatorSetOpacities(animator, given);
    // The getter writes four values, so the array must have room for all of them.
    float read[4];
    QXSymbolAnimatorGetOpacities(animator, read);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[1], 0.0f);
    EXPECT_EQ(read[2], 1.0f);
    // Half has no exact byte: 127 reads back as about 0.498 and 128 as about 0.502, so one byte
    // step of tolerance accepts either rounding.
    EXPECT_NEAR(read[3], 0.5f, 1.0f / 255);
    QXSymbolAnimatorRelease(animator);
}

TEST(SymbolAnimatorObject, UpdatesDescribeTheSymbolAtTheCurrentTime) {
    DKStringRef error = nullptr;
    QXSymbolGlyphRef glyph = QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(animator_square_file),
                                                         std::strlen(animator_square_file), &error);
    ASSERT_NE(glyph, nullptr);
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QXSymbolAnimatorSetGlyph(animator, glyph);
    EXPECT_EQ(QXSymbolAnimatorGetGlyph(animator), glyph);
    // Opaque blue for the primary style; both the empty style mask and the draw-color text below
    // depend on it.
    QXSymbolAnimatorSetColorForStyle(animator, QXColor{0, 0, 1, 1}, kQXSymbolStylePrimary);
    // Measured upwards from the baseline: the bottom of the box is at 40 and the baseline at 36,
    // so the rectangle starts at 36 - 40 = -4. The bounding rectangle has no such shift.
    EXPECT_EQ(QXSymbolAnimatorGetAlignmentRect(animator), GXRect(0, -4, 40, 40));
    EXPECT_EQ(QXSymbolAnimatorGetBoundingRect(animator), GXRect(0, 0, 40, 40));
    QXSymbolUpdateRef update = QXSymbolAnimatorBeginUpdate(animator, 255, nullptr, nullptr, 0);
    EXPECT_EQ(QXSymbolUpdateGroupCount(update), 1u);
    EXPECT_EQ(QXSymbolUpdateGroupSize(update, 0), 1u);
    // Nothing is animating, so there is no later time at which the symbol would look different.
    EXPECT_EQ(QXSymbolUpdateNextTime(update), INFINITY);
    // The colour is set: nothing is left for the caller to resolve.
    EXPECT_EQ(QXSymbolUpdateStyleMask(update), 0u);
    // The caller owns the returned text. The C string read from it belongs to it, so the release
    // comes after the last use.
    DKStringRef text = QXSymbolAnimatorCopyDebugDescription(animator, update);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(DKStringGetCStringPtr(text)).find("(draw-color 0 0 1 1.00)"), std::string::npos)
        << DKStringGetCStringPtr(text);
    DKRelease(text);
    QXSymbolAnimatorEndUpdate(animator, update);
    // A refused file says why.
    const char broken[] = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    EXPECT_EQ(QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(broken), sizeof broken - 1, &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_GT(DKStringGetByteLength(error), 0);
    // The message of a failed creation belongs to the caller.
    DKRelease(error);
    QXSymbolAnimatorRelease(animator);
    // The test's own reference to the glyph, separate from whatever the animator holds, so it is
    // released on its own.
    QXSymbolGlyphRelease(glyph);
}

TEST(SymbolAnimatorObject, LayersOfAnUpdate) {
    QXSymbolGlyphRef glyph = QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(animator_square_file),
                                                         std::strlen(animator_square_file), nullptr);
    ASSERT_NE(glyph, nullptr);
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QXSymbolAnimatorSetGlyph(animator, glyph);
    QXSymbolUpdateRef still = QXSymbolAnimatorBeginUpdate(animator, 255, nullptr, nullptr, 0);
    // A layer is named by its update, the group and the index within the group, so it may be used
    // only until that update is ended.
    const QXSymbolUpdateLayer layer{still, 0, 0};
    // No colour from the model: the glyph layer's own style, nothing to erase.
    EXPECT_EQ(QXSymbolUpdateLayerStyle(layer), kQXSymbolStylePrimary);
    EXPECT_EQ(QXSymbolUpdateLayerColor(layer).alpha, QXColorNull.alpha);
    EXPECT_EQ(QXSymbolUpdateLayerErasingOpacity(layer), 0.0f);
    EXPECT_EQ(QXSymbolUpdateLayerDrawingOpacity(layer), 1.0f);
    EXPECT_EQ(QXSymbolUpdateLayerColorName(layer), nullptr);
    // The whole bounding box, not the 20 by 20 square drawn in it.
    EXPECT_EQ(QXSymbolUpdateLayerFillRect(layer), GXRect(0, 0, 40, 40));
    // A still layer's outline needs no transform.
    QXPath path = QXSymbolUpdateLayerPath(layer, nullptr, 0);
    EXPECT_NE(path.callbacks, nullptr);
    // The update has one group, so group 1 does not exist; the answer is the null path, recognised
    // by its callbacks.
    EXPECT_EQ(QXSymbolUpdateLayerPath({still, 1, 0}, nullptr, 0).callbacks, QXPathNull.callbacks);
    QXSymbolAnimatorEndUpdate(animator, still);
    // A bouncing layer is scaled: its outline comes only with its transform.
    QXSymbolAnimatorSetColorForStyle(animator, QXColor{0, 1, 0, 1}, kQXSymbolStylePrimary);
    QXSymbolAnimatorAddAnimation(animator, kQXSymbolAnimationBounce, nullptr, nullptr, nullptr, nullptr);
    // Each pass sets the time and then begins and ends an update, carrying the bounce forward from
    // 1.0 to 1.2. The update begun after the loop sees the symbol at 1.2, part of the way through.
    for (double t : {1.0, 1.01, 1.02, 1.2}) {
        QXSymbolAnimatorSetCurrentTime(animator, t);
        QXSymbolAnimatorEndUpdate(animator, QXSymbolAnimatorBeginUpdate(animator, 255, nullptr, nullptr, 0));
    }
    QXSymbolUpdateRef moving = QXSymbolAnimatorBeginUpdate(animator, 255, nullptr, nullptr, 0);
    const QXSymbolUpdateLayer bouncing{moving, 0, 0};
    EXPECT_EQ(QXSymbolUpdateLayerStyle(bouncing), kQXSymbolStyleModelColor);
    EXPECT_EQ(QXSymbolUpdateLayerColor(bouncing).green, 1.0f);
    // Without a place to put the transform the caller could not know of the scaling, so no outline
    // is given.
    EXPECT_EQ(QXSymbolUpdateLayerPath(bouncing, nullptr, 0).callbacks, QXPathNull.callbacks);
    GXAffineTransform transform;
    // The transform is filled in by this call and must not be read before it.
    EXPECT_NE(QXSymbolUpdateLayerPath(bouncing, &transform, 0).callbacks, QXPathNull.callbacks);
    // Greater than 1 means the layer is enlarged at this moment; the fill must be scaled by the
    // same transform, or it would not match the outline.
    EXPECT_GT(transform.a, 1.0);
    EXPECT_EQ(transform, QXSymbolUpdateLayerFillTransform(bouncing));
    // A finite next time and a velocity above zero tell the caller that the symbol is still moving
    // and needs another update.
    EXPECT_LT(QXSymbolUpdateNextTime(moving), INFINITY);
    EXPECT_GT(QXSymbolUpdateMaxVelocity(moving), 0.0);
    QXSymbolAnimatorEndUpdate(animator, moving);
    QXSymbolAnimatorRelease(animator);
    QXSymbolGlyphRelease(glyph);
    dk::RunLoop::main().runPending();
}

TEST(SymbolAnimatorObject, LayerOutlinesAreCutByTheErasersAfterThem) {
    const char two_layers[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome"><rect x="4" y="4" width="32" height="32"/></g>
  <g symbol-modes="monochrome"><rect x="14" y="14" width="12" height="12"/></g>
</svg>)";
    QXSymbolGlyphRef glyph =
        QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(two_layers), sizeof two_layers - 1, nullptr);
    ASSERT_NE(glyph, nullptr);
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QXSymbolAnimatorSetGlyph(animator, glyph);
    QXSymbolUpdateRef update = QXSymbolAnimatorBeginUpdate(animator, 255, nullptr, nullptr, 0);
    // A reference into the open update, so the edits below change what the C functions read. The
    // size is asserted before the second layer is touched.
    auto& layers = update->presentation.symbols[0].layers;
    ASSERT_EQ(layers.size(), 2u);
    // Symbol files make erasers of sublayers only: the second layer is made one here.
    QX::Symbol::Glyph::Layer eraser(*layers[1].glyph_layer);
    eraser.flags |= QX::Symbol::Glyph::Layer::flag_eraser;
    layers[1].glyph_layer = &eraser;
    const QXSymbolUpdateLayer first{update, 0, 0};
    EXPECT_EQ(QXSymbolUpdateLayerErasingOpacity({update, 0, 1}), 1.0f);
    // The last argument decides how a later eraser is treated: with 0 the outline comes back
    // regardless of it, with 1 it is withheld, and with 3 it is returned with the eraser cut out.
    EXPECT_NE(QXSymbolUpdateLayerPath(first, nullptr, 0).callbacks, QXPathNull.callbacks);
    EXPECT_EQ(QXSymbolUpdateLayerPath(first, nullptr, 1).callbacks, QXPathNull.callbacks);
    // Starts as a scale by 2, so finding the identity afterwards proves that the call wrote to it.
    GXAffineTransform transform(2, 0, 0, 2, 0, 0);
    const QXPath cut = QXSymbolUpdateLayerPath(first, &transform, 3);
    ASSERT_NE(cut.callbacks, QXPathNull.callbacks);
    EXPECT_TRUE(transform.isIdentity());
    // The hole's centre is outside the cut outline, the frame's inside.
    EXPECT_FALSE(QXPathContainsPoint(cut, GXPoint(20, 20), false));
    EXPECT_TRUE(QXPathContainsPoint(cut, GXPoint(8, 8), false));
    // A half-transparent eraser cannot be subtracted.
    layers[1].clip_alpha = 0.5f;
    EXPECT_EQ(QXSymbolUpdateLayerPath(first, &transform, 3).callbacks, QXPathNull.callbacks);
    QXSymbolAnimatorEndUpdate(animator, update);
    QXSymbolAnimatorRelease(animator);
    QXSymbolGlyphRelease(glyph);
}

// A still, plain monochrome symbol is offered as one template image; drawn at half opacity it
// is offered only to a caller that takes the opacity.
TEST(SymbolAnimatorObject, TemplateImageOfAnUpdate) {
    QXSymbolGlyphRef glyph = QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(animator_square_file),
                                                         std::strlen(animator_square_file), nullptr);
    ASSERT_NE(glyph, nullptr);
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QXSymbolAnimatorSetGlyph(animator, glyph);
    // Monochrome is asked for by name, since a template image carries only a shape for the caller
    // to colour.
    QXSymbolUpdateRef update =
        QXSymbolAnimatorBeginUpdate(animator, kQXSymbolRenderingModeMonochrome, nullptr, nullptr, 0);
    double scale = 0;
    float opacity = 0;
    const std::optional<GXImage> image = QXSymbolUpdateTemplateImage(update, &scale, &opacity);
    ASSERT_TRUE(image);
    EXPECT_GT(scale, 0.0);
    EXPECT_EQ(opacity, 1.0f);
    // The scale is pixels per unit, rounded up to whole pixels: at a scale of 1.26, for instance,
    // 40 units are 50.4 and the image is 51 wide.
    EXPECT_EQ(image->width(), size_t(std::ceil(40 * scale)));
    // At full opacity both results may be left out, as there is nothing the caller has to be told
    // before drawing.
    EXPECT_TRUE(QXSymbolUpdateTemplateImage(update, nullptr, nullptr));

    // Edited in the open update. A caller that passes no opacity would draw the image at full
    // strength, so it gets none; one that does gets the image and 0.5.
    update->presentation.symbols[0].layers[0].draw_alpha = 0.5f;
    EXPECT_FALSE(QXSymbolUpdateTemplateImage(update, &scale, nullptr));
    ASSERT_TRUE(QXSymbolUpdateTemplateImage(update, nullptr, &opacity));
    EXPECT_EQ(opacity, 0.5f);
    // A moved layer is no plain symbol.
    update->presentation.symbols[0].layers[0].translation = GXPoint(2, 0);
    EXPECT_FALSE(QXSymbolUpdateTemplateImage(update, nullptr, &opacity));
    QXSymbolAnimatorEndUpdate(animator, update);
    QXSymbolAnimatorRelease(animator);
    QXSymbolGlyphRelease(glyph);
}

// The fill provider the model gives a layer's style comes out of the update and fills for the
// caller's rectangle; a layer without one gives none.
TEST(SymbolAnimatorObject, ModelFillOfAnUpdateLayer) {
    QXSymbolGlyphRef glyph = QXSymbolGlyphCreateWithData(reinterpret_cast<const uint8_t*>(animator_square_file),
                                                         std::strlen(animator_square_file), nullptr);
    ASSERT_NE(glyph, nullptr);
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QXSymbolAnimatorSetGlyph(animator, glyph);
    QXSymbolUpdateRef update = QXSymbolAnimatorBeginUpdate(animator, 255, nullptr, nullptr, 0);
    const QXSymbolUpdateLayer layer{update, 0, 0};
    EXPECT_EQ(QXSymbolUpdateLayerModelFill(layer), nullptr);
    // Index 5 is past the single layer and gives null, just like a layer without a fill.
    EXPECT_EQ(QXSymbolUpdateLayerModelFill({update, 0, 5}), nullptr);

    std::vector<GXRect> asked;
    QX::FillObject* filled = nullptr;
    // The callback writes to asked and filled by reference, so both must outlive it. The layer
    // made earlier sees the new fill because it names its place in the update and holds no copy.
    update->presentation.symbols[0].layers[0].fill =
        std::make_shared<const QX::Symbol::FillCallback>([&](QX::FillObject& fill, GXRect rect) {
            filled = &fill;
            asked.push_back(rect);
        });
    // Obtained from the open update and used before that update is ended.
    const QXSymbolModelFillRef provider = QXSymbolUpdateLayerModelFill(layer);
    ASSERT_NE(provider, nullptr);
    QXFillRef fill = QXFillCreate();
    // Runs the callback before returning, which is why the results can be checked right away.
    QXSymbolModelFillApply(provider, fill, GXRect(1, 2, 30, 40));
    // Exactly one call, with the caller's rectangle unchanged rather than the glyph's 40 by 40
    // box.
    EXPECT_EQ(asked, std::vector<GXRect>{GXRect(1, 2, 30, 40)});
    // The callback works on the caller's own fill object, not on a copy, so what it sets is there
    // when the call returns.
    EXPECT_EQ(filled, static_cast<QX::FillObject*>(fill));
    QXFillRelease(fill);
    QXSymbolAnimatorEndUpdate(animator, update);
    QXSymbolAnimatorRelease(animator);
    QXSymbolGlyphRelease(glyph);
}
