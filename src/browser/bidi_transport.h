#pragma once
// Firefox through WebDriver BiDi on a loopback port. Firefox allows one session at a time and keeps a session
// whose socket dropped, so every exchange opens a short session and always ends it.

#include "browser_transport.h"

#include <QObject>
#include <QString>
#include <memory>

// Starts Firefox on its private profile with remote control on a loopback port, or reuses the instance already
// running on that profile. nullptr when it cannot be started.
std::unique_ptr<BrowserTransport> StartFirefoxBidi(const QString& executable, QObject* parent);
