// The component object runtime: activation of classes registered under
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (the default value names a
// shared library that exports DllGetClassObject and DllCanUnloadNow), class
// factories, running objects, and the registration of a component library.
//
// Only in-process servers exist here. A request for any execution context that
// includes the in-process one is served by the registered library; a request
// for local or remote servers alone finds no class.
#pragma once

#include "platform/com/automation.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000126-0000-0000-C000-000000000046}
inline constexpr IID IID_IRunnableObject = {
    0x00000126, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

class IBindCtx;
// An object that must be put into its running state before use; an object
// without this interface is always running.
class IRunnableObject : public IUnknown {
public:
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(IBindCtx* context) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;

protected:
    ~IRunnableObject() = default;
};

// The exports of a component library, with C linkage.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();

// Per thread and counted: S_OK for the first call on a thread, S_FALSE for
// each further one; each needs its CoUninitialize. The last CoUninitialize
// of a thread frees the component libraries that can be unloaded.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// The class factory of a registered class (CO_E_NOTINITIALIZED on a thread
// that has not called CoInitialize; REGDB_E_CLASSNOTREG without a
// registration; CO_E_DLLNOTFOUND when its library does not load;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; otherwise what that
// answers).
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid,
                         void** object);
// One object of a registered class through its factory; *object is null on
// failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Frees every loaded component library whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Puts an object into its running state: IRunnableObject::Run when the
// object has that interface, nothing otherwise.
HRESULT OleRun(IUnknown* object);

// What regsvr32 does: loads the library and calls its DllRegisterServer (or
// DllUnregisterServer), then frees it. CO_E_DLLNOTFOUND when the library
// does not load, CO_E_ERRORINDLL when it lacks the export, otherwise the
// export's answer.
HRESULT RegisterComponentLibrary(LPCWSTR path, bool unregister = false);
