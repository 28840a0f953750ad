// Late-bound automation: the dispatch interface, variants, length-prefixed
// strings, and the class library's dispatch driver whose calls raise a failed
// Invoke as an exception.
#pragma once

#include "platform/com/unknwn.h"

#include <cstdint>
#include <string>

using DISPID = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    // Flag: the variant points at a value it does not own.
    VT_BYREF = 0x4000,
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
        float fltVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
        IUnknown* punkVal;
        IDispatch** ppdispVal; // VT_DISPATCH | VT_BYREF
        IUnknown** ppunkVal;   // VT_UNKNOWN | VT_BYREF
        VARIANT* pvarVal;      // VT_VARIANT | VT_BYREF
    };
};
void VariantInit(VARIANT* v);
// Frees the string or releases the object the variant holds; empty after. A
// variant by reference owns nothing and is only emptied.
HRESULT VariantClear(VARIANT* v);
// A copy that owns what it holds: a string copied, an object AddRef'd.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src to the type vt into dest (which may be src itself); dest is
// cleared first. To VT_DISPATCH or VT_UNKNOWN: from either object type (the
// object asked for IDispatch when need be), from the same by reference, or
// from a variant by reference that converts; an empty variant, a null object
// and every other type give DISP_E_TYPEMISMATCH, dest left empty. Other
// targets: only the same type (a copy).
inline constexpr unsigned short VARIANT_NOVALUEPROP = 0x1;
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short flags, VARTYPE vt);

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

// Type descriptions are not offered: GetTypeInfoCount answers 0.
class ITypeInfo;
using LCID = DWORD;

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The four slots after IUnknown's three; a dual interface's own methods
// follow these seven.
class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(unsigned* count) = 0;
    virtual HRESULT GetTypeInfo(unsigned index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID reserved, LPCOLESTR* names, unsigned count, LCID locale,
                                  DISPID* ids) = 0;
    // An object result comes back AddRef'd; a string result is the caller's.
    virtual HRESULT Invoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, unsigned* argError) = 0;

protected:
    ~IDispatch() = default;
};

// Failures of the dispatch driver and of creating or asking objects: the
// HRESULT is in m_sc.
class COleException {
public:
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    virtual ~COleException() = default;
    HRESULT m_sc;
};
[[noreturn]] void AfxThrowOleException(HRESULT sc);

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
