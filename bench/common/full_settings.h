#pragma once
// A roamling.ini as a user who fills everything in would have it: the general keys, two folders of 20 links each
// and 9 searches.

#include <string>

inline std::string fullSettings(const std::string& browserDir, const std::string& grabTime) {
    auto number = [](int n) { return " " + std::to_string(n); }; // the written form of a number, as the agent writes it
    std::string s = "; Roamling settings\r\n[ZOP]\r\nMyName=Zop\r\nGrabTime=" + grabTime +
                    "\r\nFavorite=Debian,https://www.debian.org/\r\nNetscape=" + browserDir +
                    "\r\nLeft= 3210\r\nTop= 2160\r\nNewsURL=http://news.roamling.example/IS/Ticker?DCticker.html\r\n"
                    "NewURL=http://sites.roamling.example/new/\r\n[Rooms]\r\nRoom 1=Work\r\nRoom 2=Home\r\n";
    for (int n = 1; n <= 2; ++n) {
        s += "[Room" + number(n) + "]\r\nLinks= 20\r\n";
        for (int k = 1; k <= 20; ++k)
            s += "Link" + number(k) + "=Page " + std::to_string(k) + ",https://www.example.org/section/" +
                 std::to_string(n) + "/page-" + std::to_string(k) + ".html\r\n";
    }
    s += "[Search]\r\nSearches= 9\r\n";
    for (int k = 1; k <= 9; ++k)
        s += "Search" + number(k) + "=query number " + std::to_string(k) + "\r\n";
    return s;
}
