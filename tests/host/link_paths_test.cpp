/*
 * Checks which socket path the host uses and when the runtime folder is turned down. Each test
 * points XDG_RUNTIME_DIR at a new temporary folder, so the expected paths lie in its roamling
 * subfolder.
 */
#include "host/link_paths.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct LinkPaths : ::testing::Test {
    // Must stay declared before `env`, whose initializer uses it; members are set up in order of
    // declaration.
    std::string runtime = [] {
        char name[] = "/tmp/roamling-paths-test-XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return std::string(name);
    }();
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime};
    ~LinkPaths() override { std::filesystem::remove_all(runtime); }
};

TEST_F(LinkPaths, theVariableMayNameOnlyASocketDirectlyInTheRuntimeFolder) {
    const std::string dir = runtime + "/roamling";
    struct Case {
        std::string value;
        std::string path;
    };
    // A value that does not fit falls back to the default socket. The "x/s" case shows that
    // comparing the start of the text is not enough: "/roamlingx" is another folder.
    const Case cases[] = {
        {dir + "/own-browser-link", dir + "/own-browser-link"},
        {dir + "/", dir + "/browser-link"},
        {dir + "/.", dir + "/browser-link"},
        {dir + "/..", dir + "/browser-link"},
        {dir + "/a/b", dir + "/browser-link"},
        {dir + "x/s", dir + "/browser-link"},
        {"/tmp/elsewhere", dir + "/browser-link"},
        {"own-browser-link", dir + "/browser-link"},
    };
    for (const Case& c : cases) {
        ScopedEnv variable(LinkSocketVariable, c.value);
        EXPECT_EQ(HostSocketPath(), c.path) << c.value;
    }
}

TEST_F(LinkPaths, aFolderOthersCanEnterOrOwn_isRefused) {
    const std::string dir = runtime + "/roamling";
    EXPECT_EQ(LinkRuntimeDir(), dir);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(chmod(dir.c_str(), 0750), 0);
    EXPECT_EQ(LinkRuntimeDir(), "");
    EXPECT_EQ(UserBrowserSocket(), "");
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    // Only root can give a folder away. The mode is 0700 again here, so the owner alone causes the
    // refusal.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_EQ(LinkRuntimeDir(), "");
    }
}

} // namespace
