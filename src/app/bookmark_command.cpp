#include "bookmark_command.h"

#include "folders/bookmark_import.h"
#include "folders/folder_store.h"
#include "settings/roamling_constants.h"
#include "settings/settings_file.h"
#include "ui/platform/single_instance.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr const char* Usage = "Usage: roamling --export-bookmarks FILE\n"
                              "       roamling --import-bookmarks FILE --room N [--from NAME]\n"
                              "  N is 1 or 2; NAME is a folder of the file (with the folders inside it).\n";

int usageError(const char* what) {
    std::fprintf(stderr, "roamling: %s\n%s", what, Usage);
    return 2;
}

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

int exportBookmarks(const BookmarkCommand& command) {
    std::string error;
    if (!ExportFoldersTo(command.file, error)) {
        std::fprintf(stderr, "roamling: cannot write %s: %s\n", command.file.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int importBookmarks(const BookmarkCommand& command) {
    BookmarkFile file;
    std::string error;
    if (!ReadBookmarkFileAt(command.file, file, error)) {
        std::fprintf(stderr, "roamling: cannot read %s: %s\n", command.file.c_str(), error.c_str());
        return 1;
    }
    const auto links = SelectBookmarkLinks(file, command.from);
    if (!links) {
        std::fprintf(stderr, "roamling: %s holds no folder named \"%s\"\n", command.file.c_str(),
                     command.from->c_str());
        return 1;
    }
    const int held = static_cast<int>(ReadFolderRecords(command.room).size());
    bool added = false;
    bool failed = false;
    for (const ImportedLink& l : ImportBookmarkLinks(command.room, *links, held)) {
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

bool isOption(std::string_view arg, std::string_view name, std::string& inlineValue, bool& hasInline) {
    if (arg == name) {
        hasInline = false;
        return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        inlineValue = std::string(arg.substr(name.size() + 1));
        hasInline = true;
        return true;
    }
    return false;
}

} // namespace

int RunBookmarkCommand(const BookmarkCommand& command) {
    return command.action == BookmarkCommand::Action::Export ? exportBookmarks(command) : importBookmarks(command);
}

std::optional<int> AnswerBookmarkOptions(int argc, char** argv) {
    std::optional<std::string> exportFile, importFile, room, from;
    bool any = false;
    std::string unknown;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        struct Option {
            const char* name;
            std::optional<std::string>* value;
        };
        bool matched = false;
        for (const Option& o : {Option{"--export-bookmarks", &exportFile}, Option{"--import-bookmarks", &importFile},
                                Option{"--room", &room}, Option{"--from", &from}}) {
            std::string value;
            bool hasInline = false;
            if (!isOption(arg, o.name, value, hasInline))
                continue;
            matched = true;
            any = true;
            if (o.value->has_value())
                return usageError((std::string(o.name) + " given twice").c_str());
            if (!hasInline) {
                if (i + 1 >= argc)
                    return usageError((std::string(o.name) + " needs a value").c_str());
                value = argv[++i];
            }
            *o.value = value;
        }
        if (!matched && unknown.empty())
            unknown = arg;
    }
    if (!any)
        return std::nullopt;
    if (!unknown.empty())
        return usageError(("unknown option " + unknown).c_str());
    if (exportFile.has_value() == importFile.has_value())
        return usageError("give either --export-bookmarks or --import-bookmarks");
    BookmarkCommand command;
    if (exportFile) {
        if (room || from)
            return usageError("--room and --from belong to --import-bookmarks");
        command.action = BookmarkCommand::Action::Export;
        command.file = *exportFile;
    } else {
        if (!room || (*room != "1" && *room != "2"))
            return usageError("--import-bookmarks needs --room 1 or --room 2");
        command.action = BookmarkCommand::Action::Import;
        command.file = *importFile;
        command.room = *room == "1" ? 1 : 2;
        command.from = from;
    }
    if (command.file.empty())
        return usageError("the file name is empty");
    return RunBookmarkCommand(command);
}
