// The settings file changed behind the agent (a hand edit, an import from the command line, another program): the
// window shows the folders and captions as the file now says.
#include "zop_form.h"

#include "folders/folder_store.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTabWidget>
#include <QTimer>
#include <sys/stat.h>

namespace {

// Editors and our own writers replace the file in several steps; one look after they settle.
constexpr int SettleMs = 150;

// What changes whenever the file's content may have: an atomic replace gives a new inode, an in-place edit a new
// size or modification time.
QString fileStamp(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

} // namespace

void ZopForm::watchSettingsFile() {
    if (m_settingsWatch)
        return;
    const std::string path = ResolveIniPath(SettingsFile);
    m_settingsStamp = fileStamp(path);
    m_settingsWatch = new QFileSystemWatcher(this);
    m_settingsSettle = new QTimer(this);
    m_settingsSettle->setSingleShot(true);
    m_settingsSettle->setInterval(SettleMs);
    connect(m_settingsSettle, &QTimer::timeout, this, &ZopForm::settingsFileChanged);
    // The directory, not only the file: a watch on the file ends with the first atomic replace.
    const QString file = QString::fromStdString(path);
    m_settingsWatch->addPath(QFileInfo(file).absolutePath());
    m_settingsWatch->addPath(file);
    const auto settle = [this] { m_settingsSettle->start(); };
    connect(m_settingsWatch, &QFileSystemWatcher::directoryChanged, this, settle);
    connect(m_settingsWatch, &QFileSystemWatcher::fileChanged, this, settle);
}

void ZopForm::settingsFileChanged() {
    const std::string path = ResolveIniPath(SettingsFile);
    const QString file = QString::fromStdString(path);
    // A replaced file is a new one to watch for in-place edits.
    if (!m_settingsWatch->files().contains(file))
        m_settingsWatch->addPath(file);
    const QString stamp = fileStamp(path);
    if (stamp == m_settingsStamp)
        return;
    m_settingsStamp = stamp;
    for (int n = 1; n <= FolderCount; ++n) {
        const QString caption = QString::fromStdString(ReadFolderCaption(n));
        if (m_zopRooms->tabText(n - 1) != caption)
            setFolderCaption(n, caption);
    }
    foldersChangedOutside();
    if (const QString name = QString::fromStdString(ReadStoredSetting(Key::MyName)); !name.isEmpty())
        setAgentName(name);
}
