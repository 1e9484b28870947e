#pragma once
// The mounted volumes as a drop-down list, the root volume first: the drive list of a Unix system.

#include <QComboBox>
#include <QString>

class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);

    // Re-reads the mounted volumes and selects the one that holds dir.
    void refresh(const QString& dir);
    // Root path of the selected volume.
    QString drive() const;
    // Where a change to the selected volume leads: the current directory when it lies on that volume, else its root.
    QString driveDirectory() const;

private:
    // Index of the volume that holds path: the longest root that contains it.
    int indexHolding(const QString& path) const;
};
