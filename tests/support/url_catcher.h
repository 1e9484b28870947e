#pragma once
// Stands in for the desktop's handler of a URL scheme: register it with QDesktopServices::setUrlHandler(scheme,
// &catcher, "open") and it records what the program handed to the desktop.

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};
