// The component object runtime: identities, activation through the class
// registrations, object lifetimes, variants that hold objects.
#include "platform/com/objbase.h"
#include "platform/win/library.h"
#include "platform/win/winstr.h"
#include "tests/formats/skpcomponent.h"
#include "tests/platform/win/hivefixture.h"

#include "formats/skpcom.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Guid, TextFormsReadAndWrite) {
    struct Row {
        std::u16string text;
        bool valid;
    };
    const Row rows[] = {
        {u"{00470CA1-83DD-4ACC-A804-685CC58CD530}", true},
        {u"{00470ca1-83dd-4acc-a804-685cc58cd530}", true},
        {u"00470CA1-83DD-4ACC-A804-685CC58CD530", false},
        {u"{00470CA1-83DD-4ACC-A804-685CC58CD53}", false},
        {u"{00470CA1-83DD-4ACC-A804-685CC58CD5300}", false},
        {u"{00470CA1083DD-4ACC-A804-685CC58CD530}", false},
        {u"{00470CA1-83DD-4ACC-A804-685CC58CD53G}", false},
        {u"(00470CA1-83DD-4ACC-A804-685CC58CD530)", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.text));
        GUID id{};
        ASSERT_EQ(GuidFromString(row.text, id), row.valid);
        if (row.valid) {
            EXPECT_TRUE(id == CLSID_QvSkpModelReader);
            EXPECT_EQ(GuidToString(id), u"{00470CA1-83DD-4ACC-A804-685CC58CD530}");
        }
    }
    EXPECT_FALSE(CLSID_QvSkpModelReader == CLSID_QvSkpModelWriter);
}

TEST(ComRuntime, InitializationIsCountedPerThread) {
    std::thread([] {
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_QvSkpModelReader, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        // Still initialized: the class is looked for, and not found.
        EXPECT_EQ(CoCreateInstance(CLSID_QvSkpModelReader, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  REGDB_E_CLASSNOTREG);
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_QvSkpModelReader, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }).join();
}

// A class registry of its own for each test, on an initialized thread.
class Activation : public HiveTest {
protected:
    void SetUp() override {
        HiveTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        HiveTest::TearDown();
    }
    static void registerClass(REFCLSID clsid, const std::string& library) {
        HKEY key = nullptr;
        const std::u16string path = u"CLSID\\" + GuidToString(clsid) + u"\\InprocServer32";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(setRaw(key, u"", REG_SZ, utf16Bytes(Utf8ToWide(library))), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static HRESULT create(REFCLSID clsid, DWORD context, IUnknown*& object) {
        return CoCreateInstance(clsid, nullptr, context, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
    }
    static SkpControl* control(HMODULE component) {
        auto fn = reinterpret_cast<SkpTestControlFn>(GetProcAddress(component, "SkpTestControl"));
        return fn != nullptr ? fn() : nullptr;
    }
};

const GUID kNobody = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST_F(Activation, AClassIsFoundThroughItsRegistration) {
    registerClass(kNobody, m_root + "/no-such-library.so");
    registerClass(CLSID_QvSkpModelWriter, CADPLATFORM_LIBRARY); // no DllGetClassObject
    registerClass(CLSID_QvSkpModelReader, SKP_COMPONENT);
    const GUID kElse = {0x87654321, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    registerClass(kElse, SKP_COMPONENT); // a class that library does not serve
    struct Row {
        const char* what;
        const GUID* clsid;
        DWORD context;
        HRESULT expected;
    };
    const Row rows[] = {
        {"not registered", &CLSID_QvSkpCollectionBuilder, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
        {"library missing", &kNobody, CLSCTX_ALL, CO_E_DLLNOTFOUND},
        {"library without the export", &CLSID_QvSkpModelWriter, CLSCTX_ALL, CO_E_ERRORINDLL},
        {"class the library does not serve", &kElse, CLSCTX_ALL, CLASS_E_CLASSNOTAVAILABLE},
        {"only out-of-process servers asked for", &CLSID_QvSkpModelReader,
         CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
        {"in-process", &CLSID_QvSkpModelReader, CLSCTX_INPROC_SERVER, S_OK},
        {"any context", &CLSID_QvSkpModelReader, CLSCTX_ALL, S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(create(*row.clsid, row.context, object), row.expected);
        EXPECT_EQ(object != nullptr, SUCCEEDED(row.expected));
        if (object != nullptr)
            object->Release();
    }
}

TEST_F(Activation, RegisteringALibraryWritesTheClassesHiveAlone) {
    const std::u16string component = Utf8ToWide(SKP_COMPONENT);
    ASSERT_EQ(RegisterComponentLibrary(component.c_str()), S_OK);
    const std::string classes = readFile(folder() + "/classes.reg");
    EXPECT_EQ(classes.rfind(kHiveHeader, 0), 0u) << classes;
    EXPECT_NE(classes.find("[HKEY_CLASSES_ROOT\\CLSID\\{00470CA1-83DD-4ACC-A804-685CC58CD530}"
                           "\\InprocServer32]\n@=\"" +
                           std::string(SKP_COMPONENT) + "\"\n"),
              std::string::npos)
        << classes;
    EXPECT_FALSE(std::filesystem::exists(hiveFile()));
    IUnknown* object = nullptr;
    ASSERT_EQ(create(CLSID_QvSkpModelWriter, CLSCTX_ALL, object), S_OK);
    object->Release();

    ASSERT_EQ(RegisterComponentLibrary(component.c_str(), true), S_OK);
    EXPECT_EQ(create(CLSID_QvSkpModelWriter, CLSCTX_ALL, object), REGDB_E_CLASSNOTREG);

    const std::u16string missing = Utf8ToWide(m_root + "/missing.so");
    EXPECT_EQ(RegisterComponentLibrary(missing.c_str()), CO_E_DLLNOTFOUND);
    EXPECT_EQ(RegisterComponentLibrary(Utf8ToWide(CADPLATFORM_LIBRARY).c_str()), CO_E_ERRORINDLL);
}

TEST_F(Activation, AnObjectLivesAsLongAsItsReferences) {
    registerClass(CLSID_QvSkpModelReader, SKP_COMPONENT);
    HMODULE component = LoadLibraryW(Utf8ToWide(SKP_COMPONENT).c_str());
    ASSERT_NE(component, nullptr);
    SkpControl* ctl = control(component);
    ASSERT_NE(ctl, nullptr);
    ctl->failAt = kSkpNoFailure;
    auto canUnload =
        reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(component, "DllCanUnloadNow"));

    IUnknown* object = nullptr;
    ASSERT_EQ(create(CLSID_QvSkpModelReader, CLSCTX_ALL, object), S_OK);
    EXPECT_EQ(ctl->liveObjects, 1); // the factory is gone already
    EXPECT_EQ(ctl->references, 1);
    EXPECT_EQ(canUnload(), S_FALSE);

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    IRunnableObject* runnable = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)),
              S_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ctl->references, 3);

    EXPECT_FALSE(runnable->IsRunning());
    EXPECT_EQ(OleRun(object), S_OK);
    EXPECT_TRUE(runnable->IsRunning());
    EXPECT_EQ(ctl->references, 3); // OleRun gave back what it took

    // A library with a live object stays loaded.
    CoFreeUnusedLibraries();
    EXPECT_EQ(dispatch->Release(), 2u);
    EXPECT_EQ(runnable->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(ctl->liveObjects, 0);
    EXPECT_EQ(ctl->references, 0);
    EXPECT_EQ(canUnload(), S_OK);
    FreeLibrary(component);
}

bool Mapped(const std::string& library) {
    std::ifstream in("/proc/self/maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return maps.find(std::filesystem::canonical(library).string()) != std::string::npos;
}

TEST_F(Activation, AFactoryLockOrALiveObjectKeepsTheLibraryUntilTheLastUninitialize) {
    registerClass(CLSID_QvSkpModelReader, SKP_COMPONENT);
    std::thread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(CoGetClassObject(CLSID_QvSkpModelReader, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        EXPECT_EQ(factory->Release(), 0u);
        CoFreeUnusedLibraries();
        EXPECT_TRUE(Mapped(SKP_COMPONENT)) << "unloaded while locked";

        IUnknown* object = nullptr;
        ASSERT_EQ(create(CLSID_QvSkpModelReader, CLSCTX_ALL, object), S_OK);
        ASSERT_EQ(CoGetClassObject(CLSID_QvSkpModelReader, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
        factory->Release();
        CoFreeUnusedLibraries();
        EXPECT_TRUE(Mapped(SKP_COMPONENT)) << "unloaded under a live object";
        object->Release();
        EXPECT_TRUE(Mapped(SKP_COMPONENT)); // until the thread is done with COM
        CoUninitialize();
        EXPECT_FALSE(Mapped(SKP_COMPONENT));
    }).join();
}

// An object of the test's own that counts its references and may refuse
// IDispatch.
class Probe final : public IDispatch {
public:
    explicit Probe(bool answersDispatch = true) : answersDispatch_(answersDispatch) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!(iid == IID_IUnknown) && !(answersDispatch_ && iid == IID_IDispatch))
            return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(unsigned* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, unsigned, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    ULONG refs = 1;

private:
    bool answersDispatch_;
};

TEST(Variants, ChangeTypeToAnObject) {
    Probe probe, noDispatch(false);
    IDispatch* held = &probe;
    IUnknown* heldUnknown = &probe;
    VARIANT inner;
    inner.vt = VT_DISPATCH;
    inner.pdispVal = &probe;
    struct Row {
        const char* what;
        VARIANT source;
        VARTYPE to;
        HRESULT expected;
        IUnknown* result;
    };
    auto v = [](VARTYPE vt, auto set) {
        VARIANT x;
        VariantInit(&x);
        x.vt = vt;
        set(x);
        return x;
    };
    const Row rows[] = {
        {"dispatch", v(VT_DISPATCH, [&](VARIANT& x) { x.pdispVal = &probe; }), VT_DISPATCH, S_OK,
         &probe},
        {"unknown asked for dispatch", v(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = &probe; }),
         VT_DISPATCH, S_OK, &probe},
        {"unknown without dispatch", v(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = &noDispatch; }),
         VT_DISPATCH, DISP_E_TYPEMISMATCH, nullptr},
        {"unknown without dispatch, to unknown",
         v(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = &noDispatch; }), VT_UNKNOWN, S_OK,
         &noDispatch},
        {"dispatch by reference",
         v(VT_DISPATCH | VT_BYREF, [&](VARIANT& x) { x.ppdispVal = &held; }), VT_DISPATCH, S_OK,
         &probe},
        {"unknown by reference",
         v(VT_UNKNOWN | VT_BYREF, [&](VARIANT& x) { x.ppunkVal = &heldUnknown; }), VT_DISPATCH,
         S_OK, &probe},
        {"variant by reference", v(VT_VARIANT | VT_BYREF, [&](VARIANT& x) { x.pvarVal = &inner; }),
         VT_DISPATCH, S_OK, &probe},
        {"number", v(VT_I4, [](VARIANT& x) { x.lVal = 7; }), VT_DISPATCH, DISP_E_TYPEMISMATCH,
         nullptr},
        {"empty", v(VT_EMPTY, [](VARIANT&) {}), VT_DISPATCH, DISP_E_TYPEMISMATCH, nullptr},
        {"null dispatch", v(VT_DISPATCH, [](VARIANT& x) { x.pdispVal = nullptr; }), VT_DISPATCH,
         DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &row.source, 0, row.to), row.expected);
        if (row.result == nullptr) {
            EXPECT_EQ(out.vt, VT_EMPTY);
        } else {
            EXPECT_EQ(out.vt, row.to);
            EXPECT_EQ(out.punkVal, row.result);
        }
        VariantClear(&out);
        EXPECT_EQ(probe.refs, 1u);
        EXPECT_EQ(noDispatch.refs, 1u);
    }

    // In place: the unknown becomes a dispatch pointer, one reference each.
    VARIANT same;
    same.vt = VT_UNKNOWN;
    same.punkVal = &probe;
    probe.AddRef();
    ASSERT_EQ(VariantChangeType(&same, &same, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(same.vt, VT_DISPATCH);
    EXPECT_EQ(probe.refs, 2u);
    VariantClear(&same);
    EXPECT_EQ(probe.refs, 1u);
}

TEST(Variants, ClearReleasesOnlyWhatTheVariantOwns) {
    Probe probe;
    IDispatch* held = &probe;
    VARIANT v;
    v.vt = VT_DISPATCH | VT_BYREF;
    v.ppdispVal = &held;
    VariantClear(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(probe.refs, 1u);
    probe.AddRef();
    v.vt = VT_UNKNOWN;
    v.punkVal = &probe;
    VariantClear(&v);
    EXPECT_EQ(probe.refs, 1u);

    VARIANT text, copy;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"modèle");
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(SysStringLen(copy.bstrVal), 6u);
    VariantClear(&text);
    VariantClear(&copy);
}

TEST(ComRuntime, AnObjectThatNeedsNoRunningIsRunning) {
    Probe probe;
    EXPECT_EQ(OleRun(&probe), S_OK);
    EXPECT_EQ(probe.refs, 1u);
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

} // namespace
