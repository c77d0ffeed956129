#pragma once

// Gives a view a place to put a thrown error: the error is shown as an alert
// titled with its description, its reason and suggestion as the message, and
// "OK" followed by one button per recovery option. An option attempts its
// recovery (a failure beeps); every button closes the alert.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/AlertOnThrow.h>

#include <QPointer>

#include <functional>

class QMessageBox;
class QWidget;

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT ShowingAlertOnThrow {
public:
    explicit ShowingAlertOnThrow(QWidget* content);

    // Runs an action of the content; a DKError it throws is shown.
    void perform(const std::function<void()>& action);
    void present(DKError error);

    const std::optional<DKError>& presentedError() const { return presented_.error(); }
    // The alert on screen, if any.
    QMessageBox* alert() const { return alert_; }

private:
    void show(const DKError& error);

    QPointer<QWidget> content_;
    PresentedError presented_;
    QPointer<QMessageBox> alert_;
};

} // namespace facetry
