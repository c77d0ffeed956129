#pragma once

// A question put to the user before something that cannot be taken back
// (replacing a file, dropping unsaved changes), shown modally over a window.

#include <QMessageBox>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace dk {

struct QuestionChoice {
    QString title;
    QMessageBox::ButtonRole role;
};

// A warning with `text` over `informative`, one button per choice and Cancel
// last. `defaultChoice` indexes the choices; none makes Cancel the default, for
// questions whose every choice destroys something. The index of the choice
// pressed; none for Cancel or Escape.
std::optional<size_t> askQuestion(QWidget* parent, const std::string& text, const QString& informative,
                                  const std::vector<QuestionChoice>& choices, std::optional<size_t> defaultChoice);

} // namespace dk
