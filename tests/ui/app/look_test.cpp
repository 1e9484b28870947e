// Every window keeps its grey look readable whatever the desktop's palette: a dark system palette must not leave
// light text on the grey, or dark text on dark fields.
#include "../main/zop_form_fixture.h"
#include "dark_desktop.h"

#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/dialogs/help_frm.h"
#include "ui/dialogs/zop_mail.h"
#include "ui/dialogs/zop_search.h"
#include "ui/main/folder_list.h"
#include "ui/widgets/picture_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyleFactory>
#include <cmath>

namespace {

// Relative luminance and contrast ratio as the WCAG define them; 4.5 is their floor for normal text.
double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a widget's text stands on: its own field, else what the nearest filled ancestor paints.
QColor groundOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->autoFillBackground() || p->isWindow())
            return p->palette().color(p->backgroundRole());
    }
    return {};
}

// "Window/Control: ratio" for each text below the floor, one a line.
std::string unreadable(const QWidget* window) {
    QStringList found;
    const auto note = [&](const QWidget* w, const QColor& text, const QColor& ground) {
        const double ratio = contrast(text, ground);
        if (ratio < 4.5)
            found << QStringLiteral("%1/%2: %3 (%4 on %5)")
                         .arg(window->objectName(), w->objectName(), QString::number(ratio, 'f', 2), text.name(),
                              ground.name());
    };
    const auto widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (w->window() != window || !w->isVisibleTo(window) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QPalette& p = w->palette();
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty())
            note(w, p.color(w->foregroundRole()), groundOf(w));
        else if (qobject_cast<const QGroupBox*>(w))
            note(w, p.color(QPalette::WindowText), groundOf(w));
        else if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QListWidget*>(w))
            note(w, p.color(QPalette::Text), p.color(QPalette::Base));
        else if (qobject_cast<const QPushButton*>(w))
            note(w, p.color(QPalette::ButtonText), p.color(QPalette::Button));
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

class LookTest : public ZopFormTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_saved = QApplication::palette();
        QApplication::setPalette(std::string(GetParam()) == "dark" ? DarkDesktop()
                                                                   : QApplication::style()->standardPalette());
        useClassicStyle(); // as the program does, over the desktop's palette
        ASSERT_TRUE(start(std::string(BaseIni) + "[Rooms]\r\nRoom 1=Work\r\n"));
    }
    void TearDown() override {
        dialogs.clear();
        form.reset();
        QApplication::setPalette(m_saved);
    }

    std::vector<std::unique_ptr<QDialog>> dialogs;

private:
    QPalette m_saved;
};

TEST_P(LookTest, everyWindowsTexts_standOutFromTheirGround) {
    dialogs.push_back(std::make_unique<ConfZop>(*form, form.get()));
    dialogs.push_back(std::make_unique<ZopSearch>(*form, form.get()));
    dialogs.push_back(std::make_unique<ZopMail>(*form, form.get()));
    dialogs.push_back(std::make_unique<HelpFrm>(form.get()));
    dialogs.push_back(std::make_unique<AboutZop>(form->homeUrl(), form.get()));
    EXPECT_EQ(unreadable(form.get()), "");
    for (const auto& dialog : dialogs)
        EXPECT_EQ(unreadable(dialog.get()), "");
    // One palette throughout: the grey of the windows, not the system's ground behind the agent's own.
    EXPECT_EQ(form->palette().color(QPalette::Base), dialogs.front()->palette().color(QPalette::Base));
}

// Menus are windows of their own and inherit no palette from the window they open over.
TEST_P(LookTest, menus_takeTheWindowsGrey) {
    std::unique_ptr<QMenu> folderMenu(form->findChild<FolderList*>(QStringLiteral("EntryList(0)"))->menu());
    QMenu sessionMenu(form.get()); // as Qt builds the session list's menu from its actions
    for (QMenu* menu : {folderMenu.get(), &sessionMenu}) {
        menu->ensurePolished(); // as at its first show
        EXPECT_EQ(menu->palette().color(QPalette::Window), form->palette().color(QPalette::Window));
        EXPECT_GE(contrast(menu->palette().color(QPalette::WindowText), menu->palette().color(QPalette::Window)), 4.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, LookTest, testing::Values("light", "dark"));

} // namespace
