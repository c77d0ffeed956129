#pragma once

// The alert that shows a thrown DKError: its description as the message, its
// failure reason and recovery suggestion below it, and one button per recovery
// option (the first is the default). Pressing an option hands its index to the
// error's recovery attempter; an error without options gets a single "OK".

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/DKError.h>

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

class DK_INTERFACE_EXPORT DKErrorAlert {
public:
    // Called once the alert closes: the option chosen (none for "OK" or Escape)
    // and whether the attempter reported the recovery as done.
    using Completion = std::function<void(std::optional<size_t> option, bool recovered)>;

    explicit DKErrorAlert(DKError error, QWidget* parent = nullptr);
    ~DKErrorAlert();
    DKErrorAlert(const DKErrorAlert&) = delete;
    DKErrorAlert& operator=(const DKErrorAlert&) = delete;

    const DKError& error() const { return error_; }
    QMessageBox& messageBox() { return *box_; }

    // Shows the alert without blocking (window-modal over its parent) and calls
    // `completion` when a button closes it.
    void beginSheet(Completion completion = {});
    // Shows the alert and waits for a button; returns whether recovery was done.
    bool runModal();

private:
    void finish(QAbstractButton* clicked);

    DKError error_;
    // Owned here, but a parent widget that goes first takes it along.
    QPointer<QMessageBox> box_;
    std::vector<QAbstractButton*> optionButtons_;
    Completion completion_;
    bool recovered_ = false;
};

// Shows the alert of `error` over `parent` without blocking; the alert deletes
// itself when it closes.
DK_INTERFACE_EXPORT void DKPresentError(const DKError& error, QWidget* parent,
                                        DKErrorAlert::Completion completion = {});

// The desktop's alert sound, for an action that found nothing to do.
DK_INTERFACE_EXPORT void DKBeep();
