// The display-list model and its recording road: layers and their derived flags, the
// append rules, clip nodes, layer items and detached rasters, the drawing state's caches
// and the builder's stacks, checked through the model and its s-expression print.

#include "FillColorSupport.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Metadata.h"
#include "displaylist/Style.h"
#include "displaylist/items/CustomItem.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/items/ItemFactory.h"

#include <Vantrel/QXPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using QX::AffineTransform;
using QX::BlendMode;
using QX::ClipMode;
using QX::Rect;
using QX::Coverage::Primitive;
using namespace QX::DisplayList;

namespace {

// Kind, origin and size are set here; the other fields, among them rendering_mode, keep the
// defaults of Primitive. A test that needs another rendering mode changes it on the returned copy.
Primitive list_rect(float x, float y, float w, float h) {
    Primitive p;
    p.kind = Primitive::rect;
    p.origin = {x, y};
    p.size = {w, h};
    return p;
}

// Draws a coloured rectangle through the item factory, as a draw call does.
void fill_rect(Builder& builder, const Rect& r, BlendMode mode = BlendMode::source_over, float alpha = 1,
               QX::Fill::Color fill = qxtest::fill_rgba(1, 0, 0, 1)) {
    // The factory allocates from the contents' heap, so a recording must be open before the next
    // lines dereference it. With this step a test may draw on a builder it never reset.
    if (!builder.contents()) builder.reset_contents();
    State& state = builder.state();
    ItemFactory factory{builder.contents()->heap, state.copy_ctm(builder.contents()->heap), alpha, mode, {}};
    // The factory keeps a pointer to this local, so it has to live until the factory call below
    // has built the item.
    const QX::FillData data{fill};
    factory.fill = &data;
    factory.optimized = builder.optimized();
    // The cull bounds are worked out for the given state, in its own coordinates, so they can be
    // set against the untransformed rectangle. When a shape is culled there is no item to record,
    // yet the result still goes to draw unchecked; the crop test depends on that with a rectangle
    // outside the crop.
    factory.cull = builder.culling_bounds(state);
    factory(list_rect(r.origin.x, r.origin.y, r.size.x, r.size.y));
    builder.draw(factory.result, state);
}

// Tests compare the returned text as a whole, so line breaks, indentation and the order of
// attributes are part of what they pin down.
std::string print(const Contents& contents) {
    QX::SexpString sexp;
    contents.print(sexp);
    return sexp.text();
}

// Follows the sibling links of one layer and doesn't descend, so a group counts as one item
// however many shapes it holds.
uint32_t item_count(const QX::DisplayList::Layer& layer) {
    uint32_t n = 0;
    for (const Item* item = layer.items; item; item = item->next) ++n;
    return n;
}

// Opens a recording at once so that a test can make items and layers by hand from its heap. What
// comes from heap() belongs to this recording, so an object that is shared with a second recording
// needs this one to outlive it. The accessors read through the builder's current contents and are
// for use before move_contents hands that over.
struct ListRecording {
    Builder builder;
    explicit ListRecording(bool optimized) {
        builder.set_optimized(optimized);
        builder.reset_contents();
    }
    Contents& contents() { return *builder.contents(); }
    QX::DisplayList::Layer& root() { return builder.contents()->root; }
    QX::Heap& heap() { return builder.contents()->heap; }
};

} // namespace

TEST(DisplayListLayer, DerivedFlagsOfAppendedItems) {
    struct Case {
        BlendMode mode;
        uint32_t layer_flags;
        uint32_t expected;
    } cases[] = {
        {BlendMode::source_over, 0, 0},
        {BlendMode::pass_through, 0, 0},
        {BlendMode::multiply, 0, QX::DisplayList::Layer::non_normal_blend},
        {BlendMode::dest_out, 0, QX::DisplayList::Layer::non_normal_blend | QX::DisplayList::Layer::non_pdf_blend},
        {BlendMode::plus_darker_ignore_alpha, 0,
         QX::DisplayList::Layer::non_normal_blend | QX::DisplayList::Layer::non_pdf_blend |
             QX::DisplayList::Layer::ignore_alpha_blend},
    };
    for (const Case& c : cases) {
        // A new recording for each mode keeps the flags left by one item from showing up in the
        // next case.
        ListRecording r(false);
        auto* item = r.heap().emplace<PrimitiveColorItem>(r.heap(), list_rect(0, 0, 1, 1),
                                                          qxtest::fill_rgba(0, 0, 0, 1), &AffineTransform::identity(),
                                                          1.0f, c.mode);
        r.root().append_item(item);
        // The mask removes flags the layer was made with, such as the root flag, so that the
        // comparison covers what append_item worked out from the item.
        EXPECT_EQ(r.root().flags & QX::DisplayList::Layer::derived_mask, c.expected) << QX::blend_name(c.mode);
    }

    // Backdrop readers mark the layer, or, inside an offscreen layer, the layer below it.
    ListRecording r(false);
    for (uint32_t flags : {0u, uint32_t(QX::DisplayList::Layer::ignored_by_needs_bg)}) {
        QX::DisplayList::Layer* outer = r.builder.make_layer(flags);
        // The item itself blends with source_over; it reads the backdrop because the layer it
        // draws was made with needs_bg. An outer layer with no flags then gets read_as_bg, while
        // one made with ignored_by_needs_bg gets needs_bg_below instead.
        auto* reader = r.heap().emplace<LayerItem>(1.0f, BlendMode::source_over,
                                                   r.builder.make_layer(QX::DisplayList::Layer::needs_bg));
        EXPECT_TRUE(reader->flags & Item::reads_bg);
        outer->append_item(reader);
        EXPECT_EQ(outer->flags & QX::DisplayList::Layer::derived_mask,
                  flags ? uint32_t(QX::DisplayList::Layer::needs_bg_below) : QX::DisplayList::Layer::read_as_bg);
    }
}

TEST(DisplayListLayer, MovingItemsCarriesDerivedFlags) {
    ListRecording r(false);
    QX::DisplayList::Layer* inner = r.builder.make_layer(QX::DisplayList::Layer::ignored_by_needs_bg);
    // One item yields both derived flags: its layer needs a backdrop, which gives needs_bg_below
    // here, and its multiply mode gives non_normal_blend. The move below must treat the two
    // differently.
    inner->append_item(
        r.heap().emplace<LayerItem>(1.0f, BlendMode::multiply, r.builder.make_layer(QX::DisplayList::Layer::needs_bg)));
    ASSERT_EQ(inner->flags & QX::DisplayList::Layer::derived_mask,
              QX::DisplayList::Layer::needs_bg_below | QX::DisplayList::Layer::non_normal_blend);
    r.root().append_layer_items(*inner);
    // The backdrop the inner layer read came from below it: the root does not need one.
    EXPECT_EQ(r.root().flags & QX::DisplayList::Layer::derived_mask,
              uint32_t(QX::DisplayList::Layer::non_normal_blend));
    // Derived flags describe the items a layer holds, so they have to go when the items go. The
    // item is relinked into the root, which is why the inner layer ends up empty and the root
    // holds exactly one.
    EXPECT_EQ(inner->flags & QX::DisplayList::Layer::derived_mask, 0u);
    EXPECT_TRUE(inner->empty());
    EXPECT_EQ(item_count(r.root()), 1u);
}

TEST(DisplayListLayer, BoundsAndMinimumScale) {
    ListRecording r(false);
    QX::DisplayList::Layer* layer = r.builder.make_layer(0);
    EXPECT_EQ(layer->bounds(), Rect());
    // Zero means that nothing in the layer sets a lower limit on its raster scale. The needs_bg
    // layer below is just as empty, yet it reports infinite bounds and a limit of 0.25, so both
    // answers come from its flag and not from items.
    EXPECT_EQ(layer->min_scale(), 0);
    QX::DisplayList::Layer* backdrop = r.builder.make_layer(QX::DisplayList::Layer::needs_bg);
    EXPECT_TRUE(backdrop->bounds().is_infinite());
    EXPECT_EQ(backdrop->min_scale(), 0.25f);

    // Items that only remove colour add nothing to the bounds.
    layer->append_item(r.heap().emplace<PrimitiveColorItem>(r.heap(), list_rect(10, 10, 20, 20),
                                                            qxtest::fill_rgba(0, 0, 0, 1), &AffineTransform::identity(),
                                                            1.0f, BlendMode::source_over));
    // If dest_out counted, the union with the first rectangle would run from 10 to 120 on both
    // axes. It can only take colour away from what is there already, so the bounds stay at 10 to
    // 30.
    layer->append_item(r.heap().emplace<PrimitiveColorItem>(r.heap(), list_rect(100, 100, 20, 20),
                                                            qxtest::fill_rgba(0, 0, 0, 1), &AffineTransform::identity(),
                                                            1.0f, BlendMode::dest_out));
    EXPECT_EQ(layer->bounds(), Rect(10, 10, 20, 20));
    layer->scale = 0.5f;
    // Bounds are divided by the layer's scale: with 0.5, an origin of 10 becomes 20 and a size of
    // 20 becomes 40. The items keep their own coordinates.
    EXPECT_EQ(layer->bounds(), Rect(20, 20, 40, 40));

    Primitive aliased = list_rect(0, 0, 1, 1);
    aliased.rendering_mode = 1;
    // Rendering mode 1 on the coverage makes the item ask for full scale, and one such item is
    // enough to raise the minimum of the whole layer to 1. The layer's own scale is still 0.5 here
    // and doesn't enter into the result.
    layer->append_item(r.heap().emplace<PrimitiveColorItem>(r.heap(), aliased, qxtest::fill_rgba(0, 0, 0, 1),
                                                            &AffineTransform::identity(), 1.0f,
                                                            BlendMode::source_over));
    EXPECT_EQ(layer->min_scale(), 1);
}

// An item's minimum scale is the larger of what its fill and its coverage ask for. The image gives
// 0.5 for linear, 0 for linear_mipmap and 1 for none. The last case pairs a mipmapped image, which
// asks for 0, with an aliased rectangle, which asks for 1, and gets 1.
TEST(DisplayListItem, AnImageFillSetsAFloorUnderTheCoveragesMinimumScale) {
    ListRecording r(false);
    Primitive aliased = list_rect(0, 0, 10, 10);
    aliased.rendering_mode = 1;
    const struct {
        QX::InterpolationMode mode;
        Primitive primitive;
        float expected;
    } cases[] = {
        {QX::Interpolation::linear, list_rect(0, 0, 10, 10), 0.5f},
        {QX::Interpolation::linear_mipmap, list_rect(0, 0, 10, 10), 0},
        {QX::Interpolation::none, list_rect(0, 0, 10, 10), 1},
        {QX::Interpolation::linear_mipmap, aliased, 1},
    };
    for (const auto& c : cases) {
        QX::Fill::Image image;
        image.data.set_mode(c.mode);
        const GenericItem<Primitive, QX::Fill::Image> item(r.heap(), c.primitive, image, &AffineTransform::identity(),
                                                           1.0f, BlendMode::source_over);
        EXPECT_EQ(item.min_scale(), c.expected) << int(c.mode);
    }
}

TEST(DisplayListLayer, AppendRulesOfAnOptimisingBuilder) {
    // The first item of a fresh group drawn with a mode that keeps only what lies under it
    // leaves nothing; the same item in the root layer is kept.
    ListRecording r(true);
    QX::DisplayList::Layer* group = r.builder.make_layer(0);
    // Each append gets a new item because appending links the item into a layer and may rewrite
    // its blend mode, as the last check here shows.
    auto make = [&](BlendMode mode) {
        return r.heap().emplace<PrimitiveColorItem>(r.heap(), list_rect(0, 0, 10, 10), qxtest::fill_rgba(0, 0, 0, 1),
                                                    &AffineTransform::identity(), 1.0f, mode);
    };
    // append takes the builder and applies its simplifying rules, whereas append_item, used in the
    // tests above, links the item as it is. The group has to be fresh at this point, since the
    // rule depends on nothing having been drawn into it yet.
    group->append(r.builder, make(BlendMode::dest_in));
    EXPECT_TRUE(group->empty());
    r.root().append(r.builder, make(BlendMode::dest_in));
    EXPECT_EQ(item_count(r.root()), 1u);
    // Over nothing, an additive mode is the same as drawing over.
    group->append(r.builder, make(BlendMode::screen));
    ASSERT_EQ(item_count(*group), 1u);
    EXPECT_EQ(group->items->blend_mode(), BlendMode::source_over);
}

TEST(DisplayListLayer, ClipsThatContainTheItemAreDropped) {
    ListRecording r(true);
    QX::Heap& heap = r.heap();
    auto* wide = heap.emplace<GenericClip<Primitive>>(heap, list_rect(0, 0, 100, 100), 1.0f, ClipMode::normal,
                                                      &AffineTransform::identity());
    auto* narrow = heap.emplace<GenericClip<Primitive>>(heap, list_rect(0, 0, 5, 5), 1.0f, ClipMode::normal,
                                                        &AffineTransform::identity());
    const ClipNode* only_wide = heap.emplace<ClipNode>(wide, nullptr);
    // A chain is built from the outermost clip inwards: each node points to its parent, so this
    // one means the narrow clip inside the wide one.
    const ClipNode* both = heap.emplace<ClipNode>(narrow, only_wide);
    auto item = [&](const ClipNode* chain) {
        auto* made = heap.emplace<PrimitiveColorItem>(heap, list_rect(1, 1, 8, 8), qxtest::fill_rgba(0, 0, 0, 1),
                                                      &AffineTransform::identity(), 1.0f, BlendMode::source_over);
        made->clip = chain;
        return made;
    };
    // The item spans 1 to 9 on both axes, well inside the wide clip's 0 to 100. That clip cannot
    // change a pixel of it, and as it was the sole node the item ends up with no chain.
    Item* first = item(only_wide);
    r.root().append(r.builder, first);
    EXPECT_EQ(first->clip, nullptr);

    Item* second = item(both);
    r.root().append(r.builder, second);
    ASSERT_NE(second->clip, nullptr);
    // The narrow clip ends at 5 and cuts the item, so it must survive while its wide parent goes.
    // The recorded nodes are const and may be shared with other items, so the result is a chain
    // without the parent and not an edit of the node passed in.
    EXPECT_EQ(second->clip->clip(), narrow);
    EXPECT_EQ(second->clip->parent, nullptr);
    // Two items in a row whose surviving clips agree share one chain.
    Item* third = item(heap.emplace<ClipNode>(narrow, only_wide));
    // The third item arrives with a node of its own, distinct from the second item's. Comparing
    // pointers shows that the shortened chain of the item before it is used again when the
    // surviving clips match.
    r.root().append(r.builder, third);
    EXPECT_EQ(third->clip, second->clip);

    // Without optimisation the chain stays as recorded.
    ListRecording plain(false);
    // The item and its chain live on the first recording's heap, although they are appended to the
    // second. This works because the first is declared earlier and so is destroyed later.
    Item* kept = item(both);
    plain.root().append(plain.builder, kept);
    EXPECT_EQ(kept->clip, both);
}

TEST(DisplayListClip, NodesAndContainment) {
    ListRecording r(false);
    QX::Heap& heap = r.heap();
    const AffineTransform* identity = &AffineTransform::identity();
    // 0.6 and 0.8 are the sine and cosine pair of a 3-4-5 triangle, so this is a pure rotation
    // with no scaling. A square turned by it has slanted edges and no longer counts as a
    // rectangular clip.
    const AffineTransform rotation{0.6, 0.8, -0.8, 0.6, 0, 0};
    auto clip = [&](Primitive p, float alpha = 1, ClipMode mode = ClipMode::normal,
                    const AffineTransform* m = &AffineTransform::identity()) {
        return heap.emplace<GenericClip<Primitive>>(heap, p, alpha, mode, m);
    };
    GenericClip<Primitive>* square = clip(list_rect(0, 0, 100, 100));
    EXPECT_TRUE(square->clip_flags & Clip::rectangular);
    EXPECT_EQ(square->type_id(), 0x1002u);
    // A rectangular clip has to be fully opaque and aligned with the axes. Here alpha 0.5 breaks
    // the first condition, and the rotation in the next check breaks the second.
    EXPECT_FALSE(clip(list_rect(0, 0, 100, 100), 0.5f)->clip_flags & Clip::rectangular);
    EXPECT_FALSE(clip(list_rect(0, 0, 100, 100), 1, ClipMode::normal, &rotation)->clip_flags & Clip::rectangular);
    // Bounds say where content can survive the clip. An inverse clip keeps what lies outside its
    // shape, so they are infinite; a clip of alpha 0 lets nothing through, so they are empty
    // although the rectangle has an area.
    EXPECT_TRUE(clip(list_rect(0, 0, 1, 1), 1, ClipMode::inverse)->bounds.is_infinite());
    EXPECT_EQ(clip(list_rect(0, 0, 1, 1), 0)->bounds, Rect());

    const ClipNode outer(clip(list_rect(50, 50, 100, 100)), nullptr);
    const ClipNode inner(square, &outer);
    // A node's bounds are the intersection along its chain: 0 to 100 met with 50 to 150 leaves 50
    // to 100, an origin of 50 and a size of 50.
    EXPECT_EQ(inner.bounds, Rect(50, 50, 50, 50));
    EXPECT_TRUE(inner.chain_rectangular());
    const ClipNode soft(clip(list_rect(0, 0, 10, 10), 0.5f), nullptr);
    const ClipNode over_soft(square, &soft);
    // The nearest clip is a plain opaque rectangle, but its parent is half transparent. One such
    // node is enough to make the whole chain non-rectangular.
    EXPECT_FALSE(over_soft.chain_rectangular());

    // A null chain means no clip at all, so it contains whatever rectangle is asked about. With a
    // chain, each clip has to contain the rectangle: 10 to 20 lies inside the square but outside
    // its parent, which starts at 50.
    EXPECT_TRUE(ClipNode::contains(nullptr, Rect(-1e6f, 0, 1, 1)));
    EXPECT_TRUE(ClipNode::contains(&inner, Rect(60, 60, 10, 10)));
    EXPECT_FALSE(ClipNode::contains(&inner, Rect(10, 10, 10, 10)));

    // A normal layer clip never vouches for a rect; inverse clips keep what lies outside.
    QX::DisplayList::Layer* content = r.builder.make_layer(0);
    content->append_item(heap.emplace<PrimitiveColorItem>(heap, list_rect(0, 0, 10, 10), qxtest::fill_rgba(0, 0, 0, 1),
                                                          identity, 1.0f, BlendMode::source_over));
    auto* by_layer = heap.emplace<LayerClip>(content, QX::DisplayList::Layer::Effect{}, 1.0f, ClipMode::normal);
    // The rectangle asked about does lie within the 10 by 10 content, yet the answer is no, so
    // clips of this kind are not removed by the containment rule. The bounds can still be taken
    // from the content.
    EXPECT_FALSE(by_layer->contains(Rect(0, 0, 1, 1)));
    EXPECT_EQ(by_layer->bounds, Rect(0, 0, 10, 10));
    auto* by_item = heap.emplace<ItemClip>(heap.emplace<PrimitiveColorItem>(heap, list_rect(0, 0, 10, 10),
                                                                            qxtest::fill_rgba(0, 0, 0, 1), identity,
                                                                            1.0f, BlendMode::source_over),
                                           0.5f, ClipMode::inverse);
    // For the inverse clip over 0 to 10, a rectangle from 20 to 25 touches nothing that is cut
    // away and is contained. One from 5 to 15 overlaps the shape and is not.
    EXPECT_TRUE(by_item->contains(Rect(20, 20, 5, 5)));
    EXPECT_FALSE(by_item->contains(Rect(5, 5, 10, 10)));
    // The clip's alpha is folded into the item it holds: the item was made with 1 and now carries
    // 0.5.
    EXPECT_EQ(float(by_item->item->alpha), 0.5f);
}

// elide_append decides whether a new clip has to be added to a chain. It returns true when the
// clip would change nothing, and it takes the chain by reference because it may also empty it.
TEST(DisplayListClip, ElidingAppends) {
    ListRecording r(false);
    QX::Heap& heap = r.heap();
    auto clip = [&](float w, float h) {
        return heap.emplace<GenericClip<Primitive>>(heap, list_rect(0, 0, w, h), 1.0f, ClipMode::normal,
                                                    &AffineTransform::identity());
    };
    const ClipNode* none = nullptr;
    // With no chain yet, an empty clip is the one that shuts everything out, so it must be added
    // and the answer is false.
    EXPECT_FALSE(ClipNode::elide_append(none, clip(0, 0)));

    const ClipNode* closed = heap.emplace<ClipNode>(clip(0, 10), nullptr);
    // A chain that is already empty in area cannot be narrowed further, so the new clip is left
    // out and the chain stays as it was.
    EXPECT_TRUE(ClipNode::elide_append(closed, clip(5, 5)));
    EXPECT_NE(closed, nullptr);

    const ClipNode* open = heap.emplace<ClipNode>(clip(10, 10), nullptr);
    // The new clip has no height and so shuts everything out alone. The older clips no longer
    // matter: the chain is reset to null, and the false result tells the caller to add the empty
    // clip in their place.
    EXPECT_FALSE(ClipNode::elide_append(open, clip(5, 0)));
    EXPECT_EQ(open, nullptr);
}

TEST(DisplayListItems, LayerItemsAndAlpha) {
    ListRecording r(false);
    QX::Heap& heap = r.heap();
    auto item = [&](float alpha) {
        return heap.emplace<PrimitiveColorItem>(heap, list_rect(0, 0, 10, 10), qxtest::fill_rgba(0, 0, 0, 1),
                                                &AffineTransform::identity(), alpha, BlendMode::source_over);
    };
    QX::DisplayList::Layer* group = r.builder.make_layer(0);
    Item* a = item(1);
    Item* b = item(0.5f);
    group->append_item(a);
    group->append_item(b);
    auto* pass = heap.emplace<LayerItem>(1.0f, BlendMode::pass_through, group);
    pass->apply_alpha(1);
    EXPECT_EQ(float(a->alpha), 1);
    // A pass-through group has no surface of its own to fade, so the factor goes to its items: 1
    // becomes 0.5 and 0.5 becomes 0.25, while the group's own alpha stays at 1. The source_over
    // group below keeps the factor itself, since fading overlapping items one by one would look
    // different from fading the finished group.
    pass->apply_alpha(0.5f);
    EXPECT_EQ(float(a->alpha), 0.5f);
    EXPECT_EQ(float(b->alpha), 0.25f);
    EXPECT_EQ(float(pass->alpha), 1);

    auto* over = heap.emplace<LayerItem>(1.0f, BlendMode::source_over, r.builder.make_layer(0));
    over->apply_alpha(0.5f);
    EXPECT_EQ(float(over->alpha), 0.5f);

    // Modes that clear outside their content cover everything.
    EXPECT_EQ(pass->bounds(0), Rect(0, 0, 10, 10));
    // The copied layer is empty, and still the bounds are infinite, because copy replaces the
    // destination even where there is no content.
    auto* copy_mode = heap.emplace<LayerItem>(1.0f, BlendMode::copy, r.builder.make_layer(0));
    EXPECT_TRUE(copy_mode->bounds(0).is_infinite());

    // A clip grown by a blur reaches past the clipped item.
    Item* clipped = item(1);
    // The item spans 0 to 10 and the clip starts at -28, which leaves 28 units of room on the left
    // and at the top. A blur of 6 stays within that room and one of 20 goes beyond it, so the clip
    // then cuts into the blurred result. An item without a clip answers no for any radius.
    clipped->clip =
        heap.emplace<ClipNode>(heap.emplace<GenericClip<Primitive>>(heap, list_rect(-28, -28, 156, 156), 1.0f,
                                                                    ClipMode::normal, &AffineTransform::identity()),
                               nullptr);
    EXPECT_FALSE(clipped->clip_affects_blurred_bounds(6));
    EXPECT_TRUE(clipped->clip_affects_blurred_bounds(20));
    EXPECT_FALSE(item(1)->clip_affects_blurred_bounds(100));
}

TEST(DisplayListItems, DetachedRasters) {
    ListRecording r(false);
    const AffineTransform placed{1, 0, 0, 1, 10.3, 4.7};
    struct Case {
        uint32_t flags;
        double tx, ty;
    } snaps[] = {{0, 10.3, 4.7}, {1, 10.5, 4.5}, {2, 10, 5}};
    for (const Case& c : snaps) {
        DetachedLayerItem item(1, BlendMode::source_over, nullptr, nullptr, &placed, c.flags);
        const AffineTransform m = item.raster_ctm();
        EXPECT_NEAR(m.tx, c.tx, 1e-12) << c.flags;
        EXPECT_NEAR(m.ty, c.ty, 1e-12) << c.flags;
    }

    const AffineTransform at{1, 0, 0, 1, 10.30, 0};
    DetachedLayerItem item(1, BlendMode::source_over, nullptr, nullptr, &at, 0x10);
    // A raster can be used again when the new matrix differs by whole pixels. Against 10.30, a
    // move to 20.31 leaves a fractional difference of 0.01 and matches, while 10.35 leaves 0.05
    // and fails unless translation is ignored. Different flags fail at the same position, and a
    // change of 0.001 in the linear part fails even with translation ignored.
    struct Match {
        AffineTransform m;
        uint32_t flags;
        bool ignore_translation;
        bool expected;
    } matches[] = {
        {{1, 0, 0, 1, 20.31, 0}, 0x10, false, true},     {{1, 0, 0, 1, 10.35, 0}, 0x10, false, false},
        {{1, 0, 0, 1, 10.35, 0}, 0x10, true, true},      {{1, 0, 0, 1, 10.30, 0}, 0x20, false, false},
        {{1, 0.001, 0, 1, 10.30, 0}, 0x10, true, false},
    };
    for (const Match& m : matches)
        EXPECT_EQ(item.raster_matches(m.m, m.flags, m.ignore_translation), m.expected)
            << m.m.b << " " << m.m.tx << " " << m.flags;
}

TEST(DisplayListState, CachesFollowTheirSources) {
    ListRecording r(false);
    State state(r.root().id);
    // The state keeps the heap copy of its matrix and hands the same pointer to successive items.
    // Operations that leave the matrix unchanged must not discard it, or each would cost another
    // allocation; a real move has to, because items already recorded still point to the old copy.
    const AffineTransform* first = state.copy_ctm(r.heap());
    state.translate(0, 0);
    state.scale(1, 1);
    state.concat(AffineTransform{});
    EXPECT_EQ(state.copy_ctm(r.heap()), first);
    state.translate(2, 3);
    const AffineTransform* moved = state.copy_ctm(r.heap());
    EXPECT_NE(moved, first);
    EXPECT_EQ(moved->tx, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 16, 0u);

    EXPECT_EQ(state.copy_metadata(r.contents()), nullptr);
    // The setter reports whether the value changed. NaN on a fresh state is no change, 2 is one,
    // and 2 again is not.
    EXPECT_FALSE(state.set_numeric_value(NAN));
    EXPECT_TRUE(state.set_numeric_value(2));
    EXPECT_FALSE(state.set_numeric_value(2));
    QX::Identity identity{7, {}};
    identity.ns.bytes[0] = 1;
    state.set_identity(identity);
    // The chain now holds two entries, with the identity namespace at its head. The numeric value
    // set earlier is found by searching from that head.
    const Metadata* chain = state.copy_metadata(r.contents());
    EXPECT_EQ(state.copy_metadata(r.contents()), chain);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->kind(), Metadata::identity_namespace);
    EXPECT_EQ(Metadata::find_numeric_value(chain), 2.0f);
    // The value alone changing keeps the chain; a new namespace builds a new one.
    state.set_identity({8, identity.ns});
    EXPECT_EQ(state.copy_metadata(r.contents()), chain);
    identity.ns.bytes[0] = 2;
    state.set_identity(identity);
    EXPECT_NE(state.copy_metadata(r.contents()), chain);

    // Interned namespaces are shared while they repeat.
    const QX::UUID* a = r.contents().intern_uuid(&identity.ns);
    EXPECT_EQ(r.contents().intern_uuid(&identity.ns), a);
    QX::UUID other;
    r.contents().intern_uuid(&other);
    // Only the latest namespace is remembered, so after another one has been interned the first
    // gets a new pointer. Equal pointers therefore mean equal namespaces, but different pointers
    // don't prove that the namespaces differ.
    EXPECT_NE(r.contents().intern_uuid(&identity.ns), a);
}

TEST(DisplayListState, ClipPushesAndTextRuns) {
    for (bool optimized : {true, false}) {
        ListRecording r(optimized);
        State& state = r.builder.state();
        state.clip(r.builder, list_rect(0, 0, 0, 10), 1, ClipMode::normal);
        const ClipNode* closed = state.clip_list;
        state.clip(r.builder, list_rect(0, 0, 5, 5), 1, ClipMode::normal);
        // Only an optimising builder knows the second clip changes nothing.
        EXPECT_EQ(state.clip_list == closed, optimized);
        if (!optimized) {
            EXPECT_EQ(state.clip_list->clip()->metadata, state.copy_metadata(r.contents()));
        }
    }

    ListRecording r(false);
    State& state = r.builder.state();
    GXGlyphLine line;
    // The second value of each glyph is its index in the text, twice its position here, so that
    // the two cannot be confused in the check below.
    for (uint32_t i = 0; i < 5; ++i) line.glyphs.push_back({GXGlyph(i), i * 2, {}, {}});
    // The line has five glyphs, 0 to 4, so a run starting at 5 is empty. No run was set before,
    // and the call reports no change.
    EXPECT_FALSE(state.set_text_run(&line, 5, 1, r.builder));
    // A length of 100 from glyph 3 is cut to the two glyphs left, 3 and 4. Asking for exactly two
    // next gives the same run and so no change. The first index of that run is 6, glyph 3 times
    // two.
    EXPECT_TRUE(state.set_text_run(&line, 3, 100, r.builder));
    EXPECT_FALSE(state.set_text_run(&line, 3, 2, r.builder));
    const QX::TextIdentity* run = Metadata::find_text_identity(state.copy_metadata(r.contents()));
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->count(), 2u);
    EXPECT_EQ(run->indices()[0], 6u);
    // Starting past the end clears the run that was set, which is a change, unlike the same kind
    // of call on the fresh state above.
    EXPECT_TRUE(state.set_text_run(&line, 7, 1, r.builder));
    EXPECT_EQ(Metadata::find_text_identity(state.copy_metadata(r.contents())), nullptr);
}

TEST(DisplayListBuilder, RecordsAndHandsOut) {
    Builder idle;
    // With no recording open there is nothing to hand out, so callers must expect null.
    EXPECT_EQ(idle.move_contents(), nullptr);

    Builder builder;
    builder.save();
    builder.state().translate(10, 0);
    fill_rect(builder, Rect(0, 0, 10, 10));
    builder.restore();
    // Drawn after the restore, so its matrix must print without the translation by 10. The
    // expected text also shows that alpha and blend mode are written out when they differ from 1
    // and source_over, as with this item but not the first.
    fill_rect(builder, Rect(0, 0, 5, 5), BlendMode::multiply, 0.5f);
    Contents* contents = builder.move_contents();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(print(*contents), "(display-list\n"
                                "  (layer non-normal-blend\n"
                                "    (contents\n"
                                "      (draw (CTM [1 0; 0 1; 10 0]) (rect \"0 0 10 10\") (color \"rgb(1, 0, 0)\"))\n"
                                "      (draw (alpha 0.5) (blend multiply) (CTM [1 0; 0 1; 0 0]) (rect \"0 0 5 5\")\n"
                                "        (color \"rgb(1, 0, 0)\")))))");
    // move_contents passes ownership to the caller, who has to release the recording once done
    // with it.
    contents->release();
}

TEST(DisplayListBuilder, LayersAndCrop) {
    Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    builder.set_crop(Rect(0, 0, 100, 100));
    State& state = builder.state();
    // The call to crop_bounds comes first because it brings the state up to date with the
    // builder's crop; the generation is read after that. Setting an equal crop again must not
    // advance it, or states would work out their cached bounds anew for nothing.
    const uint32_t generation = builder.crop_bounds(state) ? state.crop_generation : 0;
    builder.set_crop(Rect(0, 0, 100, 100));
    builder.crop_bounds(state);
    EXPECT_EQ(state.crop_generation, generation);
    // Culling drops what lies outside the crop before anything is made.
    state.scale(2, 2);
    EXPECT_EQ(*builder.culling_bounds(state), Rect(0, 0, 50, 50));
    // Under the scale of 2 this rectangle covers 120 to 140 in the crop's space, outside 0 to 100.
    // In the state's own space the same test is 60 against a limit of 50.
    fill_rect(builder, Rect(60, 60, 10, 10));
    EXPECT_TRUE(builder.contents()->root.empty());

    // The order matters: the layer is begun, its state is pushed with save, the content is drawn,
    // the layer is ended with that inner state and the state is popped, and then the finished
    // layer is drawn with the outer one. Passing true to restore is what goes with a pop that
    // leaves a layer.
    Builder::LayerState* layer = builder.begin_layer(state, 0);
    builder.save(*layer);
    fill_rect(builder, Rect(0, 0, 10, 10));
    QX::DisplayList::Layer* ended = builder.end_layer(builder.state());
    builder.restore(true);
    builder.draw_layer(ended, state, 0.5f, BlendMode::source_over);
    // A group of one shape is merged into the shape.
    ASSERT_EQ(item_count(builder.contents()->root), 1u);
    EXPECT_EQ(builder.contents()->root.items->item_class(), Item::generic_class);
    EXPECT_EQ(float(builder.contents()->root.items->alpha), 0.5f);
    // The 10 by 10 shape was drawn under the scale of 2 inherited from the outer state, so it
    // covers 20 by 20 in the root.
    EXPECT_EQ(builder.contents()->root.bounds(), Rect(0, 0, 20, 20));
    builder.move_contents()->release();
}

TEST(DisplayListBuilder, ClipLayers) {
    for (ClipMode mode : {ClipMode::normal, ClipMode::inverse}) {
        Builder builder;
        builder.set_optimized(true);
        builder.reset_contents();
        State& state = builder.state();
        // This goes without the save stack: the layer gets a copy of the outer state that the test
        // owns. It must be given back with delete_state, and only after end_layer has used it.
        State* inside = builder.copy_state(*builder.begin_layer(state, 0), state);
        QX::DisplayList::Layer* ended = builder.end_layer(*inside);
        builder.delete_state(inside);
        builder.clip_layer(ended, state, 1, mode);
        // An empty clip layer clips everything away, or nothing when inverted.
        EXPECT_EQ(state.clip_list != nullptr, mode == ClipMode::normal);
        if (state.clip_list) {
            EXPECT_EQ(state.clip_list->bounds, Rect());
        }
        builder.move_contents()->release();
    }

    // A clip layer holding one shape becomes the shape's own clip, its alpha folded in.
    Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    State& state = builder.state();
    Builder::LayerState* layer = builder.begin_layer(state, 0);
    builder.save(*layer);
    fill_rect(builder, Rect(0, 0, 10, 10), BlendMode::source_over, 1, qxtest::fill_rgba(0, 0, 0, 0.5f));
    QX::DisplayList::Layer* ended = builder.end_layer(builder.state());
    builder.restore(true);
    builder.clip_layer(ended, state, 0.5f, ClipMode::normal);
    ASSERT_NE(state.clip_list, nullptr);
    // The cast tells a shape clip from a LayerClip: it fails unless the layer was replaced by its
    // one rectangle. The fill's alpha of 0.5 times the clip's 0.5 gives the 0.25 checked below.
    auto* clip = dynamic_cast<const GenericClip<Primitive>*>(state.clip_list->clip());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->alpha, 0.25f);
    builder.move_contents()->release();
}

// Each statement runs in a child process that has to die with the given message, so each builds
// its own builder and nothing of it reaches the next check.
TEST(DisplayListBuilderDeathTest, CallerErrors) {
    EXPECT_DEATH(
        {
            Builder builder;
            builder.restore();
        },
        "too many gstate restores");
    // The state on top of the stack belongs to a layer that is still open. A plain restore would
    // leave that layer without its state, so it stops the program.
    EXPECT_DEATH(
        {
            Builder builder;
            builder.reset_contents();
            Builder::LayerState* layer = builder.begin_layer(builder.state(), 0);
            builder.save(*layer);
            builder.restore();
        },
        "restoring out of layer");
    EXPECT_DEATH(
        {
            Builder builder;
            builder.reset_contents();
            builder.save();
            builder.move_contents();
        },
        "moving contents with an active layer or saved state");
    // The state carries a layer id of 999, which is not the id of the current layer. The null item
    // plays no part, as the message expected is that of the state check.
    EXPECT_DEATH(
        {
            Builder builder;
            builder.reset_contents();
            State stray(999);
            builder.draw(nullptr, stray);
        },
        "current layer doesn't match drawing state");
}

TEST(DisplayListContents, PrintAndSharedEmptyContents) {
    EXPECT_EQ(print(Contents::empty_contents()), "(display-list optimized\n  (layer))");
    // The shared empty recording is one object, so its address is the same on each call. Its print
    // shows that it counts as optimized, unlike a Contents made directly with an id.
    EXPECT_EQ(&Contents::empty_contents(), &Contents::empty_contents());
    Contents plain(3);
    EXPECT_EQ(print(plain), "(display-list\n  (layer))");
    EXPECT_EQ(plain.root.id, 3u);
    // The constructor's number becomes the id of the root layer. The root flag is set as well,
    // though the print above shows a bare layer, so that flag does not appear in the text.
    EXPECT_EQ(plain.root.flags, uint32_t(QX::DisplayList::Layer::root));
}

namespace {

// Records a group through a layer state: the inner drawing runs in the group's own state.
template <typename Draw>
void group(Builder& builder, uint32_t flags, float alpha, BlendMode mode, Draw&& draw) {
    // Kept for begin_layer; after the save below, builder.state() is the group's state and not
    // this one. Once restore has popped it, the final draw_layer sees the outer state again and
    // applies alpha and mode to the group as a whole.
    State& outer = builder.state();
    Builder::LayerState* layer = builder.begin_layer(outer, flags);
    builder.save(*layer);
    draw();
    QX::DisplayList::Layer* ended = builder.end_layer(builder.state());
    builder.restore(true);
    builder.draw_layer(ended, builder.state(), alpha, mode);
}

// Takes a plain function pointer, so a scenario must be a lambda without captures. The text is
// taken before release, since the items it describes go with the recording.
std::string record(bool optimized, void (*scenario)(Builder&)) {
    Builder builder;
    builder.set_optimized(optimized);
    builder.reset_contents();
    scenario(builder);
    Contents* contents = builder.move_contents();
    std::string text = print(*contents);
    contents->release();
    return text;
}

} // namespace

TEST(DisplayListBuilder, OptimisationsBesideThePlainRecording) {
    // Each scenario is recorded twice, and the two texts side by side show what the optimising
    // builder changed. The raw strings need the sx delimiter because the printed colours contain a
    // closing parenthesis followed by a quote, which would end an ordinary raw string early.
    struct Case {
        const char* name;
        void (*scenario)(Builder&);
        const char* plain;
        const char* optimized;
    } cases[] = {
        {"flatten",
         [](Builder& b) {
             // At alpha 1 and source_over the group adds nothing of its own, so its two shapes
             // move into the root unchanged and the layer disappears.
             group(b, 0, 1, BlendMode::source_over, [&] {
                 fill_rect(b, Rect(0, 0, 1, 1));
                 fill_rect(b, Rect(2, 0, 1, 1));
             });
         },

         R"sx((display-list
  (layer
    (contents
      (draw-layer
        (layer
          (contents
            (draw (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1") (color "rgb(1, 0, 0)"))
            (draw (CTM [1 0; 0 1; 0 0]) (rect "2 0 1 1") (color "rgb(1, 0, 0)")))))))))sx",
         R"sx((display-list optimized
  (layer
    (contents
      (draw (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1") (color "rgb(1, 0, 0)"))
      (draw (CTM [1 0; 0 1; 0 0]) (rect "2 0 1 1") (color "rgb(1, 0, 0)"))))))sx"},
        {"merge",
         [](Builder& b) { group(b, 0, 0.5f, BlendMode::source_over, [&] { fill_rect(b, Rect(0, 0, 1, 1)); }); },
         R"sx((display-list
  (layer
    (contents
      (draw-layer (alpha 0.5)
        (layer
          (contents
            (draw (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1") (color "rgb(1, 0, 0)")))))))))sx",
         R"sx((display-list optimized
  (layer
    (contents
      (draw (alpha 0.5) (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1")
        (color "rgb(1, 0, 0)"))))))sx"},
        {"dissolve",
         [](Builder& b) {
             // The only_metadata flag makes the group pass-through although source_over is asked
             // for, as the plain text shows. Optimised, the group goes and its alpha is applied to
             // each shape: both print 0.5, and the second keeps multiply. The non-normal-blend
             // flag follows that shape from the inner layer to the root.
             group(b, QX::DisplayList::Layer::only_metadata, 0.5f, BlendMode::source_over, [&] {
                 fill_rect(b, Rect(0, 0, 1, 1));
                 fill_rect(b, Rect(2, 0, 1, 1), BlendMode::multiply);
             });
         },

         R"sx((display-list
  (layer
    (contents
      (draw-layer (alpha 0.5) (blend pass_through)
        (layer non-normal-blend
          (contents
            (draw (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1") (color "rgb(1, 0, 0)"))
            (draw (blend multiply) (CTM [1 0; 0 1; 0 0]) (rect "2 0 1 1")
              (color "rgb(1, 0, 0)")))))))))sx",
         R"sx((display-list optimized
  (layer non-normal-blend
    (contents
      (draw (alpha 0.5) (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1")
        (color "rgb(1, 0, 0)"))
      (draw (alpha 0.5) (blend multiply) (CTM [1 0; 0 1; 0 0]) (rect "2 0 1 1")
        (color "rgb(1, 0, 0)"))))))sx"},
        {"isolate",
         [](Builder& b) {
             // Here the two texts differ only in the optimized mark. The custom drawing is put
             // into a layer that carries the alpha of 0.5, and the optimising builder leaves that
             // layer in place instead of folding the alpha into the item.
             b.draw_custom([](const void*) {}, 2 | 4, Rect(0, 0, 4, 4), b.state(), 0.5f, BlendMode::source_over);
         },

         R"sx((display-list
  (layer
    (contents
      (draw-layer (alpha 0.5)
        (layer ignored-by-needs-bg
          (contents
            (draw-custom (rect 0 0 4 4) (CTM [1 0; 0 1; 0 0])))))))))sx",
         R"sx((display-list optimized
  (layer
    (contents
      (draw-layer (alpha 0.5)
        (layer ignored-by-needs-bg
          (contents
            (draw-custom (rect 0 0 4 4) (CTM [1 0; 0 1; 0 0])))))))))sx"},
        {"drop",
         [](Builder& b) {
             // Neither the empty group nor the shape of alpha 0 can leave a mark, so optimising
             // removes both. The plain recording keeps them as they were drawn.
             group(b, 0, 1, BlendMode::source_over, [] {});
             fill_rect(b, Rect(0, 0, 1, 1), BlendMode::source_over, 0);
         },

         R"sx((display-list
  (layer
    (contents
      (draw-layer
        (layer))
      (draw (alpha 0) (CTM [1 0; 0 1; 0 0]) (rect "0 0 1 1")
        (color "rgb(1, 0, 0)"))))))sx",
         R"sx((display-list optimized
  (layer)))sx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(record(false, c.scenario), c.plain) << c.name;
        EXPECT_EQ(record(true, c.scenario), c.optimized) << c.name;
    }
}

TEST(DisplayListItems, CustomAndBackdropItems) {
    ListRecording r(false);
    const AffineTransform doubled{2, 0, 0, 2, 0, 0};
    CustomItem custom([](const void*) {}, 0x20, &doubled, Rect(0, 0, 10, 20), 1, BlendMode::source_over);
    // Bounds are the rectangle taken through the matrix, 10 by 20 doubled to 20 by 40. The print
    // below gives the untransformed rectangle and the matrix separately.
    EXPECT_EQ(custom.bounds(0), Rect(0, 0, 20, 40));
    EXPECT_EQ(custom.min_scale(), 1);
    EXPECT_EQ(custom.item_class(), Item::custom_class);
    EXPECT_EQ(custom.color_info().depth, 2);
    QX::SexpString text;
    custom.print(text, 0);
    EXPECT_EQ(text.text(), "(draw-custom (rect 0 0 10 20) (CTM [2 0; 0 2; 0 0]))");

    BackdropColorMatrixItem backdrop(nullptr, 1, BlendMode::source_over);
    EXPECT_TRUE(backdrop.bounds(0).is_infinite());
    QX::SexpString backdrop_text;
    backdrop.print(backdrop_text, 0);
    EXPECT_EQ(backdrop_text.text(), "(backdrop-color-matrix reads-bg)");
    // Appended directly to the root, an item that reads the backdrop marks the layer with
    // read_as_bg, just as a group that needs a backdrop does.
    r.root().append_item(r.heap().emplace<BackdropColorMatrixItem>(nullptr, 1.0f, BlendMode::source_over));
    EXPECT_TRUE(r.root().flags & QX::DisplayList::Layer::read_as_bg);
    EXPECT_EQ(r.root().items->type_id(), 2u);
}

TEST(DisplayListItems, CopiesIntoAnotherRecording) {
    ListRecording source(false);
    QX::DisplayList::Layer* inner = source.builder.make_layer(QX::DisplayList::Layer::linear);
    inner->append_item(
        source.heap().emplace<PrimitiveColorItem>(source.heap(), list_rect(0, 0, 4, 4), qxtest::fill_rgba(0, 0, 1, 1),
                                                  &AffineTransform::identity(), 0.5f, BlendMode::multiply));
    inner->scale = 2;
    auto* group = source.heap().emplace<LayerItem>(1.0f, BlendMode::source_over, inner);
    group->identifier = 9;

    ListRecording target(false);
    // The flag 0 asks for a copy with its items. The group, its layer and the items must be new
    // objects on the target's heap, for the two recordings are released independently; the
    // identifier and scale are carried over by value.
    auto* copy = static_cast<LayerItem*>(group->copy(target.builder, 0));
    EXPECT_EQ(copy->identifier, 9u);
    ASSERT_NE(copy->layer, inner);
    // The derived flags come back from the copied items themselves.
    EXPECT_EQ(copy->layer->flags, inner->flags);
    EXPECT_EQ(copy->layer->scale, 2);
    ASSERT_NE(copy->layer->items, nullptr);
    EXPECT_NE(copy->layer->items, inner->items);
    EXPECT_EQ(float(copy->layer->items->alpha), 0.5f);
    EXPECT_EQ(copy->layer->items->blend_mode(), BlendMode::multiply);
    // A group copy without its items keeps the layer's own flags only.
    QX::DisplayList::Layer* bare = inner->copy(target.builder, 1);
    EXPECT_TRUE(bare->empty());
    EXPECT_EQ(bare->flags, uint32_t(QX::DisplayList::Layer::linear));
}

namespace {

// A style for the recording road: it fades what it draws and moves its bounds.
class FadeStyle final : public Style {
public:
    explicit FadeStyle(float dx) : dx_(dx) {}
    uint32_t type_id() const override { return 99; }
    // Allocates from the heap of the builder it is given and carries over the offset alone. The
    // clip and the link to the previous style are not set here.
    Style* copy(Builder& builder) const override { return builder.contents()->heap.emplace<FadeStyle>(dx_); }
    // The item is changed in place before it is passed on, so with several styles the fades
    // multiply. Leaving out pass_on would stop the item here, before the remaining styles and the
    // layer.
    void draw(Builder& builder, QX::DisplayList::Layer& layer, Item* item, uint32_t flags) override {
        item->apply_alpha(0.5f);
        pass_on(builder, layer, item, flags);
    }
    // Asks for the bounds of what it encloses first and shifts the result, so the offsets of
    // several styles add up.
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const override {
        Rect r = enclosed_bounds(enclosed, item, flags);
        r.translate(dx_, 0);
        return r;
    }
    void print(QX::SexpString& sexp, uint32_t) const override { sexp.printf(false, "(fade %g)", double(dx_)); }

private:
    float dx_;
};

} // namespace

TEST(DisplayListState, StylesTakeTheClipsBeforeThem) {
    for (bool optimized : {false, true}) {
        ListRecording r(optimized);
        State& state = r.builder.state();
        state.clip(r.builder, list_rect(0, 0, 100, 100), 1, ClipMode::normal);
        state.clip(r.builder, list_rect(0, 0, 50, 50), 1, ClipMode::normal);
        const ClipNode* before = state.clip_list;
        auto* first = r.heap().emplace<FadeStyle>(10.0f);
        // The style takes over the clip chain built so far, and the state starts again with none.
        // Clips pushed later apply inside the style and must not alter the chain it holds, as the
        // repeated check after the next push shows.
        state.add_style(r.builder, first);
        EXPECT_EQ(first->clip, before);
        EXPECT_EQ(state.clip_list, nullptr);
        state.clip(r.builder, list_rect(0, 0, 20, 20), 1, ClipMode::normal);
        EXPECT_NE(state.clip_list, nullptr);
        EXPECT_EQ(first->clip, before);
        state.add_style(r.builder, r.heap().emplace<FadeStyle>(1.0f));
        // The chain runs from the newest style back to the oldest, which is also the order in
        // which the styles are printed.
        EXPECT_EQ(state.style_chain->previous, first);

        fill_rect(r.builder, Rect(0, 0, 4, 4));
        const Item* item = r.root().items;
        ASSERT_NE(item, nullptr);
        if (optimized) {
            // Expanded while recording: each style faded the item once.
            EXPECT_EQ(item->styles, nullptr);
            // Two styles at 0.5 each turn the alpha of 1 into 0.25. In the plain recording the
            // item instead keeps alpha 1 and points to the state's style chain.
            EXPECT_EQ(float(item->alpha), 0.25f);
        } else {
            EXPECT_EQ(item->styles, state.style_chain);
            EXPECT_EQ(float(item->alpha), 1);
            // The shifts of both styles add up: 0 plus 1 plus 10 gives 11, and the size is
            // unchanged.
            EXPECT_EQ(item->styled_bounds(0), Rect(11, 0, 4, 4));
            QX::SexpString text;
            item->print(text, 0);
            EXPECT_NE(text.text().find("(styles (fade 1) (fade 10))"), std::string::npos) << text.text();
        }
    }
}

TEST(DisplayListBuilder, ReRecordedStylesBelongToTheNewRecording) {
    ListRecording source(false);
    State& state = source.builder.state();
    state.add_style(source.builder, source.heap().emplace<FadeStyle>(3.0f));
    fill_rect(source.builder, Rect(0, 0, 4, 4));
    fill_rect(source.builder, Rect(10, 0, 4, 4));
    // Taken out of the builder so that the recording can be released on its own further down,
    // while the target is still in use.
    Contents* recorded = source.builder.move_contents();

    ListRecording target(false);
    State& into = target.builder.state();
    into.clip(target.builder, list_rect(0, 0, 100, 100), 1, ClipMode::normal);
    target.builder.draw(*recorded, into, 1);
    const Item* first = target.root().items;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    // One copy of the chain for both items; the target's clip goes to the outermost style.
    EXPECT_NE(first->styles, recorded->root.items->styles);
    EXPECT_EQ(first->styles, first->next->styles);
    EXPECT_EQ(first->styles->clip, into.clip_list);
    // The target's clip moved onto the style chain, so it must not be on the item too, where it
    // would be applied a second time.
    EXPECT_EQ(first->clip, nullptr);
    recorded->release();
    // Checked after the source recording is released, so the copied style and item have to stand
    // without its heap. The offset of 3 shows that the style's own data came along.
    EXPECT_EQ(first->styled_bounds(0), Rect(3, 0, 4, 4));
}
