/*
 * Passes UTF-8 text through Qt's Unicode functions to sort, search, compose and format numbers;
 * sorting and number formatting follow the default locale.
 */
#include <DKInterface/DKLocaleText.h>

#include <QCollator>
#include <QLocale>
#include <QString>

namespace {
QString qtString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
} // namespace

int DKLocalizedStandardCompare(std::string_view a, std::string_view b) {
    QCollator collator{QLocale()};
    // Runs of digits compare by value, so "Layer 2" sorts before "Layer 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int result = collator.compare(qtString(a), qtString(b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool DKLocalizedCaseInsensitiveContains(std::string_view text, std::string_view search) {
    // Composing both sides lets an "e" plus combining accent match the single character "é". An
    // empty search is found in any text.
    const QString composedText = qtString(text).normalized(QString::NormalizationForm_C);
    const QString composedSearch = qtString(search).normalized(QString::NormalizationForm_C);
    return composedText.contains(composedSearch, Qt::CaseInsensitive);
}

std::string DKPrecomposedString(std::string_view text) {
    return qtString(text).normalized(QString::NormalizationForm_C).toStdString();
}

std::string DKFormattedNumber(double value) {
    const QLocale locale;
    QString text = locale.toString(value, 'f', 1);
    // Built from the locale's own symbols; in English, 2.04 becomes "2.0", then "2", while 2.5
    // keeps its fraction.
    const QString zeroFraction = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zeroFraction)) text.chop(zeroFraction.size());
    // Rounding a small negative number can leave "-0".
    if (text == QString(locale.negativeSign() + locale.zeroDigit())) text = locale.zeroDigit();
    return text.toStdString();
}
