#include "starter_file.h"

#include "browser/browser_start.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/platform/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    const QString browser = detectBrowser ? detectBrowser() : QString();
    const QString text = StarterText(browser);
    if (text.isEmpty()) {
        result.error = QStringLiteral("it cannot be created (the program carries no starter file)");
        return result;
    }
    const WholeFileWrite written = WriteWholeFile(result.path, text.toUtf8());
    if (written.failure == WholeFileWrite::Failure::Folder) {
        result.error = QStringLiteral("its directory cannot be created");
        return result;
    }
    if (!written) {
        result.error = QStringLiteral("it cannot be created (%1)").arg(written.error);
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
