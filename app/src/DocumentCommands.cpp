/*
 * Adds an Export action to the window's File menu and keeps its enabled state in step with the
 * document. State is pulled through the window's callbacks, not cached. update() runs on
 * construction, when the File menu is about to show and when the action triggers, since a shortcut
 * can fire without the menu opening.
 */
#include "DocumentCommands.h"

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKInterface/DKDocumentWindow.h>

#include <QAction>
#include <QMenu>

namespace facetry {

DocumentCommands::DocumentCommands(Window window) : window_(std::move(window)) {
    QMenu* file = window_.window->fileMenu();
    // Export sits with the other commands that write files, after Save As.
    QAction* before = nullptr;
    const auto actions = file->actions();
    // Stopping one short of the end keeps actions[i + 1] in range. Without a following item,
    // before stays null and insertAction appends.
    for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
        if (actions[i]->text().startsWith(QStringLiteral("Save As"))) before = actions[i + 1];
    }
    export_ = new QAction(QStringLiteral("Export\u2026"), window_.window);
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QObject::connect(export_, &QAction::triggered, window_.window, [this] {
        update();
        if (export_->isEnabled()) window_.showExportImageSheet();
    });
    file->insertAction(before, export_);
    QObject::connect(file, &QMenu::aboutToShow, window_.window, [this] { update(); });
    update();
}

void DocumentCommands::update() const {
    const IconComposition* composition = window_.composition();
    const RenderingConfiguration configuration = window_.renderingConfiguration();
    export_->setEnabled(composition &&
                        configuration.supportedPlatforms.nearestValidPlatform(configuration.unvalidatedPlatform));
}

} // namespace facetry
