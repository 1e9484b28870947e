#pragma once
// Firefox's tabs as its held BiDi session reports them: the tree read once when the session opens, then
// browsingContext events for tabs and navigations, and the agent's page script for visibility and title. Nothing
// here talks to Firefox; the transport feeds it and asks it which tab is on show.

#include "bidi_message.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

struct BidiTab {
    enum class Shown { Unknown, Visible, Hidden };

    QString context;
    QString url; // the committed URL
    QString title;
    QString userContext;
    QString clientWindow;
    Shown shown = Shown::Unknown;
    // Firefox's remote agent does not say which windows are private, nor can a page script tell. A private window
    // opens its tabs on about:privatebrowsing, so a window counts as private once one of its tabs showed that page.
    // A private window opened straight onto a link ("Open link in new private window") is not recognised.
    bool isPrivate = false;
    // The title belongs to the document at url; a report for a document not committed yet waits here.
    QString titleUrl;
    quint64 shownSeq = 0; // when it last became visible or its window took the focus; the highest is on show

    bool titleKnown() const { return !titleUrl.isEmpty() && titleUrl == url; }
};

class BidiTabPicture {
public:
    void clear();

    // A browsingContext.getTree {maxDepth:0} result: the tabs in tab-strip order. What events already told about a
    // tab is kept.
    void setTree(const QJsonObject& treeResult);

    // A later getTree result: tabs that show only a blank page take the tree's URL. Firefox gives a tab it
    // restores at its start its URL without any event, sometimes after the first tree was read.
    void updateBlankUrls(const QJsonObject& treeResult);
    // Some tab shows only a blank page (a new tab, or one Firefox is still restoring).
    bool hasBlankTabs() const;

    // browsingContext.* events; those of frames and unknown contexts are ignored. True when the picture changed.
    bool handleEvent(const BidiMessage& event);

    // What the page script sent or returned: ["why", visibilityState, title, href]. why is "focus" when the
    // window took the focus. False for a report that is not one, or from a context that is not a tab.
    bool handleReport(const QString& context, const QJsonValue& report);

    // The script could not run in this tab (no document, or it never answered): count its state as hidden, so it
    // does not hold up the decision.
    void markUnanswered(const QString& context);

    // The tab on show: the visible tab that became visible last.
    std::optional<BidiTab> onShow() const;
    // Known well enough to act on: a tab is on show, or every tab's state is known (all hidden: a minimised window).
    bool decided() const;
    // When no tab is on show: the first tab whose page answered, else the first tab.
    std::optional<BidiTab> bestGuess() const;

    // In tab-strip order as far as known (tabs opened later are appended).
    const std::vector<BidiTab>& tabs() const { return m_tabs; }
    const BidiTab* find(const QString& context) const;
    // Tabs showing url: exact matches first, then matches without the fragment; the tab on show first in each group.
    std::vector<BidiTab> findByUrl(const QString& url) const;

private:
    BidiTab* tab(const QString& context);
    BidiTab& add(const QJsonObject& info);
    bool handleTabEvent(const BidiMessage& event);
    void notePrivateWindows();

    std::vector<BidiTab> m_tabs;
    QSet<QString> m_privateWindows;
    quint64 m_seq = 0;
};

// The payload of a script.message event on channel: the source context and the plain value sent. nullopt for
// another channel or a payload of another shape.
std::optional<std::pair<QString, QJsonValue>> BidiChannelMessage(const BidiMessage& event, const QString& channel);
