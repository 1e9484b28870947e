// Helper for the killed-during-Save test: opens the configuration dialog on $ROAMLING_WINDIR's settings file and
// saves over and over, alternating between two configurations, until it is killed. Prints "ready" once the first
// Save is done. Every confirmation is answered Yes.
#include "message_recorder.h"
#include "stub_agent.h"
#include "ui/dialogs/conf_zop.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageRecorder boxes;
    StubAgent agent;
    ConfZop conf(agent);
    conf.show();
    auto edit = [&](const char* name) { return conf.findChild<QLineEdit*>(QLatin1String(name)); };
    auto button = [&](const char* name) { return conf.findChild<QPushButton*>(QLatin1String(name)); };
    QListWidget* links = conf.findChild<QListWidget*>(QStringLiteral("ConfList(0)"));
    if (!links || !edit("NamIn") || !button("SaveBtn"))
        return 2;

    for (unsigned round = 0;; ++round) {
        const bool b = round % 2 != 0;
        conf.show();
        edit("NamIn")->setText(b ? "AgentB" : "AgentA");
        edit("GrabTime")->setText(b ? "7" : "5");
        edit("FavLabel")->setText(b ? "FavB" : "FavA");
        edit("FavURL")->setText(b ? "http://b.example/" : "http://a.example/");
        edit("ConfCaption(0)")->setText(b ? "CapB" : "CapA");
        // Three links or four: the count and the fourth record change with every Save.
        if (links->count() > 3) {
            links->setCurrentRow(links->count() - 1);
            button("DelBtn")->click();
        } else {
            edit("ConfName(0)")->setText("Four");
            edit("ConfURL(0)")->setText("http://four.example/");
            button("AddBtn")->click();
        }
        button("SaveBtn")->click();
        if (round == 0 && write(STDOUT_FILENO, "ready\n", 6) != 6)
            return 3;
    }
}
