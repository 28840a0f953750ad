// The application identity: the settings root, the module folder and the
// path functions.
#include "app/appsoftware.h"

#include "platform/win/folders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

// Widens byte by byte, which is right for ASCII only; the paths compared through it must hold
// nothing else.
std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST(AppSoftware, EmptyUntilTheIdentityIsSet) {
    CQvAppSoftware identity;
    EXPECT_EQ(identity.GetSettingsRoot(), u"");
    EXPECT_EQ(identity.GetModuleFolder(), u"");
    EXPECT_EQ(identity.GetCompany(), u"");
    EXPECT_EQ(identity.GetProduct(), u"");
    EXPECT_EQ(identity.GetMajorVersion(), 0);
}

TEST(AppSoftware, SetIdentityDerivesTheFolderAndTheSettingsRoot) {
    struct Case {
        std::u16string path, company, product;
        int major;
        std::u16string folder, root;
    };
    // The folder is the path up to and including its last slash, so a bare file name gives an
    // empty one. The root always has all its separators: with both names empty, three backslashes
    // stand in a row before "Version 0.x".
    const Case cases[] = {
        {u"/opt/Apps/Tool/MESHPORT.arx", u"QUARVEL", u"MESHPORT 2007", 1, u"/opt/Apps/Tool/",
         u"Software\\QUARVEL\\MESHPORT 2007\\Version 1.x\\"},
        {u"/opt/Apps/Tool/MESHPORT.arx", u"QUARVEL", u"MESHPORT 2007", 12, u"/opt/Apps/Tool/",
         u"Software\\QUARVEL\\MESHPORT 2007\\Version 12.x\\"},
        {u"/MESHPORT.arx", u"QUARVEL", u"MESHPORT 2007", 1, u"/",
         u"Software\\QUARVEL\\MESHPORT 2007\\Version 1.x\\"},
        {u"MESHPORT.arx", u"QUARVEL", u"MESHPORT 2007", 1, u"",
         u"Software\\QUARVEL\\MESHPORT 2007\\Version 1.x\\"},
        {u"", u"", u"", 0, u"", u"Software\\\\\\Version 0.x\\"},
        // Names are joined as they are: a backslash makes another key level.
        {u"/a/b.arx", u"ACME\\Labs", u"Tool", 2, u"/a/",
         u"Software\\ACME\\Labs\\Tool\\Version 2.x\\"},
    };
    for (const Case& c : cases) {
        CQvAppSoftware identity;
        identity.SetIdentity(c.path, c.company, c.product, c.major);
        EXPECT_EQ(identity.GetModuleFolder(), c.folder);
        EXPECT_EQ(identity.GetSettingsRoot(), c.root);
        EXPECT_EQ(identity.GetModulePath(), c.path);
        EXPECT_EQ(identity.GetCompany(), c.company);
        EXPECT_EQ(identity.GetProduct(), c.product);
        EXPECT_EQ(identity.GetMajorVersion(), c.major);
    }
}

// Needs a process in which no other identity is alive, as the first check shows; an identity left
// over from another test would break it.
TEST(AppSoftware, TheModulesIdentityIsTheFirstOneMadeWhileItLives) {
    EXPECT_EQ(CQvAppSoftware::GetModuleIdentity(), nullptr);
    {
        auto first = std::make_unique<CQvAppSoftware>();
        CQvAppSoftware second;
        EXPECT_EQ(CQvAppSoftware::GetModuleIdentity(), first.get());
        // Destroying the first identity does not promote the second, although that one is still
        // alive.
        first.reset();
        EXPECT_EQ(CQvAppSoftware::GetModuleIdentity(), nullptr);
    }
    EXPECT_EQ(CQvAppSoftware::GetModuleIdentity(), nullptr);
}

TEST(AppSoftware, PathFunctions) {
    char exe[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // A null handle stands for the running program itself.
    EXPECT_EQ(GetModuleFilePath(nullptr), W(exe));
    // The handle of this program, found from an address inside it.
    static int here = 0;
    // The variable is static so that its address lies in the program's image; a local one would be
    // on the stack, which belongs to no module.
    EXPECT_EQ(GetModuleFilePath(GetModuleHandleFromAddress(&here)), W(exe));

    EXPECT_EQ(GetPathFolder(u"/usr/lib/cad/x.dbx"), u"/usr/lib/cad/");
    // A path that already ends in a slash is its own folder; the last component is not stripped.
    EXPECT_EQ(GetPathFolder(u"/usr/lib/cad/"), u"/usr/lib/cad/");
    EXPECT_EQ(GetPathFolder(u"x.dbx"), u"");

    setenv("CADHOST_COMMON_FILES", "/srv/common files", 1);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON), u"/srv/common files");
    // Removed again because the environment is shared by the whole process and later tests would
    // see it.
    unsetenv("CADHOST_COMMON_FILES");
    EXPECT_EQ(GetSpecialFolderPath(9999), u"");
}

} // namespace
