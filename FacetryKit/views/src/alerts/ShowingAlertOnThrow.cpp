/*
 * Shows a held error as a message box and reports the pressed button back to the state that holds
 * the error. Both public entry points only forward to presented_, which calls show() through the
 * callback given in the constructor.
 */
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <DKInterface/DKErrorAlert.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace facetry {

ShowingAlertOnThrow::ShowingAlertOnThrow(QWidget* content)
    : content_(content), presented_([this](const DKError& error) { show(error); }) {}

void ShowingAlertOnThrow::perform(const std::function<void()>& action) { presented_.perform(action); }

void ShowingAlertOnThrow::present(DKError error) { presented_.present(std::move(error)); }

void ShowingAlertOnThrow::show(const DKError& error) {
    // Deletion waits for the event loop, so a box still delivering its own signal outlives this
    // call.
    if (alert_) alert_->deleteLater();
    const auto contents = AlertContents::forError(error);
    auto* box = new QMessageBox(content_);
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(contents.title));
    if (contents.message) box->setInformativeText(QString::fromStdString(*contents.message));
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : contents.buttons)
        buttons.push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    // The first button answers both Return and Escape, so contents.buttons must hold at least one
    // title.
    box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box->setEscapeButton(buttons.front());
    QObject::connect(box, &QMessageBox::buttonClicked, box, [this, box, buttons](QAbstractButton* clicked) {
        size_t index = 0;
        while (index < buttons.size() && buttons[index] != clicked) ++index;
        // A button that was not added above counts as the first one.
        if (index == buttons.size()) index = 0;
        if (presented_.pressButton(index)) DKBeep();
        box->deleteLater();
    });
    QObject::connect(box, &QDialog::rejected, box, [this] { presented_.dismiss(); });
    alert_ = box;
    box->setWindowModality(content_ ? Qt::WindowModal : Qt::ApplicationModal);
    box->show();
}

} // namespace facetry
