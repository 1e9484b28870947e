// Placeholder until the settings layer lands.
#include "settings_file.h"
std::string WindowsDir() { return "/tmp/"; }
std::string ResolveIniPath(const std::string& file) { return WindowsDir() + file; }
std::string ReadIniString(const std::string&, const std::string&, const std::string&) { return {}; }
int ReadIniInt(const std::string&, const std::string&, const std::string&) { return 0; }
bool WriteIni(const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
std::string NumberText(long long n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }
int ClampCount(int n) { return n < 0 ? 0 : (n > 32767 ? 32767 : n); }
