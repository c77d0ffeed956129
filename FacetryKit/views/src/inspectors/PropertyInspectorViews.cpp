/*
 * Builds the inspector widget for one kind of property over the selected layers and groups.
 * makePropertyInspectorView picks the bindings and the function that lays out the controls;
 * inspectorView joins them in a shared model, from which the controls of a row are made. Values
 * come from a member through an accessor and the row's slice, often also a projection such as
 * opacity to percent, and edits go back the same way. Bindings find members by position in a
 * shared InspectedMembers, so a rebind has to keep the counts that canRebind checks.
 */
#include <FacetryKitViews/PropertyInspectorViews.h>

#include <FacetryKitViews/FillInspectorView.h>
#include <FacetryKitViews/ImageAssetInspectorView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/MixedValueViews.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryKit/CompositionInspector.h>

#include <DKInterface/DKSymbolImages.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace facetry {

namespace {

using namespace inspectorControls;
using Kind = PropertyInspectorKind;
using Numbers = std::vector<dk::Binding<double>>;

// Expects values already in the unit shown, so callers project them first. The reset is a closure
// of its own and can therefore work on the unprojected property. The field has no parent yet; the
// caller has to give it one.
QWidget* numberField(const char* name, QString inlineLabel, QString unit, Numbers values, MungeScale scale,
                     std::function<void()> reset) {
    auto* field = new InspectorNumberField(std::move(inlineLabel), std::move(unit),
                                           MultiNumericTextField(std::move(values),
                                                                 NumberTextFormatter::expressionEvaluatingOneDecimal()),
                                           scale, std::move(reset));
    field->setObjectName(QString::fromUtf8(name));
    return field;
}

QWidget* toggle(const char* name, std::vector<dk::Binding<bool>> values, QString label = {}) {
    auto* view = new MultiToggleView(std::move(label), MultiToggle(std::move(values)));
    view->setObjectName(QString::fromUtf8(name));
    return view;
}

// A picker over case numbers whose menu groups are parted by dividers (after
// the last group too, when asked).
QWidget* picker(const char* name, std::vector<dk::Binding<int>> values, const PickerMenu& menu,
                std::function<std::string(const int&)> title, bool trailingDivider = false) {
    std::vector<std::pair<int, std::string>> options;
    for (const auto& group : menu) {
        for (const auto& entry : group) options.emplace_back(entry.value, entry.title);
    }
    auto* view = new MultiPickerView(MultiPicker<int>(std::move(values), std::move(title)), options);
    view->setObjectName(QString::fromUtf8(name));
    QComboBox* box = view->picker();
    // Counts combo box items, dividers included, so it runs ahead of the position in options. With
    // groups of 2 and 3 entries the items are 0 and 1, a divider at 2, then 3 to 5; a trailing
    // divider would land at 6. This relies on the view having filled the box in the order of
    // options, from item 0.
    int index = 0;
    for (std::size_t group = 0; group < menu.size(); ++group) {
        for (const auto& entry : menu[group]) {
            if (!entry.image.empty()) box->setItemIcon(index, QIcon(inspectorImage(entry.image, *view, true)));
            ++index;
        }
        if (group + 1 < menu.size() || trailingDivider) box->insertSeparator(index++);
    }
    // Comes last, when the box has its final items, since each divider moves the entries below it
    // down by one.
    view->refresh();
    return view;
}

// Two controls side by side.
QWidget* pair(QWidget* first, QWidget* second) {
    // The box becomes the parent of both controls and deletes them with it.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    first->setParent(box);
    second->setParent(box);
    row->addWidget(first);
    row->addWidget(second);
    return box;
}

// Makes the widget for one row from that row's bindings. It runs again when the rows are rebuilt,
// so it has to return a new widget each time.
template <typename T>
using Control = std::function<QWidget*(const std::vector<dk::Binding<T>>&)>;

// One property's rows: a new variation starts from what it inherits.
template <typename T>
QWidget* inspectorView(Kind kind, SpecializablePropertyBindings<T> bindings, const InspectorContext& context,
                       Control<T> inlineControl, Control<T> overflowControl = {}) {
    const auto setup = PropertyInspectorSetup::of(kind);
    auto model = std::make_shared<SpecializablePropertyInspector<T>>(setup.type, setup.icon, std::move(bindings),
                                                                     context,
                                                                     [](const SpecializationSlot&, const T& inherited) {
                                                                         return inherited;
                                                                     });
    // Stays an empty function when there is no overflow control, which the view tests for.
    // Wrapping it regardless would give a builder that looks present and throws
    // std::bad_function_call when run.
    SpecializablePropertyInspectorView::ContentBuilder overflow;
    if (overflowControl) {
        overflow = [model, overflowControl](const SpecializationRow& row) {
            return overflowControl(model->slice(row, false).specializedBindings);
        };
    }
    return new SpecializablePropertyInspectorView(
        model,
        [model, inlineControl](const SpecializationRow& row) {
            return inlineControl(model->slice(row, false).specializedBindings);
        },
        overflow);
}

using Members = std::shared_ptr<const InspectedMembers>;

// One binding per member of one kind, each to whichever member holds its position now.
template <typename M, typename T>
SpecializablePropertyBindings<T> positionBindings(const Members& members,
                                                  std::vector<std::shared_ptr<M>> InspectedMembers::*list,
                                                  const PropertyAccessor<M, T>& accessor) {
    // The closures hold the shared members, the list and an index, not the member itself. With
    // three layers there are bindings for 0, 1 and 2; after a rebind to three others, binding 1
    // reads and writes the new layers[1]. The count is fixed here, so the list must not get
    // shorter while the bindings are in use.
    SpecializablePropertyBindings<T> bindings;
    const std::size_t count = ((*members).*list).size();
    bindings.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        bindings.emplace_back([members, list, index, accessor] { return accessor.read(*((*members).*list)[index]); },
                              [members, list, index, accessor](SpecializableProperty<T> value) {
                                  accessor.write(*((*members).*list)[index], std::move(value));
                              });
    }
    return bindings;
}

template <typename T>
SpecializablePropertyBindings<T> layerBindings(const Members& members,
                                               const PropertyAccessor<IconComposition::Layer, T>& accessor) {
    return positionBindings(members, &InspectedMembers::layers, accessor);
}

template <typename T>
SpecializablePropertyBindings<T> groupBindings(const Members& members,
                                               const PropertyAccessor<IconComposition::Group, T>& accessor) {
    return positionBindings(members, &InspectedMembers::groups, accessor);
}

// A property the layers and the groups share: the groups' bindings first, then the layers'.
template <typename T>
SpecializablePropertyBindings<T> shared(const Members& members,
                                        const PropertyAccessor<IconComposition::Layer, T>& layer,
                                        const PropertyAccessor<IconComposition::Group, T>& group) {
    return mixedSelectionBindings(groupBindings(members, group), layerBindings(members, layer));
}

// The field edits percent through the projection, while the reset gets the unprojected bindings
// and works on the property itself. Its closure copies the vector, because the field outlives this
// call. The other number fields below follow the same pattern.
QWidget* opacityControl(const Numbers& values) {
    return numberField("opacity", QString(), QStringLiteral("%"), projectedBindings(values, opacityPercent()),
                       percentScale, [values] { resetOpacity(values); });
}

// The property is isHidden but the toggle shows visible; visibility() translates between the two.
QWidget* visibilityControl(const std::vector<dk::Binding<bool>>& values) {
    return toggle("visible", projectedBindings(values, visibility()));
}

QWidget* geometryInline(const std::vector<dk::Binding<IconPosition>>& values) {
    return pair(numberField("x", QStringLiteral("x"), QStringLiteral("pt"), projectedBindings(values, positionX()),
                            pointScale, [values] { resetPositionX(values); }),
                numberField("y", QStringLiteral("y"), QStringLiteral("pt"), projectedBindings(values, positionY()),
                            pointScale, [values] { resetPositionY(values); }));
}

QWidget* geometryOverflow(const std::vector<dk::Binding<IconPosition>>& values) {
    // The scale's label is an image where there is one, else a diagonal arrow.
    const bool hasImage = DKSymbolImages::hasImage("arrow.down.left.and.arrow.up.right");
    // numberField returns a QWidget*, but what it makes is an InspectorNumberField. The cast holds
    // only as long as that stays true.
    auto* field = static_cast<InspectorNumberField*>(
        numberField("scale", hasImage ? QString() : QStringLiteral("\u2922"), QStringLiteral("%"),
                    projectedBindings(values, scalePercent()), percentScale, [values] { resetScale(values); }));
    if (hasImage) field->inlineLabel()->setPixmap(inspectorImage("arrow.down.left.and.arrow.up.right", *field));
    return field;
}

QWidget* translucencyControl(const std::vector<dk::Binding<IconTranslucency>>& values) {
    return pair(toggle("translucencyEnabled", projectedBindings(values, translucencyEnabled())),
                numberField("translucency", QString(), QStringLiteral("%"),
                            projectedBindings(values, translucencyPercent()), percentScale,
                            [values] { resetTranslucency(values); }));
}

QWidget* blurControl(const std::vector<dk::Binding<IconBlurMaterial>>& values) {
    return pair(toggle("blurEnabled", projectedBindings(values, blurEnabled())),
                numberField("blurStrength", QString(), QStringLiteral("%"),
                            projectedBindings(values, blurStrengthPercent()), percentScale,
                            [values] { resetBlur(values); }));
}

// The kind takes two steps, from shadow to kind and from kind to case number, because picker deals
// in ints. The title function turns the number back into a case, so the menu's values have to be
// case numbers too.
QWidget* shadowControl(const std::vector<dk::Binding<IconShadow>>& values) {
    return pair(picker("shadowKind", caseNumberBindings(projectedBindings(values, shadowKind())), shadowKindMenu(),
                       [](const int& kind) { return shadowKindTitle(IconShadow::Kind::Case(kind)); }),
                numberField("shadowOpacity", QString(), QStringLiteral("%"),
                            projectedBindings(values, shadowOpacityPercent()), percentScale,
                            [values] { resetShadowOpacity(values); }));
}

QWidget* blendModeControl(const std::vector<dk::Binding<IconBlendMode>>& values) {
    return picker("blendMode", caseNumberBindings(values), blendModeMenu(),
                  [](const int& mode) { return std::string(IconBlendMode(IconBlendMode::Case(mode)).name()); });
}

QWidget* lightingControl(const std::vector<dk::Binding<IconLighting>>& values) {
    // Any number other than individual is titled Combined, so a further case would need its own
    // title here.
    return picker("lighting", caseNumberBindings(values), lightingMenu(), [](const int& lighting) {
        return std::string(lighting == int(IconLighting::individual) ? "Individual" : "Combined");
    });
}

QWidget* mirroringControl(const std::vector<dk::Binding<IconAssetMirroring>>& values) {
    return picker(
        "mirroring", projectedBindings(values, mirroringChoice()), mirroringMenu(),
        [](const int& choice) { return mirroringChoiceTitle(MirroringChoice(choice)); }, true);
}

// The document-wide switch: no rows, no variations; it follows the document's composition.
QWidget* iconAssetMirroringView(const InspectorContext& context) {
    // Keeps the function, not the composition it returns, and calls it at each read and write, so
    // a replaced composition is picked up. The result is dereferenced unchecked and has to be
    // valid whenever the toggle is read or set.
    const auto composition = context.document.iconComposition;
    const dk::Binding<bool> mirroring([composition] { return composition()->implicitAssetMirroring(); },
                                      [composition](bool value) { composition()->setImplicitAssetMirroring(value); });
    return toggle("iconAssetMirroring", {mirroring}, QString::fromUtf8(iconAssetMirroringTitle));
}

} // namespace

InspectedMembers::InspectedMembers(IconMemberSelection::HomogeneousContent members) { rebind(std::move(members)); }

// True when bindings built over these lists still fit the other selection. Going from two selected
// layers to two others of the same icon and kind qualifies; going from two to three does not,
// since the third would have no binding.
bool InspectedMembers::canRebind(const IconMemberSelection::HomogeneousContent& other) const {
    return other.kind == content.kind && other.layers.size() == layers.size() && other.groups.size() == groups.size() &&
           other.icon == content.icon;
}

// Existing bindings see the new members at their next read. Nothing here tells the widgets, so the
// caller has to refresh them.
void InspectedMembers::rebind(IconMemberSelection::HomogeneousContent other) {
    // Replaced first, because both lists are copied from content; other has been moved from and is
    // not read again.
    content = std::move(other);
    layers.assign(content.layers.begin(), content.layers.end());
    groups.assign(content.groups.begin(), content.groups.end());
}

// Wraps the content in an InspectedMembers that the caller never gets hold of, so this inspector
// stays with the members it was given. To rebind later, pass a shared object to the other
// overload.
QWidget* makePropertyInspectorView(PropertyInspectorKind kind, const IconMemberSelection::HomogeneousContent& content,
                                   const InspectorContext& context, QWidget* parent) {
    return makePropertyInspectorView(kind, std::make_shared<const InspectedMembers>(content), context, parent);
}

// Properties of both layers and groups go through shared, the rest through layerBindings or
// groupBindings. Kinds about the whole icon, such as iconBackground, leave members unread and work
// from the context.
QWidget* makePropertyInspectorView(PropertyInspectorKind kind, std::shared_ptr<const InspectedMembers> members,
                                   const InspectorContext& context, QWidget* parent) {
    namespace A = inspectorAccessors;
    // Each case has to set this, as it is dereferenced after the switch; a new kind therefore
    // needs a case here.
    QWidget* view = nullptr;
    switch (kind) {
    case Kind::opacity:
        // T is written out because it cannot be deduced from a function or lambda passed as a
        // std::function.
        view = inspectorView<double>(kind, shared(members, A::layerOpacity, A::groupOpacity), context, opacityControl);
        break;
    case Kind::blendMode:
        view = inspectorView<IconBlendMode>(kind, shared(members, A::layerBlendMode, A::groupBlendMode), context,
                                            blendModeControl);
        break;
    case Kind::isHidden:
        view =
            inspectorView<bool>(kind, shared(members, A::layerIsHidden, A::groupIsHidden), context, visibilityControl);
        break;
    case Kind::geometry:
        view = inspectorView<IconPosition>(kind, shared(members, A::layerPosition, A::groupPosition), context,
                                           geometryInline, geometryOverflow);
        break;
    case Kind::assetMirroring:
        view = inspectorView<IconAssetMirroring>(kind, shared(members, A::layerAssetMirroring, A::groupAssetMirroring),
                                                 context, mirroringControl);
        break;
    case Kind::layerSpecular:
        view = inspectorView<bool>(kind, layerBindings(members, A::layerIsGlass), context,
                                   [](const auto& values) { return toggle("glass", values); });
        break;
    case Kind::groupEffects:
        view = inspectorView<IconLighting>(kind, groupBindings(members, A::groupLighting), context, lightingControl);
        break;
    case Kind::groupSpecular:
        view = inspectorView<bool>(kind, groupBindings(members, A::groupSpecular), context,
                                   [](const auto& values) { return toggle("specular", values); });
        break;
    case Kind::blurMaterial:
        view =
            inspectorView<IconBlurMaterial>(kind, groupBindings(members, A::groupBlurMaterial), context, blurControl);
        break;
    case Kind::translucency:
        view = inspectorView<IconTranslucency>(kind, groupBindings(members, A::groupTranslucency), context,
                                               translucencyControl);
        break;
    case Kind::shadow:
        view = inspectorView<IconShadow>(kind, groupBindings(members, A::groupShadow), context, shadowControl);
        break;
    case Kind::iconAssetMirroring: view = iconAssetMirroringView(context); break;
    case Kind::fill:
        view = new FillInspectorView(FillInspectorScope::layer(), layerBindings(members, A::layerFill), context, true);
        break;
    case Kind::imageAsset:
        view = new ImageAssetInspectorView(ImageAssetSliceContent::Layers(members->layers),
                                           layerBindings(members, A::layerImageName), context);
        break;
    case Kind::iconBackground: view = new IconBackgroundInspectorView(context); break;
    }
    // With a null parent the view has no owner, and the caller has to place or delete it.
    view->setParent(parent);
    return view;
}

} // namespace facetry
