/*
 * Checks which properties an icon document hands to a visitor, in what order, and that visitors
 * can read, write, copy and encode them. Enumeration calls visitProperty for each property with
 * its member, value, accessor and type, and the visitors below pick what they need by template
 * type at compile time and by property type at run time. Boxes narrow the walk to what groups and
 * layers share, and an adapter feeds several members to a visitor written for one. The closing
 * tests cover property names, property sets and box identity.
 */
#include "CompositionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {
namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

// Records "member:property" for every visit.
struct Lister : GenericIconCompositionPropertyVisitor<Lister> {
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>&, const PropertyAccessor<M, T>&,
                       CopyablePropertyType type) {
        std::string owner;
        // The branch is chosen at compile time for each member type, so inspectedName() is
        // required only of members that are neither the icon nor a box.
        if constexpr (std::is_same_v<M, IconComposition>) owner = "icon";
        else if constexpr (std::is_same_v<M, AnyLayerOrGroupBox>) owner = "box";
        else owner = member->inspectedName();
        visits.push_back(owner + ":" + std::string(type.rawValue()));
    }
    std::vector<std::string> visits;
};

// Visits a whole list of members at once, so there is no single value to pass. Recording the list
// size shows that a visit happens even for zero members.
struct MultiCounter : GenericIconCompositionMultiMemberPropertyVisitor<MultiCounter> {
    template <typename M, typename T>
    void visitProperty(const std::vector<std::shared_ptr<M>>& members, const PropertyAccessor<M, T>&,
                       CopyablePropertyType) {
        memberCounts.push_back(members.size());
    }
    std::vector<size_t> memberCounts;
};

struct OpacityReader : GenericIconCompositionPropertyVisitor<OpacityReader> {
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>&, CopyablePropertyType type) {
        // The compile-time test is needed because the pair stores a double, and values of other
        // types would not compile here. The run-time test then picks opacity by its property type
        // rather than by its value type.
        if constexpr (std::is_same_v<T, double> && std::is_same_v<M, Layer>) {
            if (type == CopyablePropertyType::opacity) seen.push_back({member->inspectedName(), value.defaultValue()});
        }
    }
    std::vector<std::pair<std::string, double>> seen;
};

struct GlassOff : GenericIconCompositionPropertyVisitor<GlassOff> {
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>&,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType type) {
        if constexpr (std::is_same_v<T, bool> && std::is_same_v<M, Layer>) {
            // Being hidden is a bool on a layer too, so the value type alone would not single out
            // glass.
            if (type == CopyablePropertyType::isGlass)
                accessor.lense(member).setValue(SpecializableProperty<bool>(false));
        }
    }
};

// Copies every shared property onto the target box.
struct Copier : GenericIconCompositionPropertyVisitor<Copier> {
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType) {
        // The accessor belongs to the member type being visited, so it can write to the target
        // only when that type is the box as well. The target must be set before enumeration
        // starts, since it is dereferenced without a check.
        if constexpr (std::is_same_v<M, AnyLayerOrGroupBox>) accessor.write(*target, value);
    }
    std::shared_ptr<AnyLayerOrGroupBox> target;
};

TEST(PropertyEnumerationTest, WholeDocumentInItsDefinedOrder) {
    auto composition = testing::makeComposition({1});
    Lister lister;
    composition->enumerateProperties(lister, true);
    // The icon comes first, then the group and after it the group's layer. Groups and layers list
    // their shared properties in different places, so neither order can be derived from the other.
    const std::vector<std::string> expected = {
        "icon:fill",        "g0:is-hidden",     "g0:lighting",           "g0:asset-mirroring", "g0:blend-mode",
        "g0:blur-material", "g0:shadow",        "g0:translucency",       "g0:specular",        "g0:opacity",
        "g0:position",      "g0.l0:image-name", "g0.l0:position",        "g0.l0:fill",         "g0.l0:opacity",
        "g0.l0:blend-mode", "g0.l0:is-glass",   "g0.l0:asset-mirroring", "g0.l0:is-hidden",
    };
    EXPECT_EQ(lister.visits, expected);
}

TEST(PropertyEnumerationTest, VisitCounts) {
    struct Case {
        const char* what;
        std::function<void(Lister&)> enumerate;
        size_t visits;
    };
    auto group = Group::make("g", {Layer::make(), Layer::make()});
    // The flag decides whether children are visited: a group alone gives 10, and with two layers
    // 10 + 2 * 8 = 26. A composition gives just its fill when the flag is off or there are no
    // groups. Boxes give the same four shared properties for either kind.
    const Case cases[] = {
        {"empty composition", [](Lister& v) { IconComposition::make()->enumerateProperties(v, true); }, 1},
        {"composition alone", [](Lister& v) { testing::makeComposition({3})->enumerateProperties(v, false); }, 1},
        {"group alone", [&](Lister& v) { group->enumerateProperties(v, false); }, 10},
        {"group with layers", [&](Lister& v) { group->enumerateProperties(v, true); }, 26},
        {"layer", [&](Lister& v) { group->layers()[0]->enumerateProperties(v, true); }, 8},
        {"box of a layer",
         [&](Lister& v) { std::make_shared<AnyLayerOrGroupBox>(group->layers()[0])->enumerateProperties(v, true); }, 4},
        {"box of a group",
         [&](Lister& v) { std::make_shared<AnyLayerOrGroupBox>(group)->enumerateProperties(v, true); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lister lister;
        c.enumerate(lister);
        EXPECT_EQ(lister.visits.size(), c.visits);
    }
}

TEST(PropertyEnumerationTest, MultiMemberFormVisitsEachPropertyOnceAndTheAdapterTakesTheFirstMember) {
    MultiCounter counter;
    Group::enumeratePropertiesOf({}, counter);
    // An empty list of members still leads to one visit for each of the ten group properties.
    EXPECT_EQ(counter.memberCounts, std::vector<size_t>(10, 0));

    Lister lister;
    MultiMemberToSingleMemberVisitor adapter(lister);
    Group::enumeratePropertiesOf({}, adapter);
    // With no first member there is nothing to hand on, so the adapter skips the visits that the
    // counter above did receive.
    EXPECT_TRUE(lister.visits.empty());

    auto first = Layer::make("first");
    auto second = Layer::make("second");
    first->setOpacity(SpecializableProperty<double>(0.3));
    OpacityReader reader;
    MultiMemberToSingleMemberVisitor readerAdapter(reader);
    Layer::enumeratePropertiesOf({first, second}, readerAdapter);
    // The second layer leaves no trace: the adapter reports the value of the first member and does
    // not merge the two.
    EXPECT_EQ(reader.seen, (std::vector<std::pair<std::string, double>>{{"first", 0.3}}));
}

TEST(PropertyEnumerationTest, AccessorsWriteThroughTheSetters) {
    auto document = std::make_shared<testing::TestDocument>();
    auto layer = Layer::make();
    auto composition = IconComposition::make({Group::make("g", {layer})});
    // The document has to be attached before the write, or there would be nowhere to register the
    // undo. One notification and one registration below show that the accessor goes through the
    // setter instead of changing the stored value directly.
    composition->associateWithDocument(document);
    testing::ChangeCounter changes(layer, Layer::isGlassKey);

    GlassOff visitor;
    layer->enumerateProperties(visitor, false);
    EXPECT_FALSE(layer->isGlass().defaultValue());
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(document->registrations(), 1u);
}

// Writes each visited property's default value in its JSON form.
struct DefaultEncoder : GenericIconCompositionPropertyVisitor<DefaultEncoder> {
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>& value, const PropertyAccessor<M, T>&,
                       CopyablePropertyType type) {
        // Instantiated for the value type of each visited property, so a type without an encoding
        // would already fail to compile.
        encoded.push_back(std::string(type.rawValue()) + "=" + testing::encodedText(value.defaultValue()));
    }
    std::vector<std::string> encoded;
};

TEST(PropertyEnumerationTest, VisitorsCanEncodeEveryValueType) {
    auto layer = Layer::make();
    DefaultEncoder encoder;
    layer->enumerateProperties(encoder, false);
    // The indices follow the visiting order of a layer. An image name that is not set is encoded
    // as null.
    EXPECT_EQ(encoder.encoded[0], "image-name=null");
    EXPECT_EQ(encoder.encoded[3], "opacity=1");
    EXPECT_EQ(encoder.encoded[5], "is-glass=true");
    auto group = Group::make();
    group->enumerateProperties(encoder, false);
    // The group is added to the same list, after the layer's eight: 8 + 10 = 18, and index 9 is
    // the group's second property, lighting.
    EXPECT_EQ(encoder.encoded.size(), 18u);
    EXPECT_EQ(encoder.encoded[9], "lighting=\"individual\"");
}

TEST(CopyablePropertyTypeTest, NamesTitlesAndLists) {
    struct Case {
        CopyablePropertyType type;
        const char* rawValue;
        const char* title;
    };
    using P = CopyablePropertyType;
    // Raw values and titles are independent: is-hidden is shown as Visible and position as Layout.
    // The raw value is what gets encoded, so changing a title leaves stored data readable.
    const Case cases[] = {
        {P::opacity, "opacity", "Opacity"},
        {P::blendMode, "blend-mode", "Blend Mode"},
        {P::fill, "fill", "Fill"},
        {P::isHidden, "is-hidden", "Visible"},
        {P::position, "position", "Layout"},
        {P::assetMirroring, "asset-mirroring", "Mirror Assets"},
        {P::lighting, "lighting", "Mode"},
        {P::blurMaterial, "blur-material", "Blur"},
        {P::shadow, "shadow", "Shadow"},
        {P::translucency, "translucency", "Translucency"},
        {P::specular, "specular", "Specular"},
        {P::isGlass, "is-glass", "Effects"},
        {P::imageName, "image-name", "Image"},
    };
    // A new property type fails here until it has a row in the table.
    ASSERT_EQ(std::size(cases), P::allCases().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rawValue);
        EXPECT_EQ(c.type.rawValue(), c.rawValue);
        EXPECT_EQ(c.type.displayTitle(), c.title);
        EXPECT_EQ(P::fromRawValue(c.rawValue), c.type);
        EXPECT_EQ(testing::encodedText(c.type), "\"" + std::string(c.rawValue) + "\"");
        EXPECT_EQ(testing::decodedFrom<P>("\"" + std::string(c.rawValue) + "\""), c.type);
    }
    // The hyphenated form is the only accepted spelling. The lookup answers with no value, while
    // decoding reports corrupted data.
    EXPECT_EQ(P::fromRawValue("isHidden"), std::nullopt);
    EXPECT_EQ(testing::codingErrorOf([] { testing::decodedFrom<P>("\"isHidden\""); }), DKCodingDataCorruptedError);

    using Kind = SelectableIconMember::Kind;
    EXPECT_EQ(P::allCopyablePropertiesForKind(Kind::icon), std::set<P>{P::fill});
    EXPECT_EQ(P::allPropertiesForKind(Kind::icon), std::set<P>{P::fill});
    // Two of a layer's eight properties are not copyable: its position and its image name.
    EXPECT_EQ(P::allCopyablePropertiesForKind(Kind::layer),
              (std::set<P>{P::opacity, P::blendMode, P::fill, P::isHidden, P::assetMirroring, P::isGlass}));
    EXPECT_EQ(P::allPropertiesForKind(Kind::layer).size(), 8u);
    EXPECT_TRUE(P::allCopyablePropertiesForKind(Kind::group).contains(P::fill));
    EXPECT_FALSE(P::allCopyablePropertiesForKind(Kind::group).contains(P::position));
    // One more than the ten properties a group visits. Fill, which the copyable set contains, is
    // not among those visits.
    EXPECT_EQ(P::allPropertiesForKind(Kind::group).size(), 11u);
    EXPECT_EQ(P::allCopyablePropertiesForLayersAndGroups(), (std::set<P>{P::opacity, P::isHidden, P::assetMirroring}));
    EXPECT_EQ(P::allPropertiesForLayersAndGroups(),
              (std::set<P>{P::opacity, P::isHidden, P::position, P::assetMirroring}));
}

TEST(AnyLayerOrGroupBoxTest, BoxesCompareAndHashByTheirMember) {
    auto layer = Layer::make();
    auto group = Group::make();
    AnyLayerOrGroupBox a(layer), b(layer), c(group);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_FALSE(a == c);
    // A second layer with the same default contents is still a different member, so equality rests
    // on identity and not on values.
    EXPECT_FALSE(a == AnyLayerOrGroupBox(Layer::make()));

    EXPECT_EQ(AnyLayerOrGroupBox::setFrom({layer, Layer::make()}, {group}).size(), 3u);
    EXPECT_TRUE(AnyLayerOrGroupBox::setFrom({}, {}).empty());
}

TEST(AnyLayerOrGroupBoxTest, CopyingSharedPropertiesBetweenAGroupAndALayer) {
    auto group = Group::make();
    auto layer = Layer::make();
    // Both a default and a dark entry are set, so copying only one of them would fail the
    // comparison below.
    group->setOpacity(SpecializableProperty<double>({{SpecializationSlot::dark(), 0.4}}, 0.8));
    group->setIsHidden(SpecializableProperty<bool>(true));
    group->setPosition(SpecializableProperty<IconPosition>(IconPosition({3, 4}, 1.5)));
    group->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{true}));

    Copier copier;
    // The source is a group and the target a layer. Boxing both gives them one member type, which
    // lets the group's accessors write to the layer.
    copier.target = std::make_shared<AnyLayerOrGroupBox>(layer);
    std::make_shared<AnyLayerOrGroupBox>(group)->enumerateProperties(copier, false);

    EXPECT_EQ(layer->opacity(), group->opacity());
    EXPECT_EQ(layer->isHidden(), group->isHidden());
    EXPECT_EQ(layer->position(), group->position());
    EXPECT_EQ(layer->assetMirroring(), group->assetMirroring());
    EXPECT_EQ(layer->opacity().effectiveValue(SpecializationSlot::dark()), 0.4);
}

} // namespace
} // namespace facetry
