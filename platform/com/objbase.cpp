/*
 * Converts GUIDs to and from text and activates classes from in-process libraries.
 * CoCreateInstance relies on CoGetClassObject, which turns the class id into a registry key, the
 * key's default value into a path, and the path into a loaded module whose export supplies the
 * factory. Loaded modules sit in one mutex-guarded map shared by the threads, whereas the
 * initialisation count belongs to each thread and must be nonzero before activation. A module
 * leaves the map only when its DllCanUnloadNow answers S_OK.
 */
#include "platform/com/objbase.h"

#include "platform/win/library.h"
#include "platform/win/registry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

// Answers 0 to 15, or -1 for a character that is no hex digit, so callers need only test the sign.
int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// out is written only after the whole text has passed, so a failed parse leaves it unchanged.
bool GuidFromString(std::u16string_view text, GUID& out) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    std::uint8_t bytes[16];
    std::size_t at = 1;
    for (int b = 0; b < 16; ++b) {
        // A dash can only stand before the first digit of a byte. Byte 4 starts at 1 + 4 * 2 = 9,
        // finds the dash there and reads its digits at 10 and 11. The length check above keeps
        // text[at + 1] in range.
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text[at] != u'-')
                return false;
            ++at;
        }
        const int hi = hexDigit(text[at]), lo = hexDigit(text[at + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[b] = std::uint8_t(hi * 16 + lo);
        at += 2;
    }
    // One brace, 32 digits and 4 dashes end at index 37, the closing brace.
    if (at != 37)
        return false;
    // The first three fields are written highest digit first, so shifts build them whatever the
    // machine's byte order: 00 02 04 00 gives 0x00020400. Data4 is a plain byte sequence and is
    // copied in order.
    out.Data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                std::uint32_t(bytes[2]) << 8 | bytes[3];
    out.Data2 = std::uint16_t(bytes[4] << 8 | bytes[5]);
    out.Data3 = std::uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(out.Data4, bytes + 8, 8);
    return true;
}

std::u16string GuidToString(REFGUID id) {
    // The 38 characters and their terminator fit in 40. They are all ASCII, so widening each one
    // below gives the right UTF-16.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(id.Data1), unsigned(id.Data2), unsigned(id.Data3), id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return std::u16string(text, text + std::strlen(text));
}

namespace {

thread_local unsigned t_initialized = 0;

// Component libraries stay loaded, once each, until they may go.
struct LoadedServers {
    std::mutex mutex;
    // Keyed by the path exactly as registered, so two spellings of one file make two entries, each
    // with its own load to undo.
    std::map<std::u16string, HMODULE> byPath;
};

LoadedServers& servers() {
    static LoadedServers* s = new LoadedServers; // outlives static destruction
    return *s;
}

// The library registered for the class: the default value of its
// InprocServer32 key.
HRESULT serverPath(REFCLSID clsid, std::u16string& path) {
    const std::u16string key = u"CLSID\\" + GuidToString(clsid) + u"\\InprocServer32";
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0, size = 0;
    // Asked without a buffer first, to learn the size in bytes; the second call fills a buffer of
    // that size.
    LONG st = RegQueryValueExW(h, nullptr, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (st == ERROR_SUCCESS)
        st = RegQueryValueExW(h, nullptr, nullptr, &type, data.data(), &size);
    RegCloseKey(h);
    if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return REGDB_E_CLASSNOTREG;
    // size is in bytes, and stored text may or may not include its terminator. Ten bytes give five
    // characters; if the last is zero it is dropped, leaving four, so the map key holds no
    // trailing zeros.
    path.assign(size / 2, u'\0');
    std::memcpy(path.data(), data.data(), path.size() * 2);
    while (!path.empty() && path.back() == u'\0')
        path.pop_back();
    return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

} // namespace

HRESULT CoInitialize(void* /*reserved*/) {
    return t_initialized++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // An unmatched call is ignored; decrementing would wrap the unsigned count and make the thread
    // look initialised.
    if (t_initialized == 0)
        return;
    if (--t_initialized == 0)
        CoFreeUnusedLibraries();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*serverInfo*/, REFIID iid,
                         void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // *object is already null here, so these early failures never leave the caller a stale
    // pointer.
    if (t_initialized == 0)
        return CO_E_NOTINITIALIZED;
    // One in-process bit is enough: CLSCTX_ALL gives 0x17 & 0x3 = 0x3 and goes on,
    // CLSCTX_LOCAL_SERVER gives 0x4 & 0x3 = 0 and is refused.
    if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
        return REGDB_E_CLASSNOTREG;
    std::u16string path;
    if (HRESULT hr = serverPath(clsid, path); FAILED(hr))
        return hr;
    HMODULE module = nullptr;
    {
        LoadedServers& s = servers();
        // Covers lookup and load together, so two threads asking for one path cannot both load it.
        // The mutex is not recursive: a library's load-time code must not activate classes on this
        // thread.
        std::lock_guard<std::mutex> guard(s.mutex);
        auto it = s.byPath.find(path);
        if (it != s.byPath.end()) {
            module = it->second;
        } else {
            module = LoadLibraryW(path.c_str());
            if (module == nullptr)
                return CO_E_DLLNOTFOUND;
            s.byPath.emplace(path, module);
        }
    }
    // The lock is gone by now, so the library's own code may activate further classes from inside
    // this call.
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (get == nullptr)
        return CO_E_ERRORINDLL;
    const HRESULT hr = get(clsid, iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // Covers an export that reports success yet leaves the factory null.
    if (factory == nullptr)
        return E_POINTER;
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    LoadedServers& s = servers();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto it = s.byPath.begin(); it != s.byPath.end();) {
        auto canUnload =
            reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(it->second, "DllCanUnloadNow"));
        // A library without the export is kept, since it cannot say whether it is still in use.
        // canUnload runs under the mutex, so it must not call back into activation.
        if (canUnload != nullptr && canUnload() == S_OK) {
            FreeLibrary(it->second);
            it = s.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT OleRun(IUnknown* object) {
    if (object == nullptr)
        return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) ||
        runnable == nullptr)
        return S_OK;
    const HRESULT hr = runnable->Run(nullptr);
    runnable->Release();
    return hr;
}

// Bypasses the servers() map: the library is loaded and freed within this one call. A null or
// empty path never reaches LoadLibraryW.
HRESULT RegisterComponentLibrary(LPCWSTR path, bool unregister) {
    HMODULE module = path != nullptr && *path != 0 ? LoadLibraryW(path) : nullptr;
    if (module == nullptr)
        return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(
        GetProcAddress(module, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    // entry points into the module, so the library may be freed only after it has returned.
    const HRESULT hr = entry != nullptr ? entry() : CO_E_ERRORINDLL;
    FreeLibrary(module);
    return hr;
}
