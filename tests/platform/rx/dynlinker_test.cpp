// The module loader on the real solid-body module: loading from the shared
// folder, finding an export by the module's file name, counting loads, and
// refusing what is not there.
#include "platform/db/acarray.h"
#include "platform/db/modelerbody.h"
#include "platform/rx/rxdynlinker.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::u16string kModule = u"AsdkHlrApi17.dbx";
const char* const kExport = "createBodyFromTriangles";

std::u16string modulePath() {
    return acrxSharedModuleFolder() + u"/" + kModule;
}

// The system's own view: is the file mapped into the process at all?
bool mapped(const std::u16string& path) {
    void* h = ::dlopen(WideToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr)
        ::dlclose(h);
    return h != nullptr;
}

class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvSetting() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SharedModuleFolder, IsBesideTheProgramUnlessTheHostSettingSaysOtherwise) {
    {
        EnvSetting unset("CADHOST_COMMON_FILES", nullptr);
        EXPECT_EQ(fs::path(WideToUtf8(acrxSharedModuleFolder())),
                  fs::path(MESHPORT_SHARED_DIR).lexically_normal());
    }
    {
        EnvSetting set("CADHOST_COMMON_FILES", "/opt/cad/Common Files//");
        EXPECT_EQ(acrxSharedModuleFolder(), u"/opt/cad/Common Files/Autodesk Shared");
    }
    {
        EnvSetting empty("CADHOST_COMMON_FILES", "");
        EXPECT_EQ(fs::path(WideToUtf8(acrxSharedModuleFolder())),
                  fs::path(MESHPORT_SHARED_DIR).lexically_normal());
    }
}

TEST(DynamicLinker, FindsTheExportOfTheLoadedSolidModuleByFileName) {
    ASSERT_FALSE(acrxDynamicLinker->isModuleLoaded(kModule));
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(kModule, kExport), nullptr)
        << "binding must not load the module";
    ASSERT_TRUE(acrxLoadModule(modulePath(), false)) << WideToUtf8(modulePath());

    // The file name in any case, or the full path, names the module.
    EXPECT_TRUE(acrxDynamicLinker->isModuleLoaded(u"asdkhlrapi17.DBX"));
    EXPECT_TRUE(acrxDynamicLinker->isModuleLoaded(modulePath()));
    void* fn = acrxDynamicLinker->getSymbolAddress(u"ASDKHLRAPI17.dbx", kExport);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(modulePath(), kExport), fn);
    void* own = ::dlopen(WideToUtf8(modulePath()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(::dlsym(own, kExport), fn);
    ::dlclose(own);

    // What it finds is the working export: a body from a tetrahedron.
    AcArray<AcGePoint3d> points;
    for (const AcGePoint3d& p :
         {AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0), AcGePoint3d(0, 1, 0), AcGePoint3d(0, 0, 1)})
        points.append(p);
    AcArray<int32_t> indices;
    for (int32_t i : {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3})
        indices.append(i);
    auto create = reinterpret_cast<void* (*)(const void*, const void*)>(fn);
    auto* body = static_cast<AcDbModelerBody*>(create(&points, &indices));
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->satLines(700).empty());
    delete body;

    // Only the module's own exports: not those of the libraries it uses, not
    // names it does not have, not modules that are not loaded.
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(kModule, "malloc"), nullptr);
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(kModule, "noSuchExport"), nullptr);
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(kModule, nullptr), nullptr);
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(u"QvAcLib17.dll", kExport), nullptr);
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(u"", kExport), nullptr);

    EXPECT_TRUE(acrxUnloadModule(modulePath()));
    EXPECT_FALSE(acrxDynamicLinker->isModuleLoaded(kModule));
}

TEST(DynamicLinker, CountsLoadsPerModuleAndUnmapsWithTheLast) {
    const std::u16string other = acrxSharedModuleFolder() + u"/./" + kModule;
    ASSERT_TRUE(acrxDynamicLinker->loadModule(modulePath(), false, true));
    ASSERT_TRUE(acrxDynamicLinker->loadModule(other, false, false));
    EXPECT_EQ(acrxDynamicLinker->loadCount(kModule), 2) << "two spellings, one module";

    EXPECT_TRUE(acrxDynamicLinker->unloadModule(u"ASDKHLRAPI17.DBX", false));
    EXPECT_EQ(acrxDynamicLinker->loadCount(kModule), 1);
    EXPECT_NE(acrxDynamicLinker->getSymbolAddress(kModule, kExport), nullptr);
    EXPECT_TRUE(mapped(modulePath()));

    EXPECT_TRUE(acrxDynamicLinker->unloadModule(other, false));
    EXPECT_FALSE(acrxDynamicLinker->isModuleLoaded(kModule));
    EXPECT_EQ(acrxDynamicLinker->getSymbolAddress(kModule, kExport), nullptr);
    EXPECT_FALSE(mapped(modulePath())) << "the last unload gives the file back";
    EXPECT_FALSE(acrxDynamicLinker->unloadModule(modulePath(), false));
    EXPECT_FALSE(acrxUnloadModule(kModule));

    // Loaded again after that, it works as before.
    ASSERT_TRUE(acrxLoadModule(modulePath(), false));
    EXPECT_NE(acrxDynamicLinker->getSymbolAddress(kModule, kExport), nullptr);
    EXPECT_TRUE(acrxUnloadModule(kModule));
}

TEST(DynamicLinker, ABareFileNameIsLookedForInTheCurrentFolderOnly) {
    const fs::path before = fs::current_path();
    fs::current_path(WideToUtf8(acrxSharedModuleFolder()));
    EXPECT_TRUE(acrxLoadModule(kModule, false));
    fs::current_path(before);
    EXPECT_NE(acrxDynamicLinker->getSymbolAddress(kModule, kExport), nullptr);
    EXPECT_TRUE(acrxUnloadModule(kModule));

    // Libraries the system would find along its search path are not found:
    // the process has them mapped, but not under these names here.
    for (const char16_t* name : {u"libc.so.6", u"libm.so.6", u"libstdc++.so.6"}) {
        EXPECT_FALSE(acrxLoadModule(name, false)) << WideToUtf8(name);
        EXPECT_FALSE(acrxDynamicLinker->isModuleLoaded(name));
    }
}

TEST(DynamicLinker, RefusesWhatIsNoLoadableModule) {
    const fs::path dir = fs::temp_directory_path() / ("rxtest-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "notes.dbx") << "not a library\n";
    std::string lowerCase = WideToUtf8(acrxSharedModuleFolder()) + "/asdkhlrapi17.dbx";

    const std::string cases[] = {
        "",                             // no name at all
        (dir / "missing.dbx").string(), // no such file
        (dir / "notes.dbx").string(),   // a file, but no library
        dir.string(),                   // a folder
        lowerCase,                      // names compare without case; files do not
    };
    for (const std::string& c : cases) {
        const std::u16string path = Utf8ToWide(c);
        EXPECT_FALSE(acrxLoadModule(path, false)) << c;
        EXPECT_FALSE(acrxDynamicLinker->isModuleLoaded(path)) << c;
        EXPECT_FALSE(acrxUnloadModule(path)) << c;
    }
    EXPECT_FALSE(acrxDynamicLinker->isModuleLoaded(kModule));

    // Asked to, the loader says why on the console.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(acrxLoadModule(Utf8ToWide((dir / "missing.dbx").string()), true));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("missing.dbx"), std::string::npos) << said;
    fs::remove_all(dir);
}

} // namespace
