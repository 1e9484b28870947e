#pragma once
// A main window that does nothing, for dialogs whose effect on it a test does not look at.

#include "ui/dialogs/agent_window.h"

class StubAgent : public AgentWindow {
public:
    void setAgentName(const QString&) override {}
    void setFolderCaption(int, const QString&) override {}
    void reloadFolderLists() override {}
    void setGrabSeconds(int) override {}
    void OpenUrl(const QString&) override {}
    QString searchUrlPrefix() const override { return {}; }
    QString homeUrl() const override { return {}; }
};
