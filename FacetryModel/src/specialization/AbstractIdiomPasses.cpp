// The passes that restate values for concrete idioms and appearances: entries on
// the abstract square idiom become entries per square platform, and layer fills
// that are none somewhere get explicit values per appearance.

#include <algorithm>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {

namespace {

// Every property is written back, changed or not, through its member's setter.
struct AbstractIdiomConcretizer : GenericIconCompositionPropertyVisitor<AbstractIdiomConcretizer> {
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType) {
        SpecializableProperty<T> concrete = value;
        concrete.makeAbstractIdiomsConcrete();
        accessor.write(*member, std::move(concrete));
    }
};

} // namespace

SpecializableProperty<IconComposition::Fill> IconComposition::templateFill() {
    SpecializableProperty<Fill> fill = initialFill();
    fill.setExplicitValue(Fill(Fill::Kind::automaticGradient, Color::systemBlue(), Fill::defaultSecondaryColor(),
                               Fill::Orientation::defaultOrientation()),
                          SpecializationSlot::base());
    return fill;
}

void IconComposition::makeAbstractIdiomsConcrete(bool includingChildren) {
    AbstractIdiomConcretizer concretizer;
    enumerateProperties(concretizer, includingChildren);
}

void IconComposition::promoteNoneFillsToEachAppearance() {
    for (const auto& group : groups()) {
        for (const auto& layer : group->layers()) {
            std::vector<SpecializationSlot> noneSlots;
            const auto fill = layer->fill();
            for (const auto& entry : fill.specializations()) {
                if (entry.value.kind == Fill::Kind::none) noneSlots.push_back(entry.slot);
            }
            std::sort(noneSlots.begin(), noneSlots.end(),
                      [](const auto& a, const auto& b) { return a.precedent() < b.precedent(); });
            for (auto noneSlot = noneSlots.rbegin(); noneSlot != noneSlots.rend(); ++noneSlot) {
                for (const Appearance appearance : Appearance::concreteCases()) {
                    const SpecializationSlot slot(noneSlot->idiom, appearance);
                    layer->modifyFill([&](SpecializableProperty<Fill>& fill) { fill.makeValueExplicit(slot); });
                }
            }
        }
    }
}

} // namespace facetry
