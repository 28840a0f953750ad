#include "platform/com/automation.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

BSTR SysAllocString(LPCOLESTR s) {
    if (s == nullptr)
        return nullptr;
    return SysAllocStringLen(s, static_cast<unsigned>(std::char_traits<OLECHAR>::length(s)));
}

void SysFreeString(BSTR s) {
    if (s != nullptr)
        std::free(reinterpret_cast<std::uint32_t*>(s) - 1);
}

unsigned SysStringLen(BSTR s) {
    return s == nullptr
               ? 0
               : reinterpret_cast<std::uint32_t*>(s)[-1] / static_cast<unsigned>(sizeof(OLECHAR));
}

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr)
        return E_POINTER;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == VT_DISPATCH && v->pdispVal != nullptr)
        v->pdispVal->Release();
    VariantInit(v);
    return S_OK;
}

void COleDispatchDriver::AttachDispatch(IDispatch* dispatch, bool autoRelease) {
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = autoRelease;
}

IDispatch* COleDispatchDriver::DetachDispatch() {
    IDispatch* d = m_lpDispatch;
    m_lpDispatch = nullptr;
    return d;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch != nullptr && m_bAutoRelease)
        m_lpDispatch->Release();
    m_lpDispatch = nullptr;
}

namespace {

// Variants that free what they hold when the call is over.
struct VariantList {
    std::vector<VARIANT> items;
    ~VariantList() {
        for (VARIANT& v : items)
            VariantClear(&v);
    }
};

} // namespace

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
            if (v.pdispVal != nullptr)
                v.pdispVal->AddRef();
            break;
        case VT_BOOL:
            v.vt = VT_BOOL;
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
    if (ret.vt != returnType) {
        VariantClear(&ret);
        throw COleException(DISP_E_TYPEMISMATCH);
    }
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
