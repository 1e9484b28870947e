#pragma once
// What the agent knows of a Chromium's tabs, kept current from the browser's own events: which tabs exist, what
// they show, and which one the user sees. Plain data: the link feeds it, nothing here talks to the browser.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct CdpTab {
    enum class Visibility { Unknown, Visible, Hidden };

    QString targetId;
    QString url;   // as the browser last reported it (during a load, the URL being loaded)
    QString title; // the same; may be a fallback ("host/path") until the page's own title arrives
    QString browserContextId;
    bool defaultContext = true; // false for incognito and other separate contexts
    Visibility visibility = Visibility::Unknown;
    bool crashed = false;
    QString sessionId; // our attached session, "" while none
};

class CdpTabPicture {
public:
    // A Target.targetInfo from targetCreated, targetInfoChanged or attachedToTarget. Only tabs are kept: pages that
    // are not prerendered or otherwise hidden from the tab strip. False when the target is not (or no longer) one.
    bool update(const QJsonObject& targetInfo);
    void remove(const QString& targetId);

    // The context every tab opened by the user's own windows is in; "" until known (then every tab counts as in it).
    void setDefaultContext(const QString& browserContextId);

    void setVisibility(const QString& targetId, CdpTab::Visibility visibility);
    void setCrashed(const QString& targetId, bool crashed);
    void setSession(const QString& targetId, const QString& sessionId);
    // The tab whose session that was, "" when none; the tab keeps no session and its visibility is unknown again.
    QString dropSession(const QString& sessionId);

    QString targetOfSession(const QString& sessionId) const;
    const CdpTab* find(const QString& targetId) const;
    // Every tab, in the order the browser first reported them.
    QList<CdpTab> tabs() const;
    bool isEmpty() const { return m_tabs.isEmpty(); }

    // The tab that said "visible" last and has not said "hidden" since; nullopt while no tab is known visible.
    std::optional<QString> onShow() const;
    // Tabs showing url: exact matches first, then matches without the fragment; the tab on show first in each
    // group, then those that were on show most recently.
    QList<CdpTab> findByUrl(const QString& url) const;
    // A best guess when none is known visible: preferred (the tab used last) unless it is known hidden, then the
    // first tab not known hidden, then the first tab. "" without tabs.
    QString bestGuess(const QString& preferred) const;

private:
    struct Entry {
        CdpTab tab;
        quint64 visibleSince = 0; // order of the "visible" reports
    };
    Entry* entry(const QString& targetId);
    const Entry* entry(const QString& targetId) const;

    QList<Entry> m_tabs;
    QString m_defaultContext;
    quint64 m_reports = 0;
};
