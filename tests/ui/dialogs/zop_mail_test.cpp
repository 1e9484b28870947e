/*
 * Drives the small mail dialog as a user would and checks what reaches the agent. Each test opens
 * a real ZopMail on a FakeAgent, finds the controls by object name, types or clicks, and then
 * reads the addresses recorded in agent.opened. The dialog's result tells the two ways out apart:
 * DialogHidden after sending, where the same object can be shown again with its text, and
 * DialogDiscarded after Cancel or a close.
 */
#include "fake_agent.h"
#include "temp_windir.h"
#include "ui/dialogs/dialog_result.h"
#include "ui/dialogs/zop_mail.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ZopMailTest : public ::testing::Test {
protected:
    std::unique_ptr<ZopMail> openDialog() {
        auto dialog = std::make_unique<ZopMail>(agent);
        dialog->show();
        return dialog;
    }
    static QLineEdit* mailText(ZopMail& d) { return d.findChild<QLineEdit*>(QStringLiteral("MailText")); }
    static QPushButton* button(ZopMail& d, const char* name) {
        return d.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Must stay above agent, which is constructed from it.
    TempWinDir dir;
    FakeAgent agent{dir};
};

TEST_F(ZopMailTest, window_hasItsCaptionSizeAndControls) {
    auto d = openDialog();
    EXPECT_EQ(d->objectName(), "ZopMail");
    EXPECT_EQ(d->windowTitle(), "ZopMail");
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_EQ(d->size(), QSize(350, 70));
    EXPECT_EQ(button(*d, "ZopMail")->text(), "Create");
    EXPECT_TRUE(button(*d, "ZopMail")->isDefault());
    EXPECT_EQ(button(*d, "Command1")->text(), "Cancel");
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("Label1"))->text(), "Type an address in the box and press Create");
    auto* envelope = d->findChild<QWidget*>(QStringLiteral("Image1"));
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->y(), mailText(*d)->y()) << "level with the address box, off the top edge";
    // QRect::bottom() is the last row inside the rectangle, so in a window 70 high the envelope
    // may reach row 69.
    EXPECT_LE(envelope->geometry().bottom(), d->height() - 1);
    EXPECT_EQ(mailText(*d)->text(), "");
    EXPECT_EQ(d->focusWidget(), mailText(*d));
    // The hint shows in full and stays clear of the Cancel button.
    auto* hint = d->findChild<QLabel*>(QStringLiteral("Label1"));
    // A label narrower than its size hint would cut the text off.
    EXPECT_GE(hint->width(), hint->sizeHint().width());
    EXPECT_FALSE(hint->geometry().intersects(button(*d, "Command1")->geometry()));
}

class MailTextTest : public ZopMailTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MailTextTest, create_sendsMailtoWithTheTextUnchanged) {
    auto d = openDialog();
    const QString typed = QString::fromUtf8(GetParam());
    mailText(*d)->setText(typed);
    QTest::mouseClick(button(*d, "ZopMail"), Qt::LeftButton);
    // The text goes out without trimming or encoding: the empty one gives "mailto:" alone, and
    // "%20" stays "%20" instead of becoming "%2520".
    EXPECT_EQ(agent.opened, QStringList({QStringLiteral("mailto:") + typed}));
    EXPECT_EQ(d->result(), DialogHidden);
    EXPECT_FALSE(d->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Texts, MailTextTest,
                         ::testing::Values("someone@example.org", "", " two  blanks ", "a+b&c=d?e#f%20",
                                           "J\xC3\xBCrgen <j@example.de>"));

TEST_F(ZopMailTest, create_keepsTheAddressForTheNextOpening) {
    auto d = openDialog();
    mailText(*d)->setText(QStringLiteral("kept@example.org"));
    // Return in the text box has to reach Create, the default button.
    QTest::keyClick(mailText(*d), Qt::Key_Return);
    EXPECT_EQ(agent.opened, QStringList({QStringLiteral("mailto:kept@example.org")}));
    EXPECT_EQ(d->result(), DialogHidden);
    d->show();
    EXPECT_EQ(mailText(*d)->text(), "kept@example.org");
}

TEST_F(ZopMailTest, cancelAndClose_discardWithoutSending_escapeDoesNothing) {
    auto d = openDialog();
    mailText(*d)->setText(QStringLiteral("x@example.org"));
    // Sent to the text box, where the focus is, so the key has to pass through it without closing
    // the dialog.
    QTest::keyClick(mailText(*d), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    QTest::mouseClick(button(*d, "Command1"), Qt::LeftButton);
    EXPECT_EQ(d->result(), DialogDiscarded);
    EXPECT_FALSE(d->isVisible());

    auto other = openDialog();
    other->close();
    EXPECT_EQ(other->result(), DialogDiscarded);
    EXPECT_TRUE(agent.opened.isEmpty());
    // Neither way out may leave a settings file, or anything else, in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
