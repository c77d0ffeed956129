/*
 * Wraps one modeless Qt colour dialog, shared by the process, and hands each colour picked in it
 * to the receiver, if there is one. color_ holds the last colour picked or set.
 */
#include <DKInterface/DKColorPanel.h>

#include <DKInterface/DKQtConversions.h>

#include <QColorDialog>

DKColorPanel& DKColorPanel::shared() {
    // Made on first use, after the QApplication; it goes with the process.
    static auto* const panel = new DKColorPanel();
    return *panel;
}

DKColorPanel::DKColorPanel() : dialog_(std::make_unique<QColorDialog>()) {
    dialog_->setOption(QColorDialog::NoButtons);
    dialog_->setOption(QColorDialog::DontUseNativeDialog);
    dialog_->setModal(false);
    QObject::connect(dialog_.get(), &QColorDialog::currentColorChanged, dialog_.get(), [this](const QColor& picked) {
        if (settingColor_) return;
        const auto color = DKGXColorFromQColor(picked);
        if (!color) return;
        color_ = *color;
        if (receiver_) receiver_(color_);
    });
}

DKColorPanel::~DKColorPanel() = default;

void DKColorPanel::setColor(const GXColor& color) {
    color_ = color;
    // setCurrentColor emits currentColorChanged before it returns; the flag keeps that from
    // reaching the receiver as a pick and from replacing color_ with the dialog's converted copy.
    // A colour that does not convert stays in color_ while the dialog keeps showing the old one.
    settingColor_ = true;
    if (auto shown = DKQColorFromGXColor(color)) dialog_->setCurrentColor(*shown);
    settingColor_ = false;
}

void DKColorPanel::setShowsAlpha(bool showsAlpha) { dialog_->setOption(QColorDialog::ShowAlphaChannel, showsAlpha); }

void DKColorPanel::show() {
    dialog_->show();
    dialog_->raise();
}

void DKColorPanel::close() { dialog_->hide(); }
bool DKColorPanel::isVisible() const { return dialog_->isVisible(); }
