// The test component (see skpcomponent.h). Its file: the line
// "qv-test-triangles 1", the triangle count, then one line of nine
// coordinates (exact hexadecimal floats) a triangle.
#include "tests/formats/skpcomponent.h"

#include "formats/skpcom.h"
#include "platform/com/objbase.h"
#include "platform/win/library.h"
#include "platform/win/registry.h"
#include "platform/win/winstr.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so GetProcAddress finds "SkpTestControl" as written, and
// the visibility attribute exports them even if the build hides symbols by default.
#define SKP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Trivially destroyed, so it is there for the last Release whenever that
// comes; nothing on the heap, so nothing is lost when the library goes.
SkpControl& Ctl() {
    static SkpControl c;
    // Runs once, on the first call of Ctl. It lets a process that never asks for the control block
    // have one step fail with E_FAIL. A test that does ask can overwrite both fields afterwards,
    // as the environment is not read again.
    static const bool fromEnvironment = [] {
        if (const char* step = std::getenv("MESHPORT_SKP_TEST_FAIL"); step && *step) {
            c.failAt = std::atoi(step);
            c.failWith = E_FAIL;
        }
        return true;
    }();
    (void)fromEnvironment;
    return c;
}

// Compares for equality, so one step at a time can be made to fail.
bool Failing(int step) {
    return Ctl().failAt == step;
}

// Every object counts itself and its references.
class Counted {
public:
    // A new object starts with one reference, which belongs to whoever called new. The shared
    // total is raised to match refs_, so that it stays the sum over all live objects.
    Counted() {
        ++Ctl().liveObjects;
        ++Ctl().references;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    // Must be virtual, because release deletes through a Counted pointer and the derived
    // destructor has to run to drop the references it holds.
    virtual ~Counted() { --Ctl().liveObjects; }

protected:
    ULONG addRef() {
        ++Ctl().references;
        return ++refs_;
    }
    ULONG release() {
        --Ctl().references;
        // The new count is kept in a local, since refs_ no longer exists once the object has
        // deleted itself.
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// The interface query of an object whose own interface is Own (a dual
// interface), failing when step says so.
template <class Own>
HRESULT Query(Own* self, REFIID own, int step, REFIID iid, void** object,
              IRunnableObject* runnable = nullptr) {
    // Shared by the objects that have a dispatch interface. The out pointer is cleared before
    // anything can fail, so a caller gets null with every error past this check.
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Only the object's own interface is made to fail; IUnknown and IRunnableObject still answer,
    // so creating and running can succeed first. With failWith set to S_OK this returns success
    // and a null pointer.
    if (iid == own && Failing(step))
        return Ctl().failWith;
    // IUnknown is answered through IDispatch. The runnable classes inherit IUnknown twice, and COM
    // needs the same IUnknown pointer from every query to tell that two interfaces belong to one
    // object.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == own)
        *object = static_cast<IDispatch*>(self);
    else if (runnable != nullptr && iid == IID_IRunnableObject)
        *object = runnable;
    else
        return E_NOINTERFACE;
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

// The members each dual interface needs in its final class. Where a class also has
// IRunnableObject, the one AddRef and the one Release override both bases, so references taken
// through either interface land in the same count. Calls by name are not supported: callers must
// use the interface methods directly.
#define SKP_UNKNOWN_AND_DISPATCH                                                                   \
    ULONG AddRef() override {                                                                      \
        return addRef();                                                                           \
    }                                                                                              \
    ULONG Release() override {                                                                     \
        return release();                                                                          \
    }                                                                                              \
    HRESULT GetTypeInfoCount(unsigned* count) override {                                           \
        if (count == nullptr)                                                                      \
            return E_POINTER;                                                                      \
        *count = 0;                                                                                \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override {                                    \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, unsigned, LCID, DISPID*) override {                  \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT Invoke(DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) override {          \
        return DISP_E_MEMBERNOTFOUND;                                                              \
    }

// Three corners of three floats, all zero until set. The builder hands triangles out in that state
// for the caller to fill, while Reader::Load writes v directly.
class Triangle final : public IQvSkpTriangle, public Counted {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(this, IID_IQvSkpTriangle, kSkpQueryTriangle, iid, object);
    }
    SKP_UNKNOWN_AND_DISPATCH
    HRESULT GetVertex1(float* x, float* y, float* z) override { return get(0, x, y, z); }
    HRESULT SetVertex1(float x, float y, float z) override { return set(0, x, y, z); }
    HRESULT GetVertex2(float* x, float* y, float* z) override { return get(1, x, y, z); }
    HRESULT SetVertex2(float x, float y, float z) override { return set(1, x, y, z); }
    HRESULT GetVertex3(float* x, float* y, float* z) override { return get(2, x, y, z); }
    HRESULT SetVertex3(float x, float y, float z) override { return set(2, x, y, z); }

    float v[3][3] = {};

private:
    HRESULT get(int k, float* x, float* y, float* z) {
        // All three pointers are checked before the first write, so a failing call changes
        // nothing.
        if (x == nullptr || y == nullptr || z == nullptr)
            return E_POINTER;
        *x = v[k][0];
        *y = v[k][1];
        *z = v[k][2];
        return S_OK;
    }
    HRESULT set(int k, float x, float y, float z) {
        v[k][0] = x;
        v[k][1] = y;
        v[k][2] = z;
        return S_OK;
    }
};

// Puts an object into a VARIANT the way the control asks. held is where a
// result by reference points; it lives as long as the object that hands
// the result out.
void HandBack(IDispatch* object, int as, IDispatch*& held, VARIANT& heldVariant, VARIANT* out) {
    // Takes over one reference to object from the caller. Each case either passes it on in out,
    // keeps it in held or heldVariant, or releases it, so the caller must not release it again.
    VariantInit(out);
    switch (as) {
    case kSkpUnknown:
        out->vt = VT_UNKNOWN;
        out->punkVal = object;
        return;
    case kSkpDispatchByRef:
        // Clearing a by-reference variant does not release what it points to, so the reference
        // stays here with the holder. A second call through the same slot releases the first
        // object and changes what the earlier variant points to.
        if (held != nullptr)
            held->Release();
        held = object;
        out->vt = VT_DISPATCH | VT_BYREF;
        out->ppdispVal = &held;
        return;
    case kSkpVariantByRef:
        // Releases the object of an earlier call before the slot is overwritten. The slot must
        // have been through VariantInit before its first use.
        VariantClear(&heldVariant);
        heldVariant.vt = VT_DISPATCH;
        heldVariant.pdispVal = object;
        out->vt = VT_VARIANT | VT_BYREF;
        out->pvarVal = &heldVariant;
        return;
    case kSkpInteger:
        // No object goes out in this case, so its reference is dropped here; otherwise the
        // counters would never return to 0.
        object->Release();
        out->vt = VT_I4;
        out->lVal = 1;
        return;
    case kSkpNullDispatch:
        object->Release();
        // The type is right but there is no object, which a caller must tell apart from a value of
        // the wrong type.
        out->vt = VT_DISPATCH;
        out->pdispVal = nullptr;
        return;
    default:
        out->vt = VT_DISPATCH;
        out->pdispVal = object;
    }
}

// Holds one reference to each triangle. A triangle that a client still holds outlives the
// collection, because the destructor only gives up the collection's own references.
class Triangles final : public IQvSkpTriangles, public Counted {
public:
    // extraCount alters only what Count answers. The number of triangles really held is n.
    explicit Triangles(std::size_t n, std::int32_t extraCount) : extra_(extraCount) {
        for (std::size_t i = 0; i < n; ++i)
            items_.push_back(new Triangle);
        // Both vectors get their final size here and must not be resized later, because HandBack
        // gives out the addresses of their elements.
        held_.assign(n, nullptr);
        heldVariants_.resize(n);
        // VariantClear is called on these both in HandBack and in the destructor, so each must be
        // a valid empty variant from the start.
        for (VARIANT& v : heldVariants_)
            VariantInit(&v);
    }
    ~Triangles() override {
        for (IDispatch* p : held_)
            if (p != nullptr)
                p->Release();
        for (VARIANT& v : heldVariants_)
            VariantClear(&v);
        for (Triangle* t : items_)
            t->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(this, IID_IQvSkpTriangles, kSkpQueryTriangles, iid, object);
    }
    SKP_UNKNOWN_AND_DISPATCH
    HRESULT NewEnum(IUnknown** enumerator) override {
        // There is no enumerator, so a client has to walk the collection with Count and Item.
        if (enumerator != nullptr)
            *enumerator = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Item(std::int32_t index, VARIANT* triangle) override {
        if (triangle == nullptr)
            return E_POINTER;
        // Done before the range check, so a bad index returns an empty variant and not whatever
        // the caller's memory held.
        VariantInit(triangle);
        // Indexes start at 1: with three triangles, 3 gives items_[2], while 0 and 4 are refused.
        if (index < 1 || std::size_t(index) > items_.size())
            return DISP_E_BADINDEX;
        const std::size_t i = std::size_t(index) - 1;
        // This is the reference that HandBack consumes; the one held in items_ stays with the
        // collection.
        items_[i]->AddRef();
        HandBack(items_[i], Ctl().itemAs, held_[i], heldVariants_[i], triangle);
        return S_OK;
    }
    // With three triangles and an extra_ of 2 the answer is 5, although Item refuses anything
    // above 3.
    HRESULT Count(std::int32_t* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = std::int32_t(items_.size()) + extra_;
        return S_OK;
    }

    // Public so that Reader::Load can fill in coordinates without going through the interface.
    std::vector<Triangle*> items_;

private:
    std::int32_t extra_;
    std::vector<IDispatch*> held_;
    std::vector<VARIANT> heldVariants_;
};

// The three classes must be run before their method 1 answers.
class Runnable : public IRunnableObject {
public:
    // The step is passed in by the derived class, so reader, builder and writer can each be made
    // to fail at Run on their own.
    explicit Runnable(int runStep) : runStep_(runStep) {}
    HRESULT GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    // A failing Run leaves running_ false, so the methods that depend on it go on answering
    // E_UNEXPECTED.
    HRESULT Run(IBindCtx*) override {
        if (Failing(runStep_))
            return Ctl().failWith;
        running_ = true;
        return S_OK;
    }
    BOOL IsRunning() override { return running_ ? 1 : 0; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

protected:
    // Protected and not virtual: nothing can be deleted through a Runnable pointer. The objects go
    // through Counted::release.
    ~Runnable() = default;
    bool running_ = false;

private:
    int runStep_;
};

// For the classes with two interface bases. The cast to Own selects the dispatch side, and the
// Runnable base is passed separately so that Query can answer IID_IRunnableObject with a correctly
// adjusted pointer.
#define SKP_RUNNABLE_UNKNOWN(Own, ownIid, queryStep)                                               \
    HRESULT QueryInterface(REFIID iid, void** object) override {                                   \
        return Query(static_cast<Own*>(this), ownIid, queryStep, iid, object,                      \
                     static_cast<IRunnableObject*>(this));                                         \
    }                                                                                              \
    SKP_UNKNOWN_AND_DISPATCH

std::string Utf8Path(BSTR path) {
    // The length comes from the BSTR itself. SysStringLen gives 0 for a null one, which becomes an
    // empty path that fopen then fails to open.
    return WideToUtf8(std::u16string_view(path, SysStringLen(path)));
}

class Reader final : public IQvSkpModelReader, public Runnable, public Counted {
public:
    // The destructor clears the variant even if Load was never called, so it has to be empty from
    // the start.
    Reader() : Runnable(kSkpRunReader) { VariantInit(&heldVariant_); }
    // A model handed back by reference points into this object, so a client must take its own
    // reference before it releases the reader.
    ~Reader() override {
        if (held_ != nullptr)
            held_->Release();
        VariantClear(&heldVariant_);
    }
    SKP_RUNNABLE_UNKNOWN(IQvSkpModelReader, IID_IQvSkpModelReader, kSkpQueryReader)
    HRESULT Load(BSTR path, VARIANT* model) override {
        // The checks run in a fixed order: null pointer, Run not yet called, forced failure, then
        // the file. The variant is emptied before the last three, so a failure there leaves no
        // stale value in it.
        if (model == nullptr)
            return E_POINTER;
        VariantInit(model);
        if (!running_)
            return E_UNEXPECTED;
        if (Failing(kSkpLoad))
            return Ctl().failWith;
        std::FILE* f = std::fopen(Utf8Path(path).c_str(), "rb");
        if (f == nullptr)
            return E_FAIL;
        std::vector<float> coords;
        long n = -1;
        // The blank before %ld also matches the line break after the header. Text that starts with
        // "solid" fails at its first letter, so fscanf returns 0. The upper limit bounds the
        // memory used and keeps 9 * n far from overflow, at 8999991 at most.
        bool ok = std::fscanf(f, "qv-test-triangles 1 %ld", &n) == 1 && n >= 0 && n < 1000000;
        for (long i = 0; ok && i < 9 * n; ++i) {
            float c = 0;
            // %a accepts nan and inf too, so non-finite coordinates get through. A file that ends
            // early makes ok false and stops the loop, and the coordinates gathered so far are
            // discarded.
            ok = std::fscanf(f, "%a", &c) == 1;
            coords.push_back(c);
        }
        std::fclose(f);
        if (!ok)
            return E_FAIL;
        // The new collection's first reference passes to HandBack. extraCount goes into the
        // constructor here, so the model misreports its count while holding n triangles.
        auto* triangles = new Triangles(std::size_t(n), Ctl().extraCount);
        // k / 3 picks the corner and k % 3 the axis: k = 5 lands in v[1][2], the z of the second
        // corner.
        for (std::size_t i = 0; i < std::size_t(n); ++i)
            for (int k = 0; k < 9; ++k)
                triangles->items_[i]->v[k / 3][k % 3] = coords[9 * i + std::size_t(k)];
        HandBack(triangles, Ctl().collectionAs, held_, heldVariant_, model);
        return S_OK;
    }

private:
    IDispatch* held_ = nullptr;
    VARIANT heldVariant_;
};

// Makes a collection of zeroed triangles for the client to fill through the setters. As with the
// reader, Run must come first, and a result by reference lives only as long as the builder.
class Builder final : public IQvSkpCollectionBuilder, public Runnable, public Counted {
public:
    Builder() : Runnable(kSkpRunBuilder) { VariantInit(&heldVariant_); }
    ~Builder() override {
        if (held_ != nullptr)
            held_->Release();
        VariantClear(&heldVariant_);
    }
    SKP_RUNNABLE_UNKNOWN(IQvSkpCollectionBuilder, IID_IQvSkpCollectionBuilder, kSkpQueryBuilder)
    HRESULT Create(std::int32_t count, VARIANT* collection) override {
        if (collection == nullptr)
            return E_POINTER;
        VariantInit(collection);
        if (!running_)
            return E_UNEXPECTED;
        if (Failing(kSkpBuild))
            return Ctl().failWith;
        // Unlike in Reader::Load, the extra changes the real size: a count of 3 with -1 gives two
        // triangles, and Count says 2. A count of 0 with -1 is refused as negative.
        const std::int32_t n = count + Ctl().extraCount;
        if (count < 0 || n < 0)
            return E_INVALIDARG;
        HandBack(new Triangles(std::size_t(n), 0), Ctl().collectionAs, held_, heldVariant_,
                 collection);
        return S_OK;
    }

private:
    IDispatch* held_ = nullptr;
    VARIANT heldVariant_;
};

// Hands no object back, so it needs no held members. The whole text is built in memory before the
// file is opened.
class Writer final : public IQvSkpModelWriter, public Runnable, public Counted {
public:
    Writer() : Runnable(kSkpRunWriter) {}
    SKP_RUNNABLE_UNKNOWN(IQvSkpModelWriter, IID_IQvSkpModelWriter, kSkpQueryWriter)
    HRESULT Save(BSTR path, VARIANT collection) override {
        if (!running_)
            return E_UNEXPECTED;
        if (Failing(kSkpSave))
            return Ctl().failWith;
        // The argument stays the caller's. The conversion follows a reference if there is one and
        // yields a separate IUnknown with its own reference, so every form that HandBack produces
        // for a real object is handled alike.
        VARIANT unknown;
        VariantInit(&unknown);
        if (FAILED(VariantChangeType(&unknown, &collection, 0, VT_UNKNOWN)))
            return DISP_E_TYPEMISMATCH;
        IQvSkpTriangles* triangles = nullptr;
        HRESULT hr = unknown.punkVal->QueryInterface(IID_IQvSkpTriangles,
                                                     reinterpret_cast<void**>(&triangles));
        // The queried interface pointer has its own reference by now, so the converted copy can go
        // whether or not the query succeeded.
        VariantClear(&unknown);
        if (FAILED(hr) || triangles == nullptr)
            return E_INVALIDARG;
        std::string text = "qv-test-triangles 1\n";
        std::int32_t n = 0;
        triangles->Count(&n);
        text += std::to_string(n) + "\n";
        // hr is still a success from the query above, so the loop starts whenever n is at least 1.
        // With n = 0 only the header and the count are written.
        for (std::int32_t i = 1; SUCCEEDED(hr) && i <= n; ++i) {
            // Not initialised here, as Item does that before it can return an error; the
            // VariantClear below relies on it.
            VARIANT item;
            hr = triangles->Item(i, &item);
            IUnknown* object = nullptr;
            if (SUCCEEDED(hr)) {
                VARIANT asUnknown;
                VariantInit(&asUnknown);
                hr = VariantChangeType(&asUnknown, &item, 0, VT_UNKNOWN);
                // The reference in asUnknown moves to object and is released after the query. That
                // is why asUnknown itself is never cleared.
                object = SUCCEEDED(hr) ? asUnknown.punkVal : nullptr;
            }
            // Safe for the converted pointer, which has its own reference. For an item by
            // reference this releases nothing, as the collection keeps that one.
            VariantClear(&item);
            IQvSkpTriangle* t = nullptr;
            if (object != nullptr) {
                hr = object->QueryInterface(IID_IQvSkpTriangle, reinterpret_cast<void**>(&t));
                object->Release();
            }
            // Covers a failed call and also a query that succeeds with a null pointer, which
            // becomes E_POINTER. Leaving by break and not by return makes sure that triangles is
            // still released below.
            if (t == nullptr) {
                hr = FAILED(hr) ? hr : E_POINTER;
                break;
            }
            float v[9];
            t->GetVertex1(&v[0], &v[1], &v[2]);
            t->GetVertex2(&v[3], &v[4], &v[5]);
            t->GetVertex3(&v[6], &v[7], &v[8]);
            t->Release();
            for (int k = 0; k < 9; ++k) {
                char buf[64];
                // %a writes the binary value exactly, and float to double loses nothing, so
                // reading gives back the same number. The ninth value, k = 8, ends the line.
                std::snprintf(buf, sizeof buf, k == 8 ? "%a\n" : "%a ", double(v[k]));
                text += buf;
            }
        }
        triangles->Release();
        if (FAILED(hr))
            return hr;
        // Opened only after every triangle has been read, so a failure before this point leaves no
        // file and does not touch an existing one.
        std::FILE* f = std::fopen(Utf8Path(path).c_str(), "wb");
        if (f == nullptr)
            return E_FAIL;
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose stands first in the condition so that the file is closed even after a short
        // write. It can itself report a failure when the last buffered bytes do not reach the
        // disk.
        return std::fclose(f) == 0 && written ? S_OK : E_FAIL;
    }
};

// Counts as a live object like the others, so a factory that a client has not released shows up in
// the counters and keeps DllCanUnloadNow at S_FALSE.
template <class T> class Factory final : public IClassFactory, public Counted {
public:
    explicit Factory(int createStep) : createStep_(createStep) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        if (Failing(createStep_))
            return Ctl().failWith;
        // The object starts with the reference from new, and a successful query adds the caller's.
        // The Release then leaves exactly one, or destroys the object if the query failed, so no
        // path leaks it.
        T* made = new T;
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Kept apart from the object count: a client may lock the server while holding no object
        // at all.
        Ctl().serverLocks += lock ? 1 : -1;
        return S_OK;
    }

private:
    int createStep_;
};

// The list that registration and its reverse walk through. A class added here also needs a branch
// in DllGetClassObject.
const CLSID* const kClasses[] = {&CLSID_QvSkpModelReader, &CLSID_QvSkpCollectionBuilder,
                                 &CLSID_QvSkpModelWriter};

} // namespace

// The block belongs to the library. The pointer goes stale when the library is unloaded.
SKP_EXPORT SkpControl* SkpTestControl() {
    return &Ctl();
}

SKP_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_QvSkpModelReader)
        factory = new Factory<Reader>(kSkpCreateReader);
    else if (clsid == CLSID_QvSkpCollectionBuilder)
        factory = new Factory<Builder>(kSkpCreateBuilder);
    else if (clsid == CLSID_QvSkpModelWriter)
        factory = new Factory<Writer>(kSkpCreateWriter);
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    // Same pattern as CreateInstance: after the Release the caller holds the only reference, or
    // the factory is gone because the interface was not supported.
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// Factories are included in liveObjects, so the library counts as idle only when these are
// released too and every lock is undone.
SKP_EXPORT HRESULT DllCanUnloadNow() {
    return Ctl().liveObjects == 0 && Ctl().serverLocks == 0 ? S_OK : S_FALSE;
}

SKP_EXPORT HRESULT DllRegisterServer() {
    WCHAR self[4096];
    // Finds the library's own path from the address of one of its functions, so it does not depend
    // on the name or folder it was loaded from.
    const DWORD n = GetModuleFileNameW(
        GetModuleHandleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer)), self, 4096);
    // A result that fills the buffer may have been cut off, and a shortened path must not be
    // registered.
    if (n == 0 || n >= 4096)
        return E_FAIL;
    for (const CLSID* clsid : kClasses) {
        const std::u16string key = u"CLSID\\" + GuidToString(*clsid) + u"\\InprocServer32";
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
            return E_FAIL;
        // "Both" lets COM load the component directly in either kind of apartment.
        static const char16_t kModel[] = u"Both";
        // The unnamed value holds the library path. The size is in bytes and includes the closing
        // zero: a path of 20 characters is stored as 42 bytes.
        LONG st = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(self),
                                 (n + 1) * sizeof(WCHAR));
        if (st == ERROR_SUCCESS)
            st = RegSetValueExW(h, u"ThreadingModel", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(kModel), sizeof kModel);
        // Closed before the status is looked at, so a failed write does not leak the key. Classes
        // registered earlier in the loop stay registered after a failure.
        RegCloseKey(h);
        if (st != ERROR_SUCCESS)
            return E_FAIL;
    }
    return S_OK;
}

SKP_EXPORT HRESULT DllUnregisterServer() {
    for (const CLSID* clsid : kClasses) {
        const std::u16string key = u"CLSID\\" + GuidToString(*clsid) + u"\\InprocServer32";
        HKEY h = nullptr;
        // A key that cannot be opened is skipped, so unregistering twice still returns S_OK.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS)
            continue;
        // Removes only the unnamed value, which is the library path. Without it a lookup has
        // nothing to load.
        RegDeleteValueW(h, nullptr);
        RegCloseKey(h);
    }
    return S_OK;
}
