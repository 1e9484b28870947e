// The tab on show as the user makes it with the keyboard and the mouse in their own Firefox: every page the agent
// asks for lands in the tab the user sees, and the session list records what the user saw.
#include "firefox_link_fixture.h"

namespace {

using OnShowTest = FirefoxLinkTest;

// Ctrl+T, an address typed: the new tab is on show, and the heart button loads into it, not into the first tab.
TEST_F(OnShowTest, aCtrlTTabWithATypedAddress_takesTheNextPage) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(recorded("/page1")) << top().toStdString();

    activate(*FirefoxOnTop());
    key("ctrl+t");
    typeAddress(server.url("/page2"));
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    ASSERT_TRUE(recorded("/page2")) << top().toStdString();

    press("FavBtn");
    ASSERT_TRUE(requested("/page9", 0));
    EXPECT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    EXPECT_TRUE(recorded("/page9")) << top().toStdString();
    // Back to the first tab: it still shows what it showed.
    activate(*FirefoxOnTop());
    key("ctrl+Page_Up");
    EXPECT_TRUE(userSees("Test Page 1")) << seen().toStdString();
    EXPECT_TRUE(recorded("/page1")) << top().toStdString();
}

} // namespace
