#include "bookmark_command.h"

#include "folders/bookmark_import.h"
#include "folders/folder_store.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/platform/single_instance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string link(const ImportedLink& l) {
    return l.name + " <" + l.url + ">";
}

// The socket to a running agent needs an event loop; nothing here needs a display.
std::unique_ptr<QCoreApplication> ensureCoreApplication() {
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 1;
    static char name[] = "roamling";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// "-" is standard output for an export and standard input for an import, as for most tools.
bool isStandardStream(const std::string& file) {
    return file == "-";
}

// Why the settings file cannot be read, "" when it can: an export of a file not read would be an empty one,
// claimed as done.
std::string unreadableSettings(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}

int exportBookmarks(const BookmarkCommand& command) {
    const std::string settings = ResolveIniPath(SettingsFile);
    if (const std::string why = unreadableSettings(settings); !why.empty()) {
        std::fprintf(stderr, "roamling: cannot read the settings file %s: %s\n", settings.c_str(), why.c_str());
        return 1;
    }
    std::string error;
    if (isStandardStream(command.file)) {
        const std::string text = ExportFoldersText(QDateTime::currentSecsSinceEpoch());
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "roamling: cannot write to standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (!ExportFoldersTo(command.file, error)) {
        std::fprintf(stderr, "roamling: cannot write %s: %s\n", command.file.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int importBookmarks(const BookmarkCommand& command) {
    BookmarkFile file;
    std::string error;
    const bool standardInput = isStandardStream(command.file);
    const std::string name = standardInput ? std::string("standard input") : command.file;
    bool read = false;
    if (standardInput) {
        QFile in;
        read = in.open(stdin, QIODevice::ReadOnly) && ReadBookmarkFileFrom(in, file, error);
        if (!read && error.empty())
            error = in.errorString().toStdString();
    } else {
        read = ReadBookmarkFileAt(command.file, file, error);
    }
    if (!read) {
        std::fprintf(stderr, "roamling: cannot read %s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    // Any file reads as a bookmark file; one without a single link was most likely not meant as one.
    if (file.links.empty()) {
        std::fprintf(stderr, "roamling: no links found in %s\n", name.c_str());
        return 1;
    }
    auto links = SelectBookmarkLinks(std::move(file), command.from);
    if (!links) {
        std::fprintf(stderr, "roamling: %s holds no folder named \"%s\"\n", name.c_str(), command.from->c_str());
        return 1;
    }
    bool added = false;
    bool failed = false;
    for (const ImportedLink& l : ImportBookmarkLinks(command.room, std::move(*links))) {
        if (l.outcome == ImportedLink::Outcome::Added) {
            std::printf("added: %s\n", link(l).c_str());
            added = true;
        } else if (l.outcome == ImportedLink::Outcome::NotStored) {
            std::printf("not stored: %s\n", link(l).c_str());
            failed = true;
        } else {
            std::printf("skipped: %s (%s)\n", link(l).c_str(), ImportReason(l.outcome).c_str());
        }
    }
    std::fflush(stdout);
    const std::string settings = ResolveIniPath(SettingsFile);
    if (failed)
        std::fprintf(stderr, "roamling: the settings file %s could not be written\n", settings.c_str());
    if (added) {
        const auto app = ensureCoreApplication();
        SingleInstance(QString::fromStdString(settings)).tellFoldersChanged();
    }
    return failed ? 1 : 0;
}

} // namespace

int RunBookmarkCommand(const BookmarkCommand& command) {
    return command.action == BookmarkCommand::Action::Export ? exportBookmarks(command) : importBookmarks(command);
}
