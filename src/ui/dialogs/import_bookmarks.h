#pragma once
// "Import Bookmarks": which links of a bookmark file (all, or one folder with the folders inside it) go into which
// of the agent's folders. It only asks; the caller imports.

#include "folders/bookmark_file.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QListWidget;
class QPushButton;

class ImportBookmarks : public QDialog {
    Q_OBJECT
public:
    // captions: the agent's folders, in order; target: the one chosen at first (0-based).
    ImportBookmarks(const BookmarkFile& file, const QString& fileName, const QStringList& captions, int target,
                    QWidget* parent = nullptr);

    // The links chosen, in document order.
    std::vector<BookmarkLink> chosenLinks() const;
    // The chosen target folder, counted from 1.
    int targetFolder() const;

    void OKBtn_Click();
    void CancelBtn_Click();
    // Escape does nothing, as in every dialog of the agent.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const BookmarkFile& m_file;
    QListWidget* m_sourceList = nullptr;
    QComboBox* m_targetCombo = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
