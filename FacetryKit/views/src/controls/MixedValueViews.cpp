/*
 * Shows a value shared by several members that may disagree, as a check box or as a combo box, and
 * builds a plain scroll area for inspector content. In both views a user's choice goes to the
 * model first, and refresh() then redraws the control from the model, so what the control displays
 * is never the source of the value.
 */
#include <FacetryKitViews/MixedValueViews.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>

namespace facetry {

MultiToggleView::MultiToggleView(QString label, MultiToggle model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(label, this));
    row->addStretch();
    multiple_ = new QLabel(QString::fromUtf8(MultiToggle::multipleTitle), this);
    multiple_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(multiple_);
    toggle_ = new QCheckBox(this);
    toggle_->setAccessibleName(label);
    toggle_->setTristate(true);
    row->addWidget(toggle_);
    // Qt has already advanced the box by then, for instance from unchecked to partially checked.
    // The model ignores that: off is not on, so set(true) is called, and refresh() replaces Qt's
    // state with the model's.
    QObject::connect(toggle_, &QCheckBox::clicked, this, [this] {
        // A click on a mixed or off switch turns every member on; on turns them off.
        model_.set(model_.state() != MultiToggle::State::on);
        refresh();
    });
    refresh();
}

void MultiToggleView::refresh() {
    const QSignalBlocker quiet(toggle_);
    switch (model_.state()) {
    case MultiToggle::State::on: toggle_->setCheckState(Qt::Checked); break;
    case MultiToggle::State::off: toggle_->setCheckState(Qt::Unchecked); break;
    case MultiToggle::State::mixed: toggle_->setCheckState(Qt::PartiallyChecked); break;
    }
    multiple_->setVisible(model_.showsMultiple());
}

MultiPickerView::MultiPickerView(MultiPicker<int> model, std::vector<std::pair<int, std::string>> options,
                                 QWidget* parent)
    : QWidget(parent), model_(std::move(model)), options_(std::move(options)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    picker_ = new QComboBox(this);
    // The value travels as item data, so choosing and selecting do not depend on the row number.
    for (const auto& [value, title] : options_) picker_->addItem(QString::fromStdString(title), value);
    row->addWidget(picker_);
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        model_.choose(picker_->itemData(index).toInt());
        refresh();
    });
    refresh();
}

void MultiPickerView::refresh() {
    const QSignalBlocker quiet(picker_);
    const auto common = model_.commonValue();
    // No common value gives -1, and so does a common value that the options do not list, as
    // findData() finds nothing.
    picker_->setCurrentIndex(common ? picker_->findData(*common) : -1);
    // With no current item the picker shows its placeholder: the mixed title.
    picker_->setPlaceholderText(QString::fromStdString(model_.valueTitle()));
    QPalette palette = picker_->palette();
    palette.setColor(QPalette::PlaceholderText, isEnabled() ? this->palette().color(QPalette::PlaceholderText)
                                                            : this->palette().color(QPalette::WindowText));
    picker_->setPalette(palette);
}

// The content is resized with the viewport and belongs to the scroll area from here on. Both bars
// are off, yet the wheel still scrolls.
QWidget* makeInspectorScrollView(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace facetry
