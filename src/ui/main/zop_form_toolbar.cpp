// The button strip, the two window modes and the modal-dialog sequence.
#include "zop_form.h"

#include "folder_list.h"
#include "session_list.h"

#include "folders/link_record.h"
#include "settings/settings_keys.h"
#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/dialogs/dialog_result.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/zop_mail.h"
#include "ui/dialogs/zop_search.h"
#include "ui/platform/topmost.h"
#include "ui/widgets/pictures.h"
#include "ui/widgets/twips.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QListWidget>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <initializer_list>

namespace {

constexpr int OuterWidthMargin = 120;
constexpr int OuterHeightMargin = 400;
constexpr int FullViewOuterWidth = 5640;
constexpr int MinimumOuterHeight = 2200;

QToolButton* toolButton(QWidget* panel, const char* name, int left, const QString& pictureName, const QString& tip) {
    auto* button = new QToolButton(panel);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(twipsRect(left, 60, 435, 375));
    button->setAutoRaise(false);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    if (!pictureName.isEmpty()) {
        const QPixmap base = picture(pictureName);
        button->setIcon(pictureIcon(base));
        button->setIconSize(base.size());
    }
    return button;
}

} // namespace

void ZopForm::buildToolbar() {
    m_zopPanel = new QFrame(this);
    m_zopPanel->setObjectName(QStringLiteral("ZopPanel"));
    m_zopPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_zopPanel->setGeometry(twipsRect(0, 0, 6195, 495));

    m_favBtn = toolButton(m_zopPanel, "FavBtn", 60, QStringLiteral("heart"), tr("Favorite Web site"));
    m_newBtn = toolButton(m_zopPanel, "NewBtn", 540, QStringLiteral("new"), tr("New sites on the Web"));
    m_newsBtn = toolButton(m_zopPanel, "NewsBtn", 1020, QStringLiteral("news"), tr("World news on the Web"));
    m_searchBtn = toolButton(m_zopPanel, "SearchBtn", 1560, QStringLiteral("binoculars"), tr("Search the Web"));
    m_mailBtn = toolButton(m_zopPanel, "SSCommand4", 2040, QStringLiteral("envelope"), tr("Send a mail"));
    m_toolbarBtn = toolButton(m_zopPanel, "ToolbarBtn", 2580, QStringLiteral("toolbar"), tr("Toolbar Agent"));
    m_fullScreenBtn = toolButton(m_zopPanel, "FullScreenBtn", 3000, QStringLiteral("fullscreen"), tr("Regular Agent"));
    m_zopBtn = toolButton(m_zopPanel, "ZopBtn", 3540, QStringLiteral("agent"), tr("Agent Home Page"));
    m_confBtn = toolButton(m_zopPanel, "SSCommand2", 4080, QStringLiteral("spanner"), tr("Configure the Agent"));
    m_aboutBtn = toolButton(m_zopPanel, "AboutBtn", 4560, QString(), tr("About the Agent"));
    m_helpBtn = toolButton(m_zopPanel, "SSCommand1", 5040, QStringLiteral("question"), tr("This screen"));

    m_aboutBtn->setText(QStringLiteral("A"));
    QPalette red = m_aboutBtn->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    m_aboutBtn->setPalette(red);
}

void ZopForm::FavBtn_Click() {
    OpenUrl(QString::fromStdString(LinkRecord::url(ReadSetting(Key::Favorite))));
}

void ZopForm::NewBtn_Click() {
    OpenUrl(NewUrl);
}
void ZopForm::NewsBtn_Click() {
    OpenUrl(NewsUrl);
}
void ZopForm::ZopBtn_Click() {
    // A page that could not be written leaves the one written before, if any.
    if (m_ownStartPage)
        writeStartPage();
    OpenUrl(HomeUrl);
}

// The resize that the height change raises keeps the strip alone on screen, because it skips the layout.
void ZopForm::ToolbarBtn_Click() {
    SkipLayout = true;
    setOuterHeight(900);
}

void ZopForm::FullScreenBtn_Click() {
    SkipLayout = false;
    setOuterHeight(2000);
}

void ZopForm::setOuterHeight(int outerTwips) {
    const QSize before = size();
    resize(width(), twips(outerTwips - OuterHeightMargin));
    // No size change raises no resize; run the rule anyway so the mode switch never lingers on SkipLayout.
    if (size() == before && isVisible())
        Form_Resize();
}

void ZopForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_inFormResize)
        Form_Resize();
}

void ZopForm::Form_Resize() {
    // The sizes set below raise resize events of their own; this pass already lays them out.
    m_inFormResize = true;
    if (!SkipLayout) {
        int h = toTwips(height()) + OuterHeightMargin;
        if (h < MinimumOuterHeight) {
            h = MinimumOuterHeight;
            resize(width(), twips(h - OuterHeightMargin));
        }
        // The pane ends 60 twips above the client area's bottom: the outer height less 900 would reach 40 twips
        // past it with the fixed frame margins and cut its lower edge off.
        m_zopRooms->resize(m_zopRooms->width(), twips(h - OuterHeightMargin - 60) - m_zopRooms->y());
        for (QListWidget* list : std::initializer_list<QListWidget*>{m_entryList[0], m_entryList[1], m_grabList})
            list->resize(list->width(), twips(h - 1500));
        resize(twips(FullViewOuterWidth - OuterWidthMargin), height());
    }
    SkipLayout = false;
    m_inFormResize = false;
}

void ZopForm::deferDialog(void (ZopForm::*handler)()) {
    // Before the first one runs, a quick second press is already queued; inside the dialog's loop a press can
    // still come through accessibility. Either way one dialog at a time, or the band would return too early.
    if (m_dialogPending)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    m_dialogPending = true;
    QTimer::singleShot(0, this, [this, handler] {
        m_dialogPending = false;
        if (!QApplication::activeModalWidget())
            (this->*handler)();
    });
}

int ZopForm::showModal(QDialog* dialog, std::optional<QPoint> posTwips) {
    setTopmost(this, false);
    if (posTwips)
        dialog->move(twipsPoint(posTwips->x(), posTwips->y()));
    const int result = dialog->exec();
    if (result == DialogQuit) {
        closeForQuit();
        return result;
    }
    setTopmost(this, true);
    return result;
}

// The spanner button.
void ZopForm::SSCommand2_Click() {
    if (ConfZop* conf = ensureConfZop())
        showModal(conf, QPoint(1995, 1665));
}

void ZopForm::SearchBtn_Click() {
    if (!m_zopSearch)
        m_zopSearch = new ZopSearch(*this, this);
    if (showModal(m_zopSearch, QPoint(toTwips(x()) + 500, toTwips(y()) + 100)) == DialogDiscarded)
        delete m_zopSearch;
}

// The envelope button.
void ZopForm::SSCommand4_Click() {
    if (!m_zopMail)
        m_zopMail = new ZopMail(*this, this);
    if (showModal(m_zopMail, QPoint(toTwips(x()) + 500, toTwips(y()) + 100)) == DialogDiscarded)
        delete m_zopMail;
}

// The question-mark button.
void ZopForm::SSCommand1_Click() {
    if (!m_helpFrm)
        m_helpFrm = new HelpFrm(this);
    showModal(m_helpFrm, QPoint(1245, 2100));
}

void ZopForm::AboutBtn_Click() {
    if (!m_aboutZop)
        m_aboutZop = new AboutZop(HomeUrl, this);
    showModal(m_aboutZop, QPoint(2715, 2115));
}
