#pragma once
// A directory chooser in one column: the open path's ancestors stand above it, each indented one level deeper than
// its parent, and its subdirectories below. A double click (or Enter) opens the entry; every change of the
// open path is signalled, whether it came from the user or from setPath.

#include <QString>
#include <QTreeWidget>

class DirList : public QTreeWidget {
    Q_OBJECT
public:
    explicit DirList(QWidget* parent = nullptr);

    QString path() const { return m_path; }
    // Opens dir (made absolute and clean). A path that is no directory is ignored; the same path changes nothing.
    void setPath(const QString& dir);

signals:
    void pathChanged(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Filled before it is first laid out, the list can only bring the open directory into view once shown.
    void showEvent(QShowEvent* event) override;
    // Every entry stands open, so no branch arrows: they would only suggest that it folds.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void rebuild();
    void open(QTreeWidgetItem* item);

    QString m_path;
};
