/*
 * Checks the two information screens, the help legend and the about box, by building each dialog,
 * finding its widgets by object name and comparing text, geometry and behaviour. Two helpers hold
 * what the screens have in common: one compares each label's box with its text, the window and the
 * buttons, the other drives the OK button, Escape and close. The label check runs on a dialog that
 * is already shown, while the OK helper shows the dialog itself and leaves it hidden. The help
 * test walks a table that ties each button to its label and caption.
 */
#include "ui/dialogs/about_zop.h"
#include "ui/dialogs/dialog_result.h"
#include "ui/dialogs/help_frm.h"
#include "ui/widgets/picture_button.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Every label shows its whole caption: its box holds the text in the font it uses, lies inside the window and runs
// under no button.
void expectNoClippedLabel(QWidget& window) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        // The size hint is the space the text needs in the label's own font, so a larger font or
        // longer caption fails here even if the box was not changed.
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_GE(label->height(), label->sizeHint().height());
        // Labels and buttons may sit inside a group box, where their own coordinates start at that
        // box. Mapping both to the window makes their rectangles comparable.
        const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(window.rect().contains(inWindow));
        // Searching for QAbstractButton covers push buttons and tool buttons alike.
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            const QRect buttonRect(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_FALSE(inWindow.intersects(buttonRect)) << button->objectName().toStdString();
        }
    }
}

// OK is the default button and leads the tab order; it hides the screen, as the title bar's close does; Escape
// and the rest of the screen do nothing.
void expectOkHides(QDialog& d) {
    d.show();
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("Command1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(d.focusWidget(), ok);
    // Escape is tried while the dialog is still visible, since the OK click that follows hides it.
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(d.result(), DialogHidden);
    EXPECT_FALSE(d.isVisible());
    // Clears the result left by the OK click. Without this the last check would pass even if close
    // set no result of its own.
    d.setResult(0);
    d.show();
    d.close();
    EXPECT_EQ(d.result(), DialogHidden);
    EXPECT_FALSE(d.isVisible());
}

// One row of the help legend: the object names of a button and its label, and the words the label
// must show.
struct LegendRow {
    const char* button;
    const char* label;
    const char* caption;
};

// The order does not matter to the test, because widgets are looked up by name. A button added to
// the legend is tested only once it has a row here.
constexpr LegendRow Legend[] = {
    {"FavBtn", "Label1", "Favorite Web site"},       {"NewBtn", "Label2", "New sites on the Web"},
    {"NewsBtn", "Label3", "World news on the Web"},  {"SearchBtn", "Label4", "Search the Web"},
    {"SSCommand4", "Label5", "Send a mail"},         {"ToolbarBtn", "Label6", "Toolbar Agent"},
    {"FullScreenBtn", "Label7", "Regular Agent"},    {"ZopBtn", "Label8", "Agent Home Page"},
    {"SSCommand2", "Label9", "Configure the Agent"}, {"AboutBtn", "Label10", "About the Agent"},
    {"SSCommand1", "Label11", "This screen"},
};

TEST(HelpFrmTest, window_hasCaptionSizeFramesAndHint) {
    HelpFrm d;
    EXPECT_EQ(d.objectName(), "HelpFrm");
    EXPECT_EQ(d.windowTitle(), "Roamling Help");
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.size(), QSize(531, 265));
    EXPECT_EQ(d.pos(), QPoint(83, 140));
    EXPECT_EQ(d.findChild<QGroupBox*>(QStringLiteral("Frame1"))->title(), "ToolBar");
    EXPECT_EQ(d.findChild<QGroupBox*>(QStringLiteral("Frame2"))->title(), "Configuration");
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("Label12"))->text(),
              "Use the configuration dialog to set up the personal folders and your favorite Web site.");
    // The dialog is shown before the labels are measured, so their fonts and positions are the
    // ones the user gets.
    d.show();
    expectNoClippedLabel(d);
}

TEST(HelpFrmTest, legend_showsEveryToolbarButtonWithItsWords_andTheButtonsDoNothing) {
    HelpFrm d;
    d.show();
    auto* frame = d.findChild<QGroupBox*>(QStringLiteral("Frame1"));
    for (const LegendRow& row : Legend) {
        SCOPED_TRACE(row.button);
        // Searches below Frame1 and not the whole dialog, so a button placed in another frame
        // would not be found.
        auto* button = frame->findChild<PictureButton*>(QString::fromLatin1(row.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(29, 25));
        EXPECT_FALSE(button->autoRaise());
        EXPECT_EQ(frame->findChild<QLabel*>(QString::fromLatin1(row.label))->text(), row.caption);
        // A label lies to the right of its button, not under it.
        EXPECT_GT(frame->findChild<QLabel*>(QString::fromLatin1(row.label))->x(), button->geometry().right());
        // These are pictures for the legend, so a click must neither close the screen nor set a
        // result.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.result(), 0);
    }
    // This button carries a bold red letter in place of a picture, so its text and colour are
    // checked, and FavBtn serves as the contrast with a real icon.
    auto* about = frame->findChild<PictureButton*>(QStringLiteral("AboutBtn"));
    EXPECT_EQ(about->text(), "A");
    EXPECT_TRUE(about->icon().isNull());
    EXPECT_EQ(about->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    EXPECT_TRUE(about->font().bold());
    EXPECT_FALSE(frame->findChild<PictureButton*>(QStringLiteral("FavBtn"))->icon().isNull());
}

TEST(HelpFrmTest, ok_hides) {
    HelpFrm d;
    expectOkHides(d);
}

TEST(AboutZopTest, window_showsLogoVersionHomeAndContact) {
    // The home address is passed in by the caller and must appear unchanged in Label3.
    AboutZop d(QStringLiteral("http://home.test/agent/"));
    EXPECT_EQ(d.objectName(), "AboutZop");
    EXPECT_EQ(d.windowTitle(), "About Roamling");
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.size(), QSize(322, 385));
    EXPECT_EQ(d.pos(), QPoint(181, 141));

    auto* logo = d.findChild<StretchedPicture*>(QStringLiteral("Image1"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixmap().size(), QSize(61, 61));
    // The picture is 61 by 61 pixels but its widget is 141 by 85, so it is drawn stretched and not
    // at its own size.
    EXPECT_EQ(logo->geometry(), QRect(84, 4, 141, 85));

    auto* version = d.findChild<QLabel*>(QStringLiteral("Label2"));
    EXPECT_EQ(version->text(), VersionText);
    // Repeats the text literally beside the constant, so changing VersionText also requires a
    // change here.
    EXPECT_EQ(version->text(), "Version: 0.9 Beta 2");
    EXPECT_DOUBLE_EQ(version->font().pointSizeF(), 9.75);
    EXPECT_TRUE(version->font().bold());
    EXPECT_TRUE(version->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("Label3"))->text(), "http://home.test/agent/");
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("Label4"))->text(), "mailto:agent@roamling.example");
    d.show();
    expectNoClippedLabel(d);
}

TEST(AboutZopTest, ok_hides) {
    AboutZop d(QStringLiteral("http://home.test/"));
    expectOkHides(d);
}

} // namespace
