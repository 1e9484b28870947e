#pragma once
// An AgentWindow that records every URL it is asked to open, with the settings file as it stood at that moment.

#include "temp_windir.h"
#include "ui/dialogs/agent_window.h"

#include <QStringList>
#include <string>
#include <vector>

class FakeAgent : public AgentWindow {
public:
    explicit FakeAgent(const TempWinDir& dir) : m_dir(dir) {}

    void setAgentName(const QString&) override {}
    void setFolderCaption(int, const QString&) override {}
    void reloadFolderLists() override {}
    void setGrabSeconds(int) override {}
    void OpenUrl(const QString& url) override {
        opened << url;
        fileAtRequest.push_back(m_dir.exists() ? m_dir.read() : std::string());
    }
    QString searchUrlPrefix() const override { return QStringLiteral("http://search.test/WW/IS/Titles?qt="); }
    QString homeUrl() const override { return QStringLiteral("http://home.test/"); }

    QStringList opened;
    std::vector<std::string> fileAtRequest;

private:
    const TempWinDir& m_dir;
};
