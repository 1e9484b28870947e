/*
 * Writes an ini text into a temporary settings folder, shows the dialog on it and lets a test work
 * its controls by object name, as a user would. What the dialog asks of the main window lands in
 * the fake agent's lists, and what it stores is read back from the file. A test calls open()
 * first, because the control helpers search in the dialog, which does not exist before.
 */
#pragma once
// A ConfZop over a fresh settings file, a recording main window and scripted message boxes.

#include "message_recorder.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"
#include "ui/dialogs/agent_window.h"
#include "ui/dialogs/conf_zop.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class FakeAgent : public AgentWindow {
public:
    void setAgentName(const QString& name) override { names << name; }
    void setFolderCaption(int n, const QString& caption) override { captions.emplace_back(n, caption); }
    void reloadFolderLists() override { ++reloads; }
    void setGrabSeconds(int seconds) override { grabSeconds.push_back(seconds); }
    void OpenUrl(const QString& url) override { opened << url; }
    QString searchUrlPrefix() const override { return {}; }
    QString homeUrl() const override { return {}; }

    // Opened links are not counted: after OpenUrl alone the agent is still untouched.
    bool untouched() const { return names.isEmpty() && captions.empty() && reloads == 0 && grabSeconds.empty(); }

    QStringList names;
    std::vector<std::pair<int, QString>> captions;
    int reloads = 0;
    std::vector<int> grabSeconds;
    QStringList opened;
};

class ConfZopTest : public ::testing::Test {
protected:
    // The settings file the dialog starts from; "Netscape" set so that the dialog may leave.
    static constexpr const char* BaseIni = "[ZOP]\nMyName=Max\nNetscape=/opt/browser\n";

    // The file is written before the dialog is made, since the first showing loads it. A second
    // call rewrites the file, but the existing dialog keeps what it loaded.
    void open(const std::string& ini = BaseIni) {
        dir.write(ini);
        openAgain();
    }
    // Shows the same dialog once more (the second showing does not load).
    void openAgain() {
        if (!dlg)
            dlg = std::make_unique<ConfZop>(agent);
        dlg->show();
    }

    // A wrong name or type fails the test with the name in the message, but does not stop it: the
    // null goes back to the caller.
    template <class T = QLineEdit> T* w(const QString& name) const {
        T* widget = dlg->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* edit(const char* name) const { return w(QString::fromLatin1(name)); }
    QListWidget* list(int i) const { return w<QListWidget>(QStringLiteral("ConfList(%1)").arg(i)); }
    QLineEdit* confName(int i) const { return w(QStringLiteral("ConfName(%1)").arg(i)); }
    QLineEdit* confUrl(int i) const { return w(QStringLiteral("ConfURL(%1)").arg(i)); }
    void click(const char* button) const {
        QTest::mouseClick(w<QPushButton>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    // The texts come in row order, so comparing the list also checks the order.
    static QStringList items(const QListWidget* l) {
        QStringList out;
        for (int k = 0; k < l->count(); ++k)
            out << l->item(k)->text();
        return out;
    }

    // Reads the file and not the dialog's fields, so a test sees only what was really stored.
    std::string ini(const char* section, const std::string& key) const {
        return ReadIniString(SettingsFile, section, key);
    }

    TempWinDir dir;
    MessageRecorder boxes;
    FakeAgent agent;
    // Declared last and so destroyed first, while the agent it was built with and the settings
    // folder still exist.
    std::unique_ptr<ConfZop> dlg;
};
