// Records made from a name and a URL read back as they were made: split where they were joined, never cut.

#include "folders/link_record.h"
#include "settings/settings_file.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

const std::string Comma = "\xE2\x80\x9A"; // U+201A
const std::string E = "\xC3\xA9";         // é, two bytes
const std::string Smile = "\xF0\x9F\x98\x80";
const std::string Url20 = "http://a.example/xyz"; // 20 characters

struct MakeCase {
    const char* name;
    std::string linkName;
    std::string url;
    std::optional<std::string> record; // nullopt: refused
};

void PrintTo(const MakeCase& c, std::ostream* os) {
    *os << c.name;
}

class MakeRecord : public ::testing::TestWithParam<MakeCase> {};

// Each record is stored and read back through the settings layer: the reader must see the name before the first
// comma and the whole URL after it.
TEST_P(MakeRecord, storedAndReadBack_splitsWhereItWasMade) {
    const MakeCase& c = GetParam();
    const auto record = LinkRecord::make(c.linkName, c.url);
    ASSERT_EQ(record, c.record);
    if (!record)
        return;
    TempWinDir dir;
    ASSERT_TRUE(WriteIni("roamling.ini", "Room 1", "Link 1", *record));
    const std::string read = ReadIniString("roamling.ini", "Room 1", "Link 1");
    EXPECT_EQ(LinkRecord::url(read), c.url);
    EXPECT_EQ(LinkRecord::name(read).find(','), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MakeRecord,
    ::testing::Values(
        MakeCase{"plain", "Debian", "https://www.debian.org/", "Debian,https://www.debian.org/"},
        MakeCase{"commaInTitle", "Hello, World", Url20, "Hello" + Comma + " World," + Url20},
        MakeCase{"noTitleUrlWithCommas", "http://h/?ll=1,2,3", "http://h/?ll=1,2,3",
                 "http://h/?ll=1" + Comma + "2" + Comma + "3,http://h/?ll=1,2,3"},
        MakeCase{"emptyName", "", "http://e/", ",http://e/"}, MakeCase{"emptyBoth", "", "", ","},
        MakeCase{"exactlyAtTheLimit", std::string(2025, 'n'), Url20, std::string(2025, 'n') + "," + Url20},
        MakeCase{"oneOverIsCut", std::string(2026, 'n'), Url20, std::string(2025, 'n') + "," + Url20},
        // Counted in characters, not bytes: 2025 two-byte letters still fit beside the URL.
        MakeCase{"multiByteCountedAsCharacters", repeat(E, 3000), Url20, repeat(E, 2025) + "," + Url20},
        MakeCase{"fourByteCharactersCutWhole", "a" + repeat(Smile, 2100), Url20,
                 "a" + repeat(Smile, 2024) + "," + Url20},
        // A comma becomes one (three-byte) character, so the cut keeps as many as plain letters would.
        MakeCase{"commasNearTheLimit", repeat("a,", 1100), Url20, repeat("a" + Comma, 1012) + "a," + Url20},
        // Page titles and bookmark files carry control characters; the settings file gets none but tabs.
        MakeCase{"controlCharactersLeftOut", std::string("a\0b\r\nc\x1F\td\x7F", 10), Url20, "abc\td," + Url20},
        MakeCase{"urlAloneFitsWithEmptyName", "name", "http://" + std::string(2038, 'u'),
                 ",http://" + std::string(2038, 'u')},
        MakeCase{"urlAloneTooLong", "name", "http://" + std::string(2039, 'u'), std::nullopt},
        MakeCase{"urlOfMultiByteTooLong", "", "http://" + repeat(E, 2039), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkRecord, plainName_turnsTheStandInBackIntoCommas) {
    EXPECT_EQ(LinkRecord::plainName("Hello" + Comma + " World" + Comma), "Hello, World,");
    EXPECT_EQ(LinkRecord::plainName("a,b"), "a,b");
    EXPECT_EQ(LinkRecord::make("n", std::string("http://x/\0\r\n?a", 14)), "n,http://x/?a") << "nor in a URL";
    EXPECT_EQ(LinkRecord::plainName(""), "");
}

} // namespace
