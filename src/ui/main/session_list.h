#pragma once
// The session list: the pages the monitor grabbed, newest first, as the records a folder would store. Its context
// menu pauses and resumes watching and clears it; the window acts on what the menu asks.

#include <QListWidget>
#include <QString>

class PageIcons;
class QAction;
class QMimeData;

class SessionList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int RecordRole = Qt::UserRole + 1;
    // The list shows at most this many characters of a record.
    static constexpr qsizetype ShownRecordLength = 160;
    // Its newest entries are kept, the oldest dropped as new ones come.
    static constexpr int Capacity = 1000;

    explicit SessionList(QWidget* parent);

    // A grabbed page as the list shows it: the record it will be stored as.
    static QString record(const QString& title, const QString& url);
    // An entry's whole record.
    static QString entryRecord(const QListWidgetItem& item);
    // The selected entry's record, "" for none.
    QString currentRecord() const;

    // A page the browser shows now becomes the newest, selected entry.
    void addPage(const QString& title, const QString& url);
    // The menu offers what is not in force; the list says it is paused.
    void setPaused(bool paused);
    void attachIcons(PageIcons& icons);
    // What dragging row carries; nullptr for none.
    QMimeData* dragData(int row) const;

signals:
    void pauseRequested(bool paused);
    void clearRequested();

private:
    static void setRecord(QListWidgetItem& item, const QString& record);

    QAction* m_pauseAction = nullptr;
    QAction* m_resumeAction = nullptr;
};
