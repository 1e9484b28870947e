#pragma once
// The agent's own start page, shown by the Home button when no "HomeURL" is set: the agent's name, both folders
// with their links, the last searches and a search form, and the toolbar legend of the help screen. A pure
// function of what it shows; every text from the settings is HTML-escaped.

#include <QString>
#include <QStringList>
#include <vector>

struct StartPageLink {
    QString name;
    QString url;
};

struct StartPageFolder {
    QString caption;
    std::vector<StartPageLink> links;
};

struct StartPageLegendRow {
    QString pictureDataUrl; // a data: URL of the button's picture; empty for the about button's red "A"
    QString words;
};

struct StartPageContent {
    QString agentName;
    std::vector<StartPageFolder> folders;
    QStringList searches;    // as typed, newest first
    QString searchUrlPrefix; // the query is appended to it, form-encoded
    std::vector<StartPageLegendRow> legend;
    QString configurationHint;
};

QString BuildStartPage(const StartPageContent& content);
