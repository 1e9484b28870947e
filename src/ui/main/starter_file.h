#pragma once
// A first start installs the starter settings file (as `make run` and an installer would), so a new user gets a
// working agent from the menu.

#include <QString>
#include <functional>

struct StarterInstall {
    enum class Outcome { Existing, Installed, Failed };
    Outcome outcome = Outcome::Existing;
    QString path;    // the settings file, installed or found
    QString browser; // the "Netscape" value written, empty when no browser was found
    QString error;   // why the file could not be created
};

// Installs the starter file into the Windows directory when no settings file is there. detectBrowser gives the
// "Netscape" value (empty: the line is left out and the first start asks for it).
StarterInstall InstallStarterFile(const std::function<QString()>& detectBrowser);

// What a later start puts into "Netscape" instead of stored: the detection's answer when stored is empty or names a
// place that no longer holds a browser (one installed since the first start, or one that moved); empty to keep it.
QString RedetectedBrowser(const QString& stored, const std::function<QString()>& detectBrowser);

// The starter file's text, with "Netscape" set to browserSetting or left out when that is empty.
QString StarterText(const QString& browserSetting);
