// MESHPORT.arx loaded and unloaded by the host runtime in this process: the
// shared modules it loads go again with it, however often it comes and goes.
#include "platform/rx/rxappmodule.h"
#include "platform/rx/rxdynlinker.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

const std::string kSolidModule = std::string(MESHPORT_SHARED_DIR) + "/AsdkHlrApi17.dbx";

// Whether the system still has the file mapped, asked without loading it.
bool Mapped(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr)
        ::dlclose(h);
    return h != nullptr;
}

TEST(ModuleLifetime, UnloadLeavesNothingOfTheModuleOrItsSharedModulesLoaded) {
    // The shared folder beside the test program is the build's own.
    ::unsetenv("CADHOST_COMMON_FILES");
    ASSERT_EQ(WideToUtf8(acrxSharedModuleFolder()), MESHPORT_SHARED_DIR);
    const std::u16string module = Utf8ToWide(MESHPORT_MODULE);
    ASSERT_FALSE(Mapped(kSolidModule));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(acrxLoadApp(module, true));
        // A second load of a loaded application loads nothing more.
        ASSERT_TRUE(acrxLoadApp(module, true));
        EXPECT_TRUE(acrxDynamicLinker->isModuleLoaded(u"AsdkHlrApi17.dbx"));
        EXPECT_NE(
            acrxDynamicLinker->getSymbolAddress(u"AsdkHlrApi17.dbx", "createBodyFromTriangles"),
            nullptr);
        EXPECT_TRUE(Mapped(kSolidModule));

        ASSERT_TRUE(acrxUnloadApp(module));
        EXPECT_EQ(acrxDynamicLinker->loadCount(u"AsdkHlrApi17.dbx"), 0);
        EXPECT_FALSE(Mapped(kSolidModule));
        EXPECT_FALSE(Mapped(MESHPORT_MODULE));
        EXPECT_TRUE(acrxLoadedApps().empty());
    }
}

} // namespace
