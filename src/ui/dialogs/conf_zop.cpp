#include "conf_zop.h"

#include "agent_window.h"
#include "dialog_result.h"
#include "dir_list.h"
#include "drive_list.h"
#include "folders/link_record.h"
#include "settings/grab_time.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/platform/message_box.h"
#include "ui/widgets/picture_button.h"
#include "ui/widgets/twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

namespace {
const QString NoPathText = QStringLiteral("Please configure a path to Netscape!");
const QString NotStoredText = QStringLiteral("Sorry, these settings could not be stored:");

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QLabel* ConfZop::addLabel(QWidget* parent, const QString& name, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    return label;
}

QLineEdit* ConfZop::addEdit(QWidget* parent, const QString& name, const QRect& rect) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(rect);
    return edit;
}

void ConfZop::showText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    // A text put in by the program shows from its start, like a typed one, not scrolled to its end.
    edit->setCursorPosition(0);
}

QPushButton* ConfZop::addButton(QWidget* parent, const QString& name, const QString& text, const QRect& rect) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    button->setAccessibleName(text);
    // Only the default button answers Enter, whichever button has the focus.
    button->setAutoDefault(false);
    return button;
}

ConfZop::ConfZop(AgentWindow& agent, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_agent(agent) {
    setObjectName(QStringLiteral("ConfZop"));
    setWindowTitle(QStringLiteral("Roamling Configuration"));

    applyClassicLook(this);

    // 8220 x 6375 twips is the outer size; the frame takes 120 twips across and 400 down.
    setFixedSize(twipsSize(8220 - 120, 6375 - 400));
    move(twipsPoint(1995, 1665));

    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("SSTab1"));
    // The single tab carries no caption, so a low tab leaves the frames the room they need.
    m_tab->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: 16px; width: 48px; }"));
    m_tab->setGeometry(twipsRect(60, 45, 7980, 5370));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SSTab1Page"));
    page->setAutoFillBackground(true);
    m_tab->addTab(page, QString());
    m_tab->setAccessibleName(QStringLiteral("Configuration"));
    buildGeneral(page);
    buildFolders(page);

    m_command2 =
        addButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"), twipsRect(1860, 5520, 1575, 345));
    m_command2->setDefault(true);
    m_saveBtn =
        addButton(this, QStringLiteral("SaveBtn"), QStringLiteral("Save Changes"), twipsRect(4665, 5520, 1575, 345));
    wireHandlers();
}

void ConfZop::buildGeneral(QWidget* page) {
    m_frame1 = new QGroupBox(QStringLiteral("General"), page);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(twipsRect(45, 15, 7800, 2205));
    QWidget* f = m_frame1;

    addLabel(f, QStringLiteral("Label1"), QStringLiteral("Agent Name"), twipsRect(120, 255, 2892, 225));
    m_namIn = addEdit(f, QStringLiteral("NamIn"), twipsRect(120, 480, 2892, 288));
    addLabel(f, QStringLiteral("Label2"), QStringLiteral("Favorite Site"), twipsRect(120, 855, 2055, 225));
    m_favLabel = addEdit(f, QStringLiteral("FavLabel"), twipsRect(120, 1080, 2055, 285));
    addLabel(f, QStringLiteral("Label3"), QStringLiteral("URL"), twipsRect(2280, 855, 2055, 225));
    m_favUrl = addEdit(f, QStringLiteral("FavURL"), twipsRect(2280, 1080, 2055, 285));
    addLabel(f, QStringLiteral("Label4"), QStringLiteral("Monitor interval"), twipsRect(120, 1575, 2055, 225));
    m_grabTime = addEdit(f, QStringLiteral("GrabTime"), twipsRect(120, 1800, 1095, 285));
    addLabel(f, QStringLiteral("Label5"), QStringLiteral("Seconds"), twipsRect(1320, 1830, 900, 225));
    addLabel(f, QStringLiteral("Label7"), QStringLiteral("Which browser"), twipsRect(2280, 1575, 2055, 225));
    m_browserLink = new QComboBox(f);
    m_browserLink->setObjectName(QStringLiteral("BrowserLink"));
    m_browserLink->addItem(QStringLiteral("The one you use"), QString::fromLatin1(BrowserLinkExtension));
    m_browserLink->addItem(QStringLiteral("A separate one"), QString::fromLatin1(BrowserLinkWindow));
    m_browserLink->setGeometry(twipsRect(2280, 1770, 2055, 330));
    m_browserLink->setToolTip(QStringLiteral("The browser you already use, or a separate Roamling window. "
                                             "A change takes effect at the next start."));

    m_line1 = new QFrame(f);
    m_line1->setObjectName(QStringLiteral("Line1"));
    m_line1->setFrameShape(QFrame::VLine);
    m_line1->setFrameShadow(QFrame::Sunken);
    m_line1->setGeometry(twips(4440) - 1, twips(240), 3, twips(2160 - 240));

    addLabel(f, QStringLiteral("Label6"), QStringLiteral("Netscape Path"), twipsRect(4560, 255, 2895, 225));
    m_nsPath = addEdit(f, QStringLiteral("NSPath"), twipsRect(4560, 480, 2895, 285));
    m_nsDrive = new DriveList(f);
    m_nsDrive->setObjectName(QStringLiteral("NSDrive"));
    m_nsDrive->setGeometry(twipsRect(4560, 840, 1215, 315));
    m_nsDir = new DirList(f);
    m_nsDir->setObjectName(QStringLiteral("NSDir"));
    m_nsDir->setGeometry(twipsRect(5880, 840, 1575, 1155));

    // Screen readers name each box by the caption above it.
    m_namIn->setAccessibleName(QStringLiteral("Agent Name"));
    m_favLabel->setAccessibleName(QStringLiteral("Favorite Site"));
    m_favUrl->setAccessibleName(QStringLiteral("Favorite Site URL"));
    m_grabTime->setAccessibleName(QStringLiteral("Monitor interval in seconds"));
    m_browserLink->setAccessibleName(QStringLiteral("Which browser"));
    m_nsPath->setAccessibleName(QStringLiteral("Netscape Path"));
    m_nsDrive->setAccessibleName(QStringLiteral("Netscape drive"));
    m_nsDir->setAccessibleName(QStringLiteral("Netscape directory"));
}

void ConfZop::wireHandlers() {
    connect(m_nsDrive, &QComboBox::currentIndexChanged, this, [this] { NSDrive_Change(); });
    connect(m_nsDir, &DirList::pathChanged, this, [this] { NSDir_Change(); });
    connect(m_saveBtn, &QPushButton::clicked, this, [this] { SaveBtn_Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    for (int i = 0; i < FolderCount; ++i) {
        connect(m_confList[i], &QListWidget::currentRowChanged, this, [this, i](int row) {
            if (row >= 0)
                ConfList_Click(i);
        });
    }
    connect(m_addBtn, &QPushButton::clicked, this, [this] { AddBtn_Click(); });
    connect(m_chgBtn, &QPushButton::clicked, this, [this] { ChgBtn_Click(); });
    connect(m_delBtn, &QPushButton::clicked, this, [this] { DelBtn_Click(); });
}

void ConfZop::showEvent(QShowEvent* event) {
    if (!m_loaded) {
        Form_Load();
        m_loaded = true;
    }
    QDialog::showEvent(event);
}

void ConfZop::Form_Load() {
    showText(m_namIn, fromStd(ReadSetting(Key::MyName)));
    // The value start-up applies, so a hand-edited "1.5" shows (and is saved back) as the 2 the monitor runs at.
    showText(m_grabTime, fromStd(NumberText(GrabSecondsFromText(ReadSetting(Key::GrabTime)))));

    const std::string fav = ReadSetting(Key::Favorite);
    if (!fav.empty()) {
        // Without a comma the whole text is the site: it still opens, and Save writes it back as ",text".
        showText(m_favLabel, LinkRecord::hasComma(fav) ? fromStd(LinkRecord::name(fav)) : QString());
        showText(m_favUrl, fromStd(LinkRecord::url(fav)));
    }

    loadFolders();

    // Anything but "extension" (none, the retired "port") is the separate window.
    const bool extension = ReadSetting(Key::BrowserLink) == BrowserLinkExtension;
    m_storedLink = QString::fromLatin1(extension ? BrowserLinkExtension : BrowserLinkWindow);
    m_browserLink->setCurrentIndex(m_browserLink->findData(m_storedLink));

    showText(m_nsPath, fromStd(ReadSetting(Key::Netscape)));
    // The lists start at the current directory and must not overwrite the stored path while they do.
    const QSignalBlocker driveBlock(m_nsDrive);
    const QSignalBlocker dirBlock(m_nsDir);
    m_nsDrive->refresh(QDir::currentPath());
    m_nsDir->setPath(QDir::currentPath());
}

void ConfZop::NSDrive_Change() {
    m_nsDir->setPath(m_nsDrive->driveDirectory());
}

void ConfZop::NSDir_Change() {
    m_nsPath->setText(QDir::toNativeSeparators(m_nsDir->path()));
}

void ConfZop::SaveBtn_Click() {
    QStringList failed;
    auto store = [&failed](Key key, const QString& value, const QString& what) {
        if (!WriteSetting(key, value.toStdString()))
            failed << what;
    };

    const QString name = m_namIn->text();
    store(Key::MyName, name, QStringLiteral("Agent Name"));
    m_agent.setAgentName(name.isEmpty() ? fromStd(SettingKey(Key::MyName).defaultText()) : name);

    const int seconds = GrabSecondsFromText(m_grabTime->text().toStdString());
    m_agent.setGrabSeconds(seconds);
    store(Key::GrabTime, fromStd(NumberText(seconds)), QStringLiteral("Monitor interval"));

    store(Key::Netscape, m_nsPath->text(), QStringLiteral("Netscape Path"));
    if (const auto favorite = LinkRecord::make(m_favLabel->text().toStdString(), m_favUrl->text().toStdString()))
        store(Key::Favorite, fromStd(*favorite), QStringLiteral("Favorite Site"));
    else
        failed << QStringLiteral("Favorite Site");

    saveFolders(failed);
    const bool linkChanged = saveBrowserLink(failed);

    if (!failed.isEmpty())
        MessageBox::inform(this, NotStoredText + QLatin1Char('\r') + failed.join(QLatin1Char('\r')));
    if (m_nsPath->text().isEmpty())
        MessageBox::inform(this, NoPathText);
    // The running link stays as it started: the agent would have to drop its browser's picture mid-run.
    if (linkChanged)
        MessageBox::inform(this, QStringLiteral("Roamling works with the browser you chose from its next start."));
    if (!m_nsPath->text().isEmpty() && failed.isEmpty())
        done(DialogHidden);
}

bool ConfZop::saveBrowserLink(QStringList& failed) {
    const QString link = m_browserLink->currentData().toString();
    if (link == m_storedLink)
        return false;
    const QString what = QStringLiteral("Which browser");
    if (link == QLatin1String(BrowserLinkExtension)) {
        const ExtensionInstallResult result = m_installExtension();
        if (!result.ok()) {
            UndoBrowserExtensionInstall(result);
            failed << what + QStringLiteral(" (the extension could not be set up: ") + ExtensionInstallFailure(result) +
                          QLatin1Char(')');
            return false;
        }
    }
    if (!WriteSetting(Key::BrowserLink, link.toStdString())) {
        failed << what;
        return false;
    }
    m_storedLink = link;
    return true;
}

void ConfZop::Command2_Click() {
    leaveUnlessNoPath();
}

void ConfZop::Form_QueryUnload(bool& cancel) {
    if (m_nsPath->text().isEmpty()) {
        MessageBox::inform(this, NoPathText);
        cancel = true;
    }
}

bool ConfZop::leaveUnlessNoPath() {
    bool cancel = false;
    Form_QueryUnload(cancel);
    if (!cancel)
        done(DialogHidden);
    return !cancel;
}

void ConfZop::reject() {}

void ConfZop::closeEvent(QCloseEvent* event) {
    // The dialog is never closed, only hidden, so that it keeps unsaved edits for the next opening.
    event->ignore();
    if (isVisible())
        leaveUnlessNoPath();
}
