// Every window of the agent can be used without seeing its pictures: the toolbar explains itself on hover with the
// help screen's words, and every control a user can reach carries a readable accessible name.
#include "../main/zop_form_fixture.h"

#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/link_choice.h"
#include "ui/dialogs/zop_mail.h"
#include "ui/dialogs/zop_search.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>

namespace {

struct ToolbarWords {
    const char* button;
    const char* words;
};

// The help screen's words for each toolbar button.
constexpr ToolbarWords Toolbar[] = {
    {"FavBtn", "Favorite Web site"},    {"NewBtn", "New sites on the Web"}, {"NewsBtn", "World news on the Web"},
    {"SearchBtn", "Search the Web"},    {"SSCommand4", "Send a mail"},      {"ToolbarBtn", "Toolbar Agent"},
    {"FullScreenBtn", "Regular Agent"}, {"ZopBtn", "Agent Home Page"},      {"SSCommand2", "Configure the Agent"},
    {"AboutBtn", "About the Agent"},    {"SSCommand1", "This screen"},
};

// A control a user reaches with the keyboard or the mouse. The parts Qt builds inside a composite control (a combo
// box's editor, a list's scroll bars, a tab bar's arrows) are named through the control itself.
bool isUserControl(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p) ||
            qobject_cast<const QTabBar*>(p))
            return false;
    }
    if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QLabel*>(w))
        return false;
    return w->focusPolicy() != Qt::NoFocus || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabWidget*>(w);
}

// The window's own controls; its dialogs are windows of their own.
QList<QWidget*> controlsOf(const QWidget* window) {
    QList<QWidget*> controls;
    const auto widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->window() == window && isUserControl(w))
            controls << w;
    }
    return controls;
}

// "Window/Control (Class)" for every user control without an accessible name, one a line.
std::string unnamedControls(const QWidget* window) {
    QStringList unnamed;
    for (const QWidget* w : controlsOf(window)) {
        if (w->accessibleName().trimmed().isEmpty())
            unnamed << QStringLiteral("%1/%2 (%3)")
                           .arg(window->objectName(), w->objectName(), QLatin1String(w->metaObject()->className()));
    }
    return unnamed.join(QLatin1Char('\n')).toStdString();
}

class AccessibilityTest : public ZopFormTest {
protected:
    void SetUp() override { ASSERT_TRUE(start(std::string(BaseIni) + "[Rooms]\r\nRoom 1=Work\r\n")); }

    // The main window and each of its dialogs, built as the toolbar builds them.
    std::vector<QWidget*> everyWindow() {
        if (m_dialogs.empty()) {
            m_dialogs.push_back(std::make_unique<ConfZop>(*form, form.get()));
            m_dialogs.push_back(std::make_unique<ZopSearch>(*form, form.get()));
            m_dialogs.push_back(std::make_unique<ZopMail>(*form, form.get()));
            m_dialogs.push_back(std::make_unique<HelpFrm>(form.get()));
            m_dialogs.push_back(std::make_unique<AboutZop>(form->homeUrl(), form.get()));
            m_dialogs.push_back(std::make_unique<LinkChoice>([] { return ExtensionInstallResult{}; }, form.get()));
        }
        std::vector<QWidget*> windows{form.get()};
        for (const auto& dialog : m_dialogs)
            windows.push_back(dialog.get());
        return windows;
    }
    QWidget* window(const char* name) {
        for (QWidget* w : everyWindow())
            if (w->objectName() == QLatin1String(name))
                return w;
        ADD_FAILURE() << "no window " << name;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<QDialog>> m_dialogs;
};

TEST_F(AccessibilityTest, toolbarButtons_showTheHelpScreensWordsAsTooltips) {
    QWidget* help = window("HelpFrm");
    for (const ToolbarWords& entry : Toolbar) {
        auto* button = child<QToolButton>(entry.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(entry.words)) << entry.button;
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(entry.words)) << entry.button;
        // The legend on the help screen names the same button the same way.
        auto* legend = help->findChild<QToolButton*>(QLatin1String(entry.button));
        ASSERT_NE(legend, nullptr) << entry.button;
        EXPECT_EQ(legend->accessibleName(), button->toolTip()) << entry.button;
    }
}

TEST_F(AccessibilityTest, everyControlOfEveryWindow_hasAnAccessibleName) {
    for (QWidget* w : everyWindow()) {
        EXPECT_FALSE(controlsOf(w).isEmpty()) << qPrintable(w->objectName()) << ": the walk found no controls";
        EXPECT_EQ(unnamedControls(w), "");
    }
}

struct NamedControl {
    const char* window;
    const char* control;
    const char* name;
};

TEST_F(AccessibilityTest, textBoxesAreNamedByTheirCaptions_pictureButtonsByTheirWords) {
    const NamedControl cases[] = {
        {"ZopForm", "EntryList(0)", "Work"},
        {"ZopForm", "AddBtn(0)", "Add to Work"},
        {"ZopForm", "EntryList(1)", "Room  2"},
        {"ZopForm", "GrabList", "Session"},
        {"ConfZop", "NamIn", "Agent Name"},
        {"ConfZop", "FavURL", "Favorite Site URL"},
        {"ConfZop", "NSPath", "Netscape Path"},
        {"ConfZop", "ConfName(1)", "Folder 2 link name"},
        {"ConfZop", "SaveBtn", "Save Changes"},
        {"ZopSearch", "SearchCombo", "Search"},
        {"ZopMail", "MailText", "Mail address"},
        {"ZopMail", "ZopMail", "Create"},
        {"HelpFrm", "SSCommand4", "Send a mail"},
        {"AboutZop", "Command1", "OK"},
        {"LinkChoice", "OwnBrowserBtn", "The browser you already use"},
        {"ConfZop", "BrowserLink", "Which browser"},
    };
    for (const NamedControl& c : cases) {
        QWidget* w = window(c.window);
        ASSERT_NE(w, nullptr);
        auto* control = w->findChild<QWidget*>(QLatin1String(c.control));
        ASSERT_NE(control, nullptr) << c.window << "/" << c.control;
        EXPECT_EQ(control->accessibleName(), QString::fromUtf8(c.name)) << c.window << "/" << c.control;
    }
}

// The widgets that Tab reaches, going round once from the focus the window starts with.
QSet<QWidget*> tabCycle(QWidget* window) {
    QSet<QWidget*> reached;
    if (!window->focusWidget())
        QTest::keyClick(window, Qt::Key_Tab);
    QWidget* start = window->focusWidget();
    for (QWidget* at = start; at && !reached.contains(at); at = window->focusWidget()) {
        reached.insert(at);
        QTest::keyClick(at, Qt::Key_Tab);
    }
    return reached;
}

// "Window/Control" for every control on show that Tab never reaches, one a line. A composite control counts as
// reached when the focus lands on it, on its focus proxy or inside it.
// Left out on purpose: the help legend's pictures (a press does nothing) and the configuration dialog's one
// caption-less tab.
bool passedByOnPurpose(const QWidget* window, const QWidget* w) {
    if (window->objectName() == QLatin1String("HelpFrm"))
        return w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("Frame1") &&
               qobject_cast<const QAbstractButton*>(w);
    return window->objectName() == QLatin1String("ConfZop") && w->objectName() == QLatin1String("SSTab1");
}

std::string unreachedControls(QWidget* window) {
    const QSet<QWidget*> reached = tabCycle(window);
    QStringList missed;
    for (QWidget* w : controlsOf(window)) {
        if (!w->isVisibleTo(window) || !w->isEnabled() || passedByOnPurpose(window, w))
            continue;
        QWidget* proxy = w;
        while (proxy->focusProxy())
            proxy = proxy->focusProxy();
        const bool hit = std::any_of(reached.begin(), reached.end(),
                                     [&](QWidget* f) { return f == w || f == proxy || w->isAncestorOf(f); });
        if (!hit)
            missed << QStringLiteral("%1/%2").arg(window->objectName(), w->objectName());
    }
    return missed.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AccessibilityTest, everyControlOfEveryWindow_isReachedWithTab) {
    auto* rooms = child<QTabWidget>("ZopRooms");
    for (QWidget* w : everyWindow()) {
        w->show();
        QCoreApplication::processEvents();
        if (w == form.get()) {
            // Each tab shows controls of its own.
            for (int tab = 0; tab < rooms->count(); ++tab) {
                rooms->setCurrentIndex(tab);
                EXPECT_EQ(unreachedControls(w), "") << "tab " << tab;
            }
        } else {
            EXPECT_EQ(unreachedControls(w), "");
        }
        if (w != form.get())
            w->hide();
    }
}

// Tab stops only where there is something to do: not the legend's pictures, not a tab without a caption.
TEST_F(AccessibilityTest, tabPassesByWhatHasNothingToDo) {
    for (QWidget* w : everyWindow()) {
        w->show();
        QCoreApplication::processEvents();
        QStringList idle;
        for (QWidget* f : tabCycle(w)) {
            const auto* tabs = qobject_cast<QTabBar*>(f);
            if (passedByOnPurpose(w, f) || (tabs && tabs->count() < 2))
                idle << f->objectName();
        }
        EXPECT_EQ(idle.join(QLatin1Char(' ')).toStdString(), "") << w->objectName().toStdString();
        if (w != form.get())
            w->hide();
    }
}

// Every object a screen reader can reach from the window, by its accessible children.
QSet<QObject*> accessibleTree(QObject* root) {
    QSet<QObject*> objects;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        if (!iface)
            return;
        objects.insert(iface->object());
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return objects;
}

TEST_F(AccessibilityTest, helperLabels_areOutOfTheAccessibleTree_theControlsBesideThemIn) {
    form->show();
    for (int tab : {0, 2}) {
        child<QTabWidget>("ZopRooms")->setCurrentIndex(tab);
        const QSet<QObject*> tree = accessibleTree(form.get());
        for (const char* helper : {"GrabLabel", "Label1", "URLEcho"})
            EXPECT_FALSE(tree.contains(child<QWidget>(helper))) << helper << ", tab " << tab;
        for (const char* control : {"ZopPanel", "SearchBtn", "ZopRooms", "EntryList(0)", "GrabList", "AddBtn(1)"})
            EXPECT_TRUE(tree.contains(child<QWidget>(control))) << control << ", tab " << tab;
    }
    // The filtered parents still know their children's places.
    QAccessibleInterface* grabList = QAccessible::queryAccessibleInterface(child<QWidget>("GrabList"));
    ASSERT_NE(grabList, nullptr);
    QAccessibleInterface* rooms = grabList->parent();
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(rooms->child(rooms->indexOfChild(grabList)), grabList);
}

// The names a screen reader reads for the entries of a list, in order.
QStringList entryNames(QListWidget* list) {
    QStringList names;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface* entry = iface->child(i);
        if (entry && entry->role() == QAccessible::ListItem)
            names << entry->text(QAccessible::Name);
    }
    return names;
}

TEST_F(AccessibilityTest, listEntries_readAsTheirNames) {
    form.reset();
    ASSERT_TRUE(start(std::string(BaseIni) + "[Room 1]\r\nLinks=2\r\nLink 1=Café,http://c.example/\r\n"
                                             "Link 2=News, daily,http://n.example/\r\n"));
    form->show();
    child<QTabWidget>("ZopRooms")->setCurrentIndex(0);
    EXPECT_EQ(entryNames(child<QListWidget>("EntryList(0)")), (QStringList{"Café", "News"}));

    fake->queuePage(PageInfo{"http://a.example/x,y", "Hello, world"});
    fake->queuePage(PageInfo{"http://untitled.example/", ""});
    for (int i = 0; i < 2; ++i) {
        tick();
        settle();
    }
    child<QTabWidget>("ZopRooms")->setCurrentIndex(2);
    EXPECT_EQ(entryNames(child<QListWidget>("GrabList")), (QStringList{"http://untitled.example/", "Hello, world"}));
}

TEST_F(AccessibilityTest, renamedFolder_renamesItsControls) {
    form->setFolderCaption(2, QStringLiteral("Fun"));
    EXPECT_EQ(child<QWidget>("EntryList(1)")->accessibleName(), "Fun");
    EXPECT_EQ(child<QWidget>("AddBtn(1)")->accessibleName(), "Add to Fun");
}

} // namespace
