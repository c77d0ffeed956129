/*
 * Builds a warning box from an error and turns the button clicked in it into a recovery attempt.
 * The constructor fills the box, and beginSheet or runModal shows it; either way the click goes
 * through finish, which asks the error's recovery attempter and then runs the completion, if one
 * was set. Box and alert can each be destroyed first, so box_ is cleared on both paths and the box
 * is deleted only once.
 */
#include <DKInterface/DKErrorAlert.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

namespace {
QString text(const std::string& value) { return QString::fromStdString(value); }
} // namespace

DKErrorAlert::DKErrorAlert(DKError error, QWidget* parent) : error_(std::move(error)), box_(new QMessageBox(parent)) {
    box_->setIcon(QMessageBox::Warning);
    box_->setText(text(error_.localizedDescription()));
    std::vector<std::string> details;
    if (auto reason = error_.localizedFailureReason()) details.push_back(*reason);
    if (auto suggestion = error_.localizedRecoverySuggestion()) details.push_back(*suggestion);
    // Reason and suggestion become two paragraphs with a blank line between them; one alone gets
    // no separator, and with neither the text stays empty.
    QString informative;
    for (const auto& detail : details) {
        if (!informative.isEmpty()) informative += QStringLiteral("\n\n");
        informative += text(detail);
    }
    box_->setInformativeText(informative);

    const auto options = error_.localizedRecoveryOptions();
    // The plain OK button is not kept in optionButtons_, so finish reports no option for it.
    if (options.empty()) {
        box_->setDefaultButton(box_->addButton(QMessageBox::Ok));
    } else {
        for (const auto& option : options) {
            optionButtons_.push_back(box_->addButton(text(option), QMessageBox::AcceptRole));
        }
        box_->setDefaultButton(static_cast<QPushButton*>(optionButtons_.front()));
    }
    // Connected before anyone else can: whoever learns of the box's end next
    // finds it gone here.
    QObject::connect(box_, &QObject::destroyed, [this] { box_.clear(); });
    QObject::connect(box_, &QMessageBox::buttonClicked, box_, [this](QAbstractButton* clicked) { finish(clicked); });
}

DKErrorAlert::~DKErrorAlert() {
    QMessageBox* box = box_.data();
    box_.clear();
    delete box;
}

void DKErrorAlert::finish(QAbstractButton* clicked) {
    // Buttons were added in the order of the recovery options, so the second one gives option 1.
    std::optional<size_t> option;
    for (size_t i = 0; i < optionButtons_.size(); ++i) {
        if (optionButtons_[i] == clicked) option = i;
    }
    if (option) {
        if (auto attempter = error_.recoveryAttempter()) recovered_ = attempter->attemptRecovery(error_, *option);
    }
    if (completion_) {
        // The completion may delete this alert; nothing of it is touched afterwards.
        auto completion = std::move(completion_);
        completion(option, recovered_);
    }
}

void DKErrorAlert::beginSheet(Completion completion) {
    completion_ = std::move(completion);
    // Window modality needs a parent window to block; without one the box blocks the whole
    // application.
    box_->setWindowModality(box_->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box_->show();
}

bool DKErrorAlert::runModal() {
    box_->exec();
    return recovered_;
}

void DKPresentError(const DKError& error, QWidget* parent, DKErrorAlert::Completion completion) {
    // The constructor's destroyed handler was connected first and so runs first: when the one
    // below deletes the alert, box_ is already empty and the destructor does not delete the box
    // again.
    auto* alert = new DKErrorAlert(error, parent);
    // The alert lives as long as its box: answered, or taken along by its parent.
    QObject::connect(&alert->messageBox(), &QObject::destroyed, [alert] { delete alert; });
    alert->beginSheet([alert, completion = std::move(completion)](std::optional<size_t> option, bool recovered) {
        if (completion) completion(option, recovered);
        // Deleted on a later turn: Qt is still inside the button's click handler.
        alert->messageBox().deleteLater();
    });
}

void DKBeep() { QApplication::beep(); }
