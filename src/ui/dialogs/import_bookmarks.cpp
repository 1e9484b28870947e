/*
 * Turns two selections, a source row and a target folder, into values the caller can read once the
 * dialog has ended. The constructor fills the list so that row 0 stands for the whole file and row
 * k for folders[k - 1]. chosenLinks() relies on that mapping, so rows must not be sorted, filtered
 * or inserted. The bookmark file is held by reference and read again in chosenLinks(), so it must
 * outlive the dialog and keep its folders and links unchanged.
 */
#include "import_bookmarks.h"

#include "ui/widgets/picture_button.h"
#include "ui/widgets/twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

ImportBookmarks::ImportBookmarks(const BookmarkFile& file, const QString& fileName, const QStringList& captions,
                                 int target, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_file(file) {
    setObjectName(QStringLiteral("ImportBookmarks"));
    setWindowTitle(QStringLiteral("Import Bookmarks"));
    applyClassicLook(this);
    setFixedSize(twipsSize(4800, 4200));

    QLabel* from =
        placedLabel(QStringLiteral("Label1"), QStringLiteral("Links from %1:").arg(QFileInfo(fileName).fileName()),
                    twipsRect(120, 120, 4560, 255), this);
    // A file name containing markup would otherwise be rendered as rich text.
    from->setTextFormat(Qt::PlainText);
    m_sourceList = new QListWidget(this);
    m_sourceList->setObjectName(QStringLiteral("SourceList"));
    m_sourceList->setGeometry(twipsRect(120, 420, 4560, 2340));
    m_sourceList->setAccessibleName(QStringLiteral("Links to import"));
    // A file of thousands of folders: rows measured once, long names cut at the list's edge.
    m_sourceList->setUniformItemSizes(true);
    m_sourceList->setTextElideMode(Qt::ElideRight);
    m_sourceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sourceList->addItem(QStringLiteral("All links (%1)").arg(file.links.size()));
    for (const BookmarkFolder& f : file.folders) {
        // Two blanks a level: depth 3 is indented by six. The name is concatenated, so a "%1"
        // inside it is not taken for a placeholder.
        const QString indent(qsizetype(2) * f.depth, QLatin1Char(' '));
        m_sourceList->addItem(indent + QString::fromStdString(f.name) +
                              QStringLiteral(" (%1)").arg(f.endLink - f.firstLink));
    }
    m_sourceList->setCurrentRow(0);

    placedLabel(QStringLiteral("Label2"), QStringLiteral("Add them to the folder:"), twipsRect(120, 2880, 4560, 255),
                this);
    m_targetCombo = new QComboBox(this);
    m_targetCombo->setObjectName(QStringLiteral("TargetCombo"));
    m_targetCombo->setGeometry(twipsRect(120, 3180, 2400, 315));
    m_targetCombo->setAccessibleName(QStringLiteral("Target folder"));
    m_targetCombo->addItems(captions);
    m_targetCombo->setCurrentIndex(target);

    m_okBtn = placedButton(QStringLiteral("OKBtn"), QStringLiteral("Import"), twipsRect(2640, 3660, 975, 375), this);
    m_okBtn->setDefault(true);
    m_cancelBtn =
        placedButton(QStringLiteral("CancelBtn"), QStringLiteral("Cancel"), twipsRect(3705, 3660, 975, 375), this);
    connect(m_okBtn, &QPushButton::clicked, this, &ImportBookmarks::OKBtn_Click);
    connect(m_cancelBtn, &QPushButton::clicked, this, &ImportBookmarks::CancelBtn_Click);
    connect(m_sourceList, &QListWidget::itemDoubleClicked, this, &ImportBookmarks::OKBtn_Click);
    m_sourceList->setFocus();
}

// Row 0 and no current row (-1) both give the whole file. A folder's range is half-open: firstLink
// 3 and endLink 7 copy links 3 to 6, the 4 links its row announces.
std::vector<BookmarkLink> ImportBookmarks::chosenLinks() const {
    const int row = m_sourceList->currentRow();
    if (row <= 0)
        return m_file.links;
    const BookmarkFolder& f = m_file.folders[static_cast<std::size_t>(row - 1)];
    return {m_file.links.begin() + std::ptrdiff_t(f.firstLink), m_file.links.begin() + std::ptrdiff_t(f.endLink)};
}

// Without captions the combo's index is -1, and this returns 0.
int ImportBookmarks::targetFolder() const {
    return m_targetCombo->currentIndex() + 1;
}

void ImportBookmarks::OKBtn_Click() {
    done(Accepted);
}

// Calls done() directly, because reject() is overridden to do nothing and would leave the dialog
// open.
void ImportBookmarks::CancelBtn_Click() {
    done(Rejected);
}

void ImportBookmarks::closeEvent(QCloseEvent* event) {
    // The title bar's close is Cancel.
    CancelBtn_Click();
    // QDialog's own handler is not called: it relies on reject() to close.
    event->accept();
}
