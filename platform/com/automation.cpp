/*
 * Makes length-prefixed strings and tagged variants, and turns a variadic C++ call into
 * IDispatch::Invoke. The tag vt decides whether clearing a variant frees a string, releases an
 * object or merely empties it, so tag and payload have to be set together. InvokeHelper builds
 * owned arguments, lends the object a reversed shallow copy, unpacks the result and throws on
 * failure. Strings must be freed by SysFreeString, because the pointer handed out is not the start
 * of the heap block.
 */
#include "platform/com/automation.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// length counts characters without the terminator. For length 3 the block is 4 + (3 + 1) * 2 = 12
// bytes: a prefix of 6, three characters and a zero. Embedded zeros in s are copied as they are; a
// null s gives zeroed text of that length.
BSTR SysAllocStringLen(LPCOLESTR s, unsigned length) {
    // The length in bytes sits just before the characters.
    auto* block = static_cast<std::uint32_t*>(
        std::malloc(sizeof(std::uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    block[0] = length * static_cast<std::uint32_t>(sizeof(OLECHAR));
    BSTR text = reinterpret_cast<BSTR>(block + 1);
    if (s != nullptr)
        std::memcpy(text, s, length * sizeof(OLECHAR));
    else
        std::memset(text, 0, length * sizeof(OLECHAR));
    text[length] = 0;
    return text;
}

// Measures up to the first zero, so text with embedded zeros needs SysAllocStringLen. A null s
// gives null, while an empty s gives a real block of length 0.
BSTR SysAllocString(LPCOLESTR s) {
    if (s == nullptr)
        return nullptr;
    return SysAllocStringLen(s, static_cast<unsigned>(std::char_traits<OLECHAR>::length(s)));
}

void SysFreeString(BSTR s) {
    if (s != nullptr)
        std::free(reinterpret_cast<std::uint32_t*>(s) - 1);
}

// Reads the prefix instead of scanning, so embedded zeros count. The prefix is in bytes: 6 gives 3
// characters.
unsigned SysStringLen(BSTR s) {
    return s == nullptr
               ? 0
               : reinterpret_cast<std::uint32_t*>(s)[-1] / static_cast<unsigned>(sizeof(OLECHAR));
}

// Overwrites without freeing, so it suits fresh storage or a variant whose contents have moved
// elsewhere.
void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr)
        return E_POINTER;
    // The tags are compared whole: VT_DISPATCH | VT_BYREF is 0x4009, not 9, so it matches no
    // branch and its target is left alone.
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == VT_DISPATCH && v->pdispVal != nullptr)
        v->pdispVal->Release();
    else if (v->vt == VT_UNKNOWN && v->punkVal != nullptr)
        v->punkVal->Release();
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr)
        return E_POINTER;
    if (dest == src)
        return S_OK;
    // The bitwise copy already carries numbers and by-reference pointers; the branches below only
    // give copy its own string or its own reference.
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (copy.bstrVal == nullptr)
            return E_OUTOFMEMORY;
    } else if (src->vt == VT_DISPATCH && src->pdispVal != nullptr) {
        src->pdispVal->AddRef();
    } else if (src->vt == VT_UNKNOWN && src->punkVal != nullptr) {
        src->punkVal->AddRef();
    }
    // Cleared only once copy is complete: a failed allocation leaves dest unchanged, and when both
    // variants hold the same object, the AddRef above keeps its count from reaching zero here.
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

namespace {

// The object a variant holds or points at, AddRef'd; null when it holds
// none. Follows variants by reference a few levels down, no further, so a
// variant that points at itself ends.
IUnknown* heldObject(const VARIANT* v, bool& isDispatch) {
    // Each continue below uses up one round, so at most eight variants are examined; a longer
    // chain or a cycle ends in null.
    for (int depth = 0; depth < 8 && v != nullptr; ++depth) {
        IUnknown* found = nullptr;
        switch (v->vt) {
        case VT_DISPATCH:
            found = v->pdispVal;
            // Tells the caller that found came from an IDispatch pointer, so it may be cast back
            // without a query.
            isDispatch = true;
            break;
        case VT_UNKNOWN:
            found = v->punkVal;
            isDispatch = false;
            break;
        case VT_DISPATCH | VT_BYREF:
            found = v->ppdispVal != nullptr ? *v->ppdispVal : nullptr;
            isDispatch = true;
            break;
        case VT_UNKNOWN | VT_BYREF:
            found = v->ppunkVal != nullptr ? *v->ppunkVal : nullptr;
            isDispatch = false;
            break;
        case VT_VARIANT | VT_BYREF:
            v = v->pvarVal;
            continue;
        default:
            return nullptr;
        }
        if (found != nullptr)
            found->AddRef();
        return found;
    }
    return nullptr;
}

} // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short /*flags*/, VARTYPE vt) {
    if (dest == nullptr || src == nullptr)
        return E_POINTER;
    // Targets other than objects are never converted: VT_I4 to VT_I4 copies, VT_I4 to VT_BSTR is a
    // mismatch.
    if (vt != VT_DISPATCH && vt != VT_UNKNOWN) {
        if (src->vt != vt)
            return DISP_E_TYPEMISMATCH;
        return VariantCopy(dest, src);
    }
    bool isDispatch = false;
    // This function now owns one reference to object; each path below either moves it into out
    // without another AddRef or releases it.
    IUnknown* object = heldObject(src, isDispatch);
    if (object == nullptr)
        return DISP_E_TYPEMISMATCH;
    VARIANT out;
    VariantInit(&out);
    if (vt == VT_UNKNOWN) {
        out.vt = VT_UNKNOWN;
        out.punkVal = object;
    } else if (isDispatch) {
        out.vt = VT_DISPATCH;
        out.pdispVal = static_cast<IDispatch*>(object);
    } else {
        IDispatch* dispatch = nullptr;
        const HRESULT hr =
            object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        // A successful query returns a reference of its own, so the one from heldObject is given
        // back whatever the answer was.
        object->Release();
        if (FAILED(hr) || dispatch == nullptr)
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_DISPATCH;
        out.pdispVal = dispatch;
    }
    // Cleared only now: dest may be src, and src's object is held above.
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

void AfxThrowOleException(HRESULT sc) {
    throw COleException(sc);
}

// Takes over the pointer without AddRef. The old one is released first, so attaching the pointer
// already held needs an extra reference when the driver owns it.
void COleDispatchDriver::AttachDispatch(IDispatch* dispatch, bool autoRelease) {
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = autoRelease;
}

// The reference passes to the caller unreleased; InvokeHelper then throws E_FAIL until another
// object is attached.
IDispatch* COleDispatchDriver::DetachDispatch() {
    IDispatch* d = m_lpDispatch;
    m_lpDispatch = nullptr;
    return d;
}

// With m_bAutoRelease false the pointer is only borrowed and is just forgotten. Setting it to null
// lets the destructor call this again without a second Release.
void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch != nullptr && m_bAutoRelease)
        m_lpDispatch->Release();
    m_lpDispatch = nullptr;
}

namespace {

// Variants that free what they hold when the call is over.
struct VariantList {
    std::vector<VARIANT> items;
    // Also runs when InvokeHelper throws, so arguments already stored are still cleared.
    ~VariantList() {
        for (VARIANT& v : items)
            VariantClear(&v);
    }
};

} // namespace

// Each byte of paramInfo is a tag that selects how the next argument is read: "\x03\x08" takes a
// long, then an LPCOLESTR. The arguments must match in type and order, since va_arg cannot check
// them. A null or empty paramInfo means no arguments.
void COleDispatchDriver::InvokeHelper(DISPID member, WORD flags, VARTYPE returnType, void* result,
                                      const char* paramInfo, ...) {
    if (m_lpDispatch == nullptr)
        throw COleException(E_FAIL);

    VariantList args;
    va_list ap;
    va_start(ap, paramInfo);
    for (const char* p = paramInfo; p != nullptr && *p != 0; ++p) {
        VARIANT v;
        VariantInit(&v);
        switch (static_cast<VARTYPE>(*p)) {
        case VT_I4:
            v.vt = VT_I4;
            v.lVal = static_cast<std::int32_t>(va_arg(ap, long));
            break;
        case VT_BSTR:
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(va_arg(ap, LPCOLESTR));
            break;
        case VT_DISPATCH:
            v.vt = VT_DISPATCH;
            v.pdispVal = va_arg(ap, IDispatch*);
            // Balances the Release made when args is destroyed, leaving the caller's own reference
            // untouched.
            if (v.pdispVal != nullptr)
                v.pdispVal->AddRef();
            break;
        case VT_BOOL:
            v.vt = VT_BOOL;
            // Mapped, not cast, because the two truths differ: a BOOL of 1 has to become -1.
            v.boolVal = va_arg(ap, BOOL) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_VARIANT: {
            const VARIANT* src = va_arg(ap, const VARIANT*);
            if (src != nullptr) {
                v = *src;
                if (v.vt == VT_BSTR)
                    v.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
                else if (v.vt == VT_DISPATCH && v.pdispVal != nullptr)
                    v.pdispVal->AddRef();
            }
            break;
        }
        default:
            va_end(ap);
            throw COleException(DISP_E_TYPEMISMATCH);
        }
        args.items.push_back(v);
    }
    va_end(ap);

    // The callee sees the arguments last first.
    std::vector<VARIANT> reversed(args.items.rbegin(), args.items.rend());
    // reversed shares its strings and objects with args, which stays the owner and must outlive
    // the Invoke; clearing both would free them twice. For arguments a, b, c, rgvarg[0] is c.
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<unsigned>(reversed.size());
    VARIANT ret;
    VariantInit(&ret);
    EXCEPINFO info;
    unsigned argError = 0;
    const HRESULT hr = m_lpDispatch->Invoke(
        member, flags, &params, returnType == VT_EMPTY ? nullptr : &ret, &info, &argError);
    if (FAILED(hr)) {
        VariantClear(&ret);
        if (hr == DISP_E_EXCEPTION)
            throw COleDispatchException(info.description, info.wCode);
        throw COleException(hr);
    }
    if (returnType == VT_EMPTY)
        return;
    // The tag has to match exactly, with no conversion: a VT_R4 answer where VT_I4 was asked for
    // throws.
    if (ret.vt != returnType) {
        VariantClear(&ret);
        throw COleException(DISP_E_TYPEMISMATCH);
    }
    // ret is cleared after the switch, so a string is copied out, while an object pointer is moved
    // out and ret emptied, or the clearing would release the caller's reference.
    switch (returnType) {
    case VT_I4:
        *static_cast<long*>(result) = ret.lVal;
        break;
    case VT_BSTR:
        *static_cast<std::u16string*>(result) =
            ret.bstrVal != nullptr ? std::u16string(ret.bstrVal, SysStringLen(ret.bstrVal))
                                   : std::u16string();
        break;
    case VT_DISPATCH:
        *static_cast<IDispatch**>(result) = ret.pdispVal;
        ret.pdispVal = nullptr; // handed over
        ret.vt = VT_EMPTY;
        break;
    case VT_BOOL:
        *static_cast<BOOL*>(result) = ret.boolVal != VARIANT_FALSE;
        break;
    default:
        break;
    }
    VariantClear(&ret);
}
