// Late-bound automation: the dispatch interface, variants, length-prefixed
// strings, and the class library's dispatch driver whose calls raise a failed
// Invoke as an exception.
#pragma once

#include "platform/base/windef.h"

#include <cstdint>
#include <string>

using DISPID = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
};
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Strings with their length in front; null is the empty string.
BSTR SysAllocString(LPCOLESTR s);
BSTR SysAllocStringLen(LPCOLESTR s, unsigned length);
void SysFreeString(BSTR s);
unsigned SysStringLen(BSTR s);

class IDispatch;

struct VARIANT {
    VARTYPE vt;
    union {
        std::int32_t lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
    };
};
void VariantInit(VARIANT* v);
// Frees the string or releases the object the variant holds; empty after.
HRESULT VariantClear(VARIANT* v);

struct EXCEPINFO {
    WORD wCode = 0;
    std::u16string description;
    HRESULT scode = S_OK;
};

// Arguments in reverse order: rgvarg[0] is the last one.
struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    unsigned cArgs = 0;
    unsigned cNamedArgs = 0;
};

class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDispatch : public IUnknown {
public:
    // An object result comes back AddRef'd; a string result is the caller's.
    virtual HRESULT Invoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, unsigned* argError) = 0;
};

// Failures of the dispatch driver.
class COleException {
public:
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    virtual ~COleException() = default;
    HRESULT m_sc;
};
class COleDispatchException : public COleException {
public:
    COleDispatchException(std::u16string description, WORD code)
        : COleException(DISP_E_EXCEPTION), m_strDescription(std::move(description)), m_wCode(code) {
    }
    std::u16string m_strDescription;
    WORD m_wCode;
};

// Parameter descriptions for InvokeHelper: one byte per argument.
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"

class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    explicit COleDispatchDriver(IDispatch* dispatch, bool autoRelease = true)
        : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;
    ~COleDispatchDriver() { ReleaseDispatch(); }

    void AttachDispatch(IDispatch* dispatch, bool autoRelease = true);
    IDispatch* DetachDispatch();
    void ReleaseDispatch();

    // Calls the member with the arguments that paramInfo describes: VTS_I4 a
    // long, VTS_BSTR an LPCOLESTR, VTS_DISPATCH an IDispatch*, VTS_BOOL a
    // BOOL, VTS_VARIANT a const VARIANT*. The result, by returnType: VT_EMPTY
    // none, VT_I4 long*, VT_BSTR std::u16string*, VT_DISPATCH IDispatch**
    // (AddRef'd, the caller's), VT_BOOL BOOL*. A failed call throws
    // COleDispatchException when the object raised an error, COleException
    // otherwise (also for a result of another type, or no object attached).
    void InvokeHelper(DISPID member, WORD flags, VARTYPE returnType, void* result,
                      const char* paramInfo, ...);

    IDispatch* m_lpDispatch = nullptr;
    bool m_bAutoRelease = true;
};
