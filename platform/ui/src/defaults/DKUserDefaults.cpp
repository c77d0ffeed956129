#include <DKInterface/DKUserDefaults.h>

#include <DKFoundation/Bundle.h>

#include <QStandardPaths>
#include <QStringList>

namespace {
QString qtKey(const std::string& key) { return QString::fromStdString(key); }
} // namespace

DKUserDefaults::DKUserDefaults(const std::string& bundleIdentifier) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    filePath_ = (folder + QLatin1Char('/') + QString::fromStdString(bundleIdentifier) + QStringLiteral(".conf")).toStdString();
    settings_ = std::make_unique<QSettings>(QString::fromStdString(filePath_), QSettings::IniFormat);
}

DKUserDefaults& DKUserDefaults::standard() {
    static DKUserDefaults defaults([] {
        const auto bundle = dk::Bundle::mainBundle();
        const auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
        return identifier.value_or("com.tessaly.Facetry");
    }());
    return defaults;
}

std::optional<std::string> DKUserDefaults::string(const std::string& key) const {
    const QVariant value = settings_->value(qtKey(key));
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

std::optional<bool> DKUserDefaults::boolean(const std::string& key) const {
    const QVariant value = settings_->value(qtKey(key));
    if (!value.isValid()) return std::nullopt;
    // The file keeps text: only the forms a boolean is written as count.
    const QString text = value.toString();
    if (value.typeId() == QMetaType::Bool || text == QLatin1String("true") || text == QLatin1String("false")) {
        return value.toBool();
    }
    return std::nullopt;
}

std::optional<double> DKUserDefaults::number(const std::string& key) const {
    const QVariant value = settings_->value(qtKey(key));
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok) return std::nullopt;
    return number;
}

std::optional<std::vector<std::string>> DKUserDefaults::stringArray(const std::string& key) const {
    const QVariant value = settings_->value(qtKey(key));
    if (!value.isValid() || (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QString)) {
        return std::nullopt;
    }
    // One element comes back as a plain string from the file.
    std::vector<std::string> result;
    for (const QString& element : value.toStringList()) result.push_back(element.toStdString());
    return result;
}

void DKUserDefaults::set(const std::string& key, const std::string& value) {
    settings_->setValue(qtKey(key), QString::fromStdString(value));
}
void DKUserDefaults::set(const std::string& key, bool value) { settings_->setValue(qtKey(key), value); }
void DKUserDefaults::set(const std::string& key, double value) { settings_->setValue(qtKey(key), value); }
void DKUserDefaults::set(const std::string& key, const std::vector<std::string>& value) {
    QStringList list;
    for (const auto& element : value) list.push_back(QString::fromStdString(element));
    settings_->setValue(qtKey(key), list);
}
void DKUserDefaults::remove(const std::string& key) { settings_->remove(qtKey(key)); }
void DKUserDefaults::synchronize() { settings_->sync(); }
