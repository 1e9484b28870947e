#pragma once
// A ZopForm over a fresh settings directory, a scripted browser and recorded message boxes.

#include "fake_transport.h"
#include "message_recorder.h"
#include "temp_windir.h"
#include "ui/main/link_label.h"
#include "ui/main/zop_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class ZopFormTest : public ::testing::Test {
protected:
    static constexpr const char* BaseIni = "[ZOP]\r\nMyName=Bob\r\nNetscape=/opt/browser\r\n";

    ZopForm::TransportFactory factory() {
        return [this](const QString& dir, const QString& linkMode, QObject* parent) {
            ++starts;
            startedDir = dir;
            startedLinkMode = linkMode;
            auto transport = std::make_unique<FakeTransport>(parent);
            fake = transport.get();
            return std::unique_ptr<BrowserTransport>(std::move(transport));
        };
    }

    // A window over the scripted browser. "/opt/browser" holds no browser, so a start would look for one: the
    // machine's own browsers stay out of these tests.
    void makeForm() {
        form = std::make_unique<ZopForm>(factory());
        form->setBrowserDetector([] { return QString(); });
    }
    // Writes ini (when given), builds the window and runs its start-up.
    bool start(const std::string& ini) {
        if (!ini.empty())
            dir.write(ini);
        makeForm();
        return form->Form_Load();
    }
    void startShown(const std::string& ini) {
        ASSERT_TRUE(start(ini));
        form->show();
        QCoreApplication::processEvents();
    }

    template <class T> T* child(const char* name) const {
        T* widget = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The window is driven as the user and the clock drive it: a press of a button, a double click on an entry,
    // the monitor's interval ending, a reply from the browser.
    void press(const char* name) const { child<QAbstractButton>(name)->click(); }
    static void doubleClick(QListWidget* list, int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void tick() const { QMetaObject::invokeMethod(child<QTimer>("GrabTimer"), "timeout"); }
    // Any reply, also one no browser would send, as the link hands it to the monitor.
    void reply(const QString& text) const { emit child<LinkLabel>("GrabLabel")->endpoint().replied(text); }

    // Lets the scripted browser's asynchronous answers arrive.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Hides the next modal dialog as soon as its loop runs, after letting the test look at it.
    static void closeNextModal(std::function<void(QWidget*)> look) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, look = std::move(look)] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                look(modal);
                modal->hide();
                poll->deleteLater();
            }
        });
        poll->start(5);
    }

    // outer height in twips, as the window rules count it
    int outerHeight() const { return form->height() * 15 + 400; }
    int outerWidth() const { return form->width() * 15 + 120; }

    TempWinDir dir;
    // The agent's data directory (its start page) inside the test's own directory.
    ScopedEnv dataHome{"XDG_DATA_HOME", dir.path() + "/data"};
    MessageRecorder messages;
    FakeTransport* fake = nullptr;
    int starts = 0;
    QString startedDir;
    QString startedLinkMode;
    std::unique_ptr<ZopForm> form;
};
