// Placeholder until the folders layer lands.
#include "folder_store.h"
#include "settings/settings_file.h"
std::string FolderSection(int n) { return "Room" + NumberText(n); }
std::string DefaultFolderCaption(int n) { return "Room " + NumberText(n); }
std::string ReadFolderCaption(int n) { return DefaultFolderCaption(n); }
std::vector<std::string> ReadFolderRecords(int) { return {}; }
std::vector<std::string> LoadFolderNames(int) { return {}; }
std::string ReadLinkUrl(int, int) { return {}; }
bool AppendLink(int, const std::string&, int) { return false; }
