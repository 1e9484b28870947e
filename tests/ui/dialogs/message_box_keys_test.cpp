// The on-screen boxes of the message-box seam: Escape answers no confirmation; Enter takes the default, Yes.
#include "ui/platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs act on the box as soon as it is up; act returns once it has answered it.
void whenBoxShows(std::function<void(QMessageBox*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            poll->stop();
            act(box);
        }
    });
    poll->start(5);
}

TEST(MessageBoxKeys, confirm_escapeDoesNothingAndEnterSaysYes) {
    bool stillOpenAfterEscape = false;
    whenBoxShows([&](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        QApplication::processEvents();
        stillOpenAfterEscape = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(MessageBox::confirm(nullptr, QStringLiteral("Please confirm:\rAdd: x")));
    EXPECT_TRUE(stillOpenAfterEscape);
}

TEST(MessageBoxKeys, confirm_noButtonSaysNo) {
    whenBoxShows([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    EXPECT_FALSE(MessageBox::confirm(nullptr, QStringLiteral("Delete?")));
}

TEST(MessageBoxKeys, inform_escapeStillClosesTheOkBox) {
    bool closedByEscape = false;
    whenBoxShows([&](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        QApplication::processEvents();
        closedByEscape = !box->isVisible();
        // A box that stays must not hang the test: OK ends it, and the expectation below says what went wrong.
        if (!closedByEscape)
            box->button(QMessageBox::Ok)->click();
    });
    MessageBox::inform(nullptr, QStringLiteral("OK. Entry added to list!"));
    EXPECT_TRUE(closedByEscape);
}

} // namespace
