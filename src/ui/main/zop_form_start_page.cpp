// The agent's own start page: written afresh at each Home click, so it shows the folders and searches as they are.
#include "zop_form.h"

#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "start_page.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/zop_search.h"
#include "ui/platform/whole_file.h"
#include "ui/widgets/pictures.h"

#include <QBuffer>
#include <QStandardPaths>
#include <algorithm>

namespace {

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QString pictureDataUrl(const QString& name) {
    if (name.isEmpty())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Twice the size, drawn without smoothing as on a 2x screen.
    const QPixmap pixmap = picture(name);
    pixmap.scaled(pixmap.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

QString ZopForm::startPagePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/start-page.html");
}

bool ZopForm::writeStartPage() {
    StartPageContent content;
    content.agentName = fromStd(ReadStoredSetting(Key::MyName));
    for (int n = 1; n <= FolderCount; ++n) {
        StartPageFolder folder{fromStd(ReadFolderCaption(n)).trimmed(), {}};
        for (const std::string& record : ReadFolderRecords(n)) {
            if (!record.empty())
                folder.links.push_back({fromStd(LinkRecord::name(record)), fromStd(LinkRecord::url(record))});
        }
        content.folders.push_back(std::move(folder));
    }
    const int searches = ClampCount(ReadSettingInt(Key::Searches));
    for (int k = 1; k <= std::min(searches, MaxSearches); ++k) {
        const QString query = fromStd(ReadSetting({Key::Search, k}));
        if (!query.isEmpty())
            content.searches << query;
    }
    content.searchUrlPrefix = SearchUrlPrefix;
    for (const auto& [pictureName, words] : HelpFrm::legendRows())
        content.legend.push_back({pictureDataUrl(pictureName), words});
    content.configurationHint = HelpFrm::configurationHint();

    const QString path = startPagePath();
    return !path.isEmpty() && WriteWholeFile(path, BuildStartPage(content).toUtf8());
}
