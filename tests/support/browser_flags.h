#pragma once
// The one list of what a test's browser is started with: what this machine needs, and nothing that changes what a
// user's browser does with windows and tabs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <unistd.h>

// No first-run pages or default-browser question, and no traffic beyond 127.0.0.1.
inline const QStringList ChromiumQuietFlags = {"--no-first-run", "--no-default-browser-check",
                                               "--disable-background-networking", "--disable-component-update",
                                               "--disable-sync"};
// The link suites' browsers add: no GPU on Xvfb, and no keyring prompt.
inline const QStringList ChromiumTestFlags =
    ChromiumQuietFlags + QStringList{"--disable-gpu", "--password-store=basic"};

// For a Chromium the test starts itself (the agent adds this on its own starts): as root Chromium refuses to start
// with its sandbox.
inline QStringList WithChromiumSandboxRule(QStringList flags) {
    if (geteuid() == 0)
        flags << QStringLiteral("--no-sandbox");
    return flags;
}

// A Firefox profile in daily use: no first-run pages, no questions on closing, no updates or reports sent out.
inline const QByteArray FirefoxQuietPrefs = "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                            "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                            "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                            "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                                            "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
                                            "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                            "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
                                            "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                                            "user_pref(\"app.update.enabled\", false);\n"
                                            "user_pref(\"browser.tabs.warnOnClose\", false);\n"
                                            "user_pref(\"browser.warnOnQuitShortcut\", false);\n";
