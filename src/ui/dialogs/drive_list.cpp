/*
 * Lists the mounted volumes, each entry showing the native form of its root and carrying the clean
 * path as data. refresh fills the list, and the other methods work from those stored roots. Which
 * volume holds a path is decided by comparing text, so paths must be absolute and clean.
 */
#include "drive_list.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>

namespace {
bool contains(const QString& root, const QString& path) {
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps /data from claiming /database.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}
} // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
}

void DriveList::refresh(const QString& dir) {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            roots << QDir::cleanPath(volume.rootPath());
    }
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end(), [](const QString& a, const QString& b) {
        const bool aRoot = a == QLatin1String("/");
        const bool bRoot = b == QLatin1String("/");
        return aRoot != bRoot ? aRoot : a < b;
    });
    // Keeps the list from ever being empty, so drive() has a path to return.
    if (roots.isEmpty())
        roots << QDir::rootPath();

    clear();
    for (const QString& root : roots)
        addItem(QDir::toNativeSeparators(root), root);
    setCurrentIndex(std::max(0, indexHolding(QDir::cleanPath(QDir(dir).absolutePath()))));
}

QString DriveList::drive() const {
    return currentData().toString();
}

QString DriveList::driveDirectory() const {
    const QString current = QDir::currentPath();
    return indexHolding(current) == currentIndex() ? current : drive();
}

int DriveList::indexHolding(const QString& path) const {
    // With "/" and "/home" mounted, /home/x matches both and the longer "/home" wins; -1 means no
    // root matched.
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        if (contains(root, path) && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}
