#include "formats/skpcom.h"
#include "formats/skpfiler.h"
#include "platform/com/objbase.h"

#include <cmath>
#include <limits>

namespace {

// One reference to an interface, released when it goes.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p_ != nullptr)
            p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    void** out() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

class Variant {
public:
    Variant() { VariantInit(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v_); }
    VARIANT* operator&() { return &v_; }
    const VARIANT& get() const { return v_; }

private:
    VARIANT v_;
};

class Bstr {
public:
    explicit Bstr(const std::u16string& s)
        : s_(SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()))) {
        if (s_ == nullptr)
            AfxThrowOleException(E_OUTOFMEMORY);
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s_); }
    BSTR get() const { return s_; }

private:
    BSTR s_;
};

void Check(HRESULT hr) {
    if (FAILED(hr))
        AfxThrowOleException(hr);
}

// Asks an object for an interface; a success without a pointer is a missing
// interface pointer and fails as well.
template <class T> void Ask(IUnknown* object, REFIID iid, Ref<T>& out) {
    Check(object->QueryInterface(iid, out.out()));
    if (out.get() == nullptr)
        AfxThrowOleException(E_POINTER);
}

// Creates the class for any context, runs it, and keeps only the role's
// interface.
template <class T> void Create(REFCLSID clsid, REFIID iid, Ref<T>& out) {
    Ref<IUnknown> object;
    Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.out()));
    if (object.get() == nullptr)
        AfxThrowOleException(E_POINTER);
    Check(OleRun(object.get()));
    Ask(object.get(), iid, out);
}

// The interface of the object a variant holds. A dispatch or unknown pointer
// is asked at once; any other variant is converted to a dispatch pointer,
// and when that object lacks the interface, to an unknown pointer, and asked
// again.
template <class T> void Take(const VARIANT& v, REFIID iid, Ref<T>& out) {
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
        IUnknown* object = v.vt == VT_DISPATCH ? v.pdispVal : v.punkVal;
        if (object == nullptr)
            AfxThrowOleException(E_POINTER);
        Ask(object, iid, out);
        return;
    }
    Variant dispatch;
    Check(VariantChangeType(&dispatch, &v, 0, VT_DISPATCH));
    if (dispatch.get().pdispVal == nullptr)
        AfxThrowOleException(E_POINTER);
    if (SUCCEEDED(dispatch.get().pdispVal->QueryInterface(iid, out.out())) && out.get() != nullptr)
        return;
    Variant unknown;
    Check(VariantChangeType(&unknown, &v, 0, VT_UNKNOWN));
    if (unknown.get().punkVal == nullptr)
        AfxThrowOleException(E_POINTER);
    Ask(unknown.get().punkVal, iid, out);
}

bool Finite(const CQvTriangle& t) {
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(t.vertex(k)[c]))
                return false;
    return true;
}

} // namespace

int32_t CQvSkpFiler::Read(const std::u16string& path) {
    m_nonFinite = 0;
    Ref<IQvSkpModelReader> reader;
    Create(CLSID_QvSkpModelReader, IID_IQvSkpModelReader, reader);
    Bstr bpath(path);
    Variant model;
    if (FAILED(reader->Load(bpath.get(), &model)))
        return kFilerInvalidInput;

    Ref<IQvSkpTriangles> triangles;
    Take(model.get(), IID_IQvSkpTriangles, triangles);
    std::int32_t count = 0;
    triangles->Count(&count);
    for (std::int64_t i = 1; i <= count; ++i) {
        Variant item;
        triangles->Item(std::int32_t(i), &item);
        Ref<IQvSkpTriangle> triangle;
        Take(item.get(), IID_IQvSkpTriangle, triangle);
        // A vertex method that fails leaves zeros, never what the stack held.
        CQvTriangle t{};
        triangle->GetVertex1(&t.v1[0], &t.v1[1], &t.v1[2]);
        triangle->GetVertex2(&t.v2[0], &t.v2[1], &t.v2[2]);
        triangle->GetVertex3(&t.v3[0], &t.v3[1], &t.v3[2]);
        if (!Finite(t)) {
            ++m_nonFinite;
            continue;
        }
        if (t.computeNormal())
            m_list.append(t);
    }
    return kFilerOk;
}

int32_t CQvSkpFiler::Read(std::span<const std::byte> /*bytes*/) {
    m_nonFinite = 0;
    return kFilerInvalidInput;
}

int32_t CQvSkpFiler::Write(const std::u16string& path) {
    const uint32_t listCount = m_list.count();
    if (listCount > uint32_t(std::numeric_limits<std::int32_t>::max()))
        return kFilerInvalidInput;
    Ref<IQvSkpCollectionBuilder> builder;
    Create(CLSID_QvSkpCollectionBuilder, IID_IQvSkpCollectionBuilder, builder);
    Variant collection;
    if (FAILED(builder->Create(std::int32_t(listCount), &collection)))
        return kFilerInvalidInput;

    Ref<IQvSkpTriangles> triangles;
    Take(collection.get(), IID_IQvSkpTriangles, triangles);
    std::int32_t count = 0;
    triangles->Count(&count);
    // A collection of another size would save triangles the list does not
    // have, or lose some it has.
    if (count != std::int32_t(listCount))
        return kFilerInvalidInput;
    for (std::int32_t i = 0; i < count; ++i) {
        Variant item;
        triangles->Item(i + 1, &item);
        Ref<IQvSkpTriangle> triangle;
        Take(item.get(), IID_IQvSkpTriangle, triangle);
        const CQvTriangle& t = m_list.at(uint32_t(i));
        triangle->SetVertex1(t.v1[0], t.v1[1], t.v1[2]);
        triangle->SetVertex2(t.v2[0], t.v2[1], t.v2[2]);
        triangle->SetVertex3(t.v3[0], t.v3[1], t.v3[2]);
    }

    Ref<IQvSkpModelWriter> writer;
    Create(CLSID_QvSkpModelWriter, IID_IQvSkpModelWriter, writer);
    Bstr bpath(path);
    return SUCCEEDED(writer->Save(bpath.get(), collection.get())) ? kFilerOk : kFilerInvalidInput;
}

int32_t ReadSkp(CQvTriangleList& list, const std::u16string& path, uint32_t* nonFinite) {
    list.clear();
    CQvSkpFiler filer(list);
    const int32_t result = filer.Read(path);
    if (nonFinite != nullptr)
        *nonFinite = filer.NonFiniteLeftOut();
    return result;
}

int32_t WriteSkp(CQvTriangleList& list, const std::u16string& path) {
    CQvSkpFiler filer(list);
    return filer.Write(path);
}
