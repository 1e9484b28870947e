#include "starter_file.h"

#include "browser/browser_start.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

QString StarterText(const QString& browserSetting) {
    QFile resource(QStringLiteral(":/roamling.ini"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(resource.readAll());
    static const QRegularExpression placeholder(QStringLiteral("^Netscape=@BROWSER_DIR@\\r?\\n"),
                                                QRegularExpression::MultilineOption);
    // A line end in the value would start a key of its own.
    QString value = browserSetting;
    value.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    text.replace(placeholder, value.isEmpty() ? QString() : QStringLiteral("Netscape=") + value + QLatin1Char('\n'));
    return text;
}

StarterInstall InstallStarterFile(const std::function<QString()>& detectBrowser) {
    StarterInstall result;
    result.path = QString::fromStdString(ResolveIniPath(SettingsFile));
    if (QFileInfo::exists(result.path))
        return result;

    result.outcome = StarterInstall::Outcome::Failed;
    const QString dir = QFileInfo(result.path).absolutePath();
    if (!QDir().mkpath(dir)) {
        result.error = QStringLiteral("its directory cannot be created");
        return result;
    }
    const QString browser = detectBrowser ? detectBrowser() : QString();
    const QString text = StarterText(browser);
    QSaveFile file(result.path);
    if (text.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        result.error = QStringLiteral("it cannot be created (%1)").arg(file.errorString());
        return result;
    }
    result.outcome = StarterInstall::Outcome::Installed;
    result.browser = browser;
    return result;
}

QString RedetectedBrowser(const QString& stored, const std::function<QString()>& detectBrowser) {
    if (!stored.isEmpty() && !FindBrowser(stored).path.isEmpty())
        return {};
    const QString found = detectBrowser ? detectBrowser() : QString();
    return found == stored ? QString() : found;
}
