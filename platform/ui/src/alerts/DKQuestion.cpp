/*
 * Shows a modal warning with one button per choice plus Cancel, waits for the answer and turns the
 * pressed button back into its choice's index.
 */
#include "alerts/DKQuestion.h"

#include <QAbstractButton>
#include <QPushButton>

namespace dk {

std::optional<size_t> askQuestion(QWidget* parent, const std::string& text, const QString& informative,
                                  const std::vector<QuestionChoice>& choices, std::optional<size_t> defaultChoice) {
    QMessageBox question(QMessageBox::Warning, QString(), QString::fromStdString(text), QMessageBox::NoButton, parent);
    question.setInformativeText(informative);
    std::vector<QAbstractButton*> buttons;
    for (const auto& choice : choices) buttons.push_back(question.addButton(choice.title, choice.role));
    QPushButton* cancel = question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(defaultChoice ? static_cast<QPushButton*>(buttons.at(*defaultChoice)) : cancel);
    question.setEscapeButton(cancel);
    question.exec();
    // Matched by pointer, since the box may lay its buttons out in another order than the choices.
    // With two choices, pressing the second returns 1; Cancel matches none.
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (question.clickedButton() == buttons[i]) return i;
    }
    return std::nullopt;
}

} // namespace dk
