#pragma once
// What the dialogs may change in, or ask of, the main window. The main window implements it; dialogs never see it
// otherwise.

#include <QString>

class AgentWindow {
public:
    virtual ~AgentWindow() = default;

    // Caption "Agent " + name.
    virtual void setAgentName(const QString& name) = 0;
    // Tab caption of folder n (1-based) and "-> " + caption on its add button.
    virtual void setFolderCaption(int n, const QString& caption) = 0;
    // Rebuilds every folder list from the settings file (the reload form: names only).
    virtual void reloadFolderLists() = 0;
    // The page monitor's interval; 0 stops it.
    virtual void setGrabSeconds(int seconds) = 0;
    // Makes the browser show url, through the main window's open-URL endpoint.
    virtual void OpenUrl(const QString& url) = 0;
    // Values set once at start-up.
    virtual QString searchUrlPrefix() const = 0;
    virtual QString homeUrl() const = 0;
};
