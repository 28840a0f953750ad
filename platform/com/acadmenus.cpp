/*
 * Answers automation calls on the menu tree through short-lived wrapper objects. DispBase does the
 * reference counting and argument checks for them, and its Invoke hands each request to the
 * derived call(), which reads or changes the shared AcadMenus nodes and passes new wrappers back
 * as results. A wrapper keeps its node alive through a shared_ptr, while the links from entry to
 * menu and from submenu to entry are weak, so the tree has no ownership cycle. Two requests for
 * the same node give two different wrappers, so nodes are told apart by the shared_ptr they hold,
 * not by the dispatch pointer.
 */
#include "platform/com/acadmenus.h"

#include "platform/base/casefold.h"

#include <algorithm>
#include <atomic>

namespace {

using namespace AcadMenuDispId;
using Menus = AcadMenus;

// Reference-counted dispatch object over one node of the model.
class DispBase : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            // The caller receives a reference of its own. Both interfaces give the same pointer,
            // which COM needs in order to compare objects by their IUnknown.
            AddRef();
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because the object, refs_ included, may be gone by the
        // return.
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT GetTypeInfoCount(unsigned* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        // With no type information and no name lookup, a caller has to know the numeric member ids
        // beforehand.
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, unsigned, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, unsigned* argError) override {
        // The result is made empty before anything can fail, so a caller may clear it whatever
        // status comes back.
        if (result != nullptr)
            VariantInit(result);
        static const DISPPARAMS none;
        const DISPPARAMS& p = params != nullptr ? *params : none;
        // Only positional arguments are taken. A property put marks its value as a named argument,
        // so it is turned away here and no call() has to deal with one.
        if (p.cNamedArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        const HRESULT hr = call(member, flags, p, result);
        if (hr == DISP_E_EXCEPTION && exception != nullptr) {
            exception->scode = E_FAIL;
            exception->description = u"the menu entry no longer exists";
        }
        if (argError != nullptr)
            *argError = 0;
        return hr;
    }

protected:
    // Virtual so that the delete in Release runs the derived destructor, which lets go of the node
    // the wrapper holds.
    virtual ~DispBase() = default;
    virtual HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* result) = 0;

    // Argument i in call order (the array holds them last first).
    static const VARIANT* arg(const DISPPARAMS& p, unsigned i) {
        // For a call (index, label, macro) cArgs is 3, so argument 0 is rgvarg[2] and argument 2
        // is rgvarg[0]. i must be below cArgs, or the unsigned subtraction wraps; callers run
        // expect first.
        return &p.rgvarg[p.cArgs - 1 - i];
    }
    // One matching bit of kind is enough, so a request flagged as both method and property get
    // passes either check. The count is compared before the types, which keeps arg inside the
    // array. Types must match exactly: nothing is converted, so a VT_I2 index is refused where
    // VT_I4 is listed.
    static HRESULT expect(const DISPPARAMS& p, WORD flags, WORD kind,
                          std::initializer_list<VARTYPE> types) {
        if ((flags & kind) == 0)
            return DISP_E_MEMBERNOTFOUND;
        if (p.cArgs != types.size())
            return DISP_E_BADPARAMCOUNT;
        unsigned i = 0;
        for (VARTYPE t : types)
            if (arg(p, i++)->vt != t)
                return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    // Like the other put helpers, this accepts a null result: the caller did not ask for the value
    // and the call still succeeds.
    static HRESULT putLong(VARIANT* r, std::int32_t v) {
        if (r != nullptr) {
            r->vt = VT_I4;
            r->lVal = v;
        }
        return S_OK;
    }
    static HRESULT putBool(VARIANT* r, bool v) {
        if (r != nullptr) {
            r->vt = VT_BOOL;
            r->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }
    static HRESULT putString(VARIANT* r, const std::u16string& s) {
        if (r != nullptr) {
            r->vt = VT_BSTR;
            // The length is passed along, so the copy does not stop at an embedded zero character.
            // The new BSTR belongs to the caller, who frees it with the VARIANT.
            r->bstrVal = SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()));
        }
        return S_OK;
    }
    // Takes over the one reference that d was created with: it moves into the result, or is
    // released when there is no result to hold it. Without that release, an add call whose result
    // is ignored would leak its wrapper.
    static HRESULT putObject(VARIANT* r, IDispatch* d) {
        if (r == nullptr) {
            d->Release();
            return S_OK;
        }
        r->vt = VT_DISPATCH;
        r->pdispVal = d;
        return S_OK;
    }
    // Copies the characters, so an entry never depends on the caller's BSTR. A null BSTR counts as
    // an empty string.
    static std::u16string text(const VARIANT* v) {
        return v->bstrVal != nullptr ? std::u16string(v->bstrVal, SysStringLen(v->bstrVal))
                                     : std::u16string();
    }
    // A position to insert at: past the end means at the end.
    static size_t insertAt(const VARIANT* v, size_t count) {
        // A negative position also means the end. With three elements, 1 stays 1, while -1 and 7
        // both give 3.
        return v->lVal < 0 || static_cast<size_t>(v->lVal) > count ? count
                                                                   : static_cast<size_t>(v->lVal);
    }
    // Shared by all the collections; make wraps the chosen element in the fitting dispatch object.
    // Unlike insertAt, it does not clamp: with three elements, 3 and -1 are both bad indexes.
    template <class T>
    static HRESULT item(const DISPPARAMS& p, WORD flags, const T& list, VARIANT* r,
                        IDispatch* (*make)(const typename T::value_type&)) {
        if (HRESULT hr = expect(p, flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {VT_I4});
            FAILED(hr))
            return hr;
        const std::int32_t i = arg(p, 0)->lVal;
        if (i < 0 || static_cast<size_t>(i) >= list.size())
            return DISP_E_BADINDEX;
        return putObject(r, make(list[static_cast<size_t>(i)]));
    }

private:
    // Starts at 1, the reference that belongs to whoever creates the object, so a new wrapper is
    // handed out without a further AddRef.
    std::atomic<ULONG> refs_{1};
};

// Declared ahead because the two classes need each other: an entry hands out its submenu, and a
// menu hands out its entries.
IDispatch* MakeMenu(const std::shared_ptr<Menus::Menu>& m);

class ItemDisp final : public DispBase {
public:
    explicit ItemDisp(std::shared_ptr<Menus::Item> i) : item_(std::move(i)) {}
    static IDispatch* make(const std::shared_ptr<Menus::Item>& i) { return new ItemDisp(i); }

protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        // Tested before the member id, so every request on a deleted entry fails alike. The flag
        // sits on the node, so other wrappers of the same entry see it too.
        if (item_->deleted)
            return DISP_E_EXCEPTION;
        HRESULT hr = S_OK;
        switch (member) {
        case kType:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putLong(r, item_->type);
        case kLabel:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putString(r, item_->label);
        case kMacro:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putString(r, item_->macro);
        case kSubMenu:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            // The pointer decides here, not the type: a command entry has no submenu and ends in
            // this branch.
            if (item_->subMenu == nullptr)
                return DISP_E_EXCEPTION;
            return putObject(r, MakeMenu(item_->subMenu));
        case kDelete: {
            if (FAILED(hr = expect(p, flags, DISPATCH_METHOD, {})))
                return hr;
            // Entries are matched by pointer, so another with the same label stays. item_ is a
            // separate reference, which keeps the node alive after the erase so that the flag
            // below can still be set.
            if (auto parent = item_->parent.lock()) {
                auto& items = parent->items;
                items.erase(std::remove(items.begin(), items.end(), item_), items.end());
            }
            item_->deleted = true;
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    std::shared_ptr<Menus::Item> item_;
};

class MenuDisp final : public DispBase {
public:
    explicit MenuDisp(std::shared_ptr<Menus::Menu> m) : menu_(std::move(m)) {}

protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        // A submenu stops answering once the entry that holds it is deleted. A menu of a group has
        // no owner, so lock() gives null and the call goes on.
        if (auto owner = menu_->owner.lock(); owner && owner->deleted)
            return DISP_E_EXCEPTION;
        auto& bar = Menus::instance().bar;
        // Found by pointer, so a menu of the same name on the bar does not count as this one.
        const bool onBar = std::find(bar.begin(), bar.end(), menu_) != bar.end();
        HRESULT hr = S_OK;
        switch (member) {
        case kCount:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putLong(r, static_cast<std::int32_t>(menu_->items.size()));
        case kItem:
            return item(p, flags, menu_->items, r, &ItemDisp::make);
        case kName:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putString(r, menu_->name);
        case kParent: {
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            auto owner = menu_->owner.lock();
            // True for a menu that sits directly in a group, since no entry holds it.
            if (!owner)
                return DISP_E_EXCEPTION;
            return putObject(r, new ItemDisp(owner));
        }
        case kSubMenu: { // add a submenu entry: index, label
            if (FAILED(hr = expect(p, flags, DISPATCH_METHOD, {VT_I4, VT_BSTR})))
                return hr;
            auto entry = std::make_shared<Menus::Item>();
            entry->type = Menus::kSubMenuEntry;
            entry->label = text(arg(p, 1));
            entry->parent = menu_;
            entry->subMenu = std::make_shared<Menus::Menu>();
            entry->subMenu->name = entry->label;
            // The entry owns the submenu and the submenu points back weakly; a shared_ptr here
            // would keep both alive forever.
            entry->subMenu->owner = entry;
            menu_->items.insert(menu_->items.begin() + static_cast<std::ptrdiff_t>(insertAt(
                                                           arg(p, 0), menu_->items.size())),
                                entry);
            // The entry is already in the list, so it stays even when the caller ignores the
            // result.
            return putObject(r, new MenuDisp(entry->subMenu));
        }
        case kType: { // add a command entry: index, label, macro
            if (FAILED(hr = expect(p, flags, DISPATCH_METHOD, {VT_I4, VT_BSTR, VT_BSTR})))
                return hr;
            auto entry = std::make_shared<Menus::Item>();
            entry->type = Menus::kCommandEntry;
            entry->label = text(arg(p, 1));
            entry->macro = text(arg(p, 2));
            entry->parent = menu_;
            menu_->items.insert(menu_->items.begin() + static_cast<std::ptrdiff_t>(insertAt(
                                                           arg(p, 0), menu_->items.size())),
                                entry);
            return putObject(r, new ItemDisp(entry));
        }
        case kOnMenuBar:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putBool(r, onBar);
        case kInsertInMenuBar:
            if (FAILED(hr = expect(p, flags, DISPATCH_METHOD, {VT_I4})))
                return hr;
            // Only a menu of a group goes on the bar, and only once.
            if (onBar || !menu_->owner.expired())
                return DISP_E_EXCEPTION;
            // The bar shares the menu with its group.
            bar.insert(bar.begin() + static_cast<std::ptrdiff_t>(insertAt(arg(p, 0), bar.size())),
                       menu_);
            return S_OK;
        case kRemoveFromMenuBar:
            if (FAILED(hr = expect(p, flags, DISPATCH_METHOD, {})))
                return hr;
            if (!onBar)
                return DISP_E_EXCEPTION;
            // Only the bar's reference goes. A group that lists the menu keeps it, and it can be
            // inserted again later.
            bar.erase(std::remove(bar.begin(), bar.end(), menu_), bar.end());
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    std::shared_ptr<Menus::Menu> menu_;
};

IDispatch* MakeMenu(const std::shared_ptr<Menus::Menu>& m) {
    return new MenuDisp(m);
}

// The menus of one group: a collection that can add a menu by name.
class GroupMenusDisp final : public DispBase {
public:
    explicit GroupMenusDisp(std::shared_ptr<Menus::Group> g) : group_(std::move(g)) {}

protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        HRESULT hr = S_OK;
        switch (member) {
        case kCount:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putLong(r, static_cast<std::int32_t>(group_->menus.size()));
        case kItem:
            return item(p, flags, group_->menus, r, &MakeMenu);
        // The new menu goes to the end of the group and not onto the bar; that takes a separate
        // kInsertInMenuBar call on the result. Names are not compared, so a second menu of the
        // same name is simply added.
        case kName: {
            if (FAILED(hr = expect(p, flags, DISPATCH_METHOD, {VT_BSTR})))
                return hr;
            auto menu = std::make_shared<Menus::Menu>();
            menu->name = text(arg(p, 0));
            group_->menus.push_back(menu);
            return putObject(r, MakeMenu(menu));
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    std::shared_ptr<Menus::Group> group_;
};

class GroupDisp final : public DispBase {
public:
    explicit GroupDisp(std::shared_ptr<Menus::Group> g) : group_(std::move(g)) {}
    static IDispatch* make(const std::shared_ptr<Menus::Group>& g) { return new GroupDisp(g); }

protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        HRESULT hr = S_OK;
        if (member != kName)
            return DISP_E_MEMBERNOTFOUND;
        if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
            return hr;
        return putObject(r, new GroupMenusDisp(group_));
    }

private:
    std::shared_ptr<Menus::Group> group_;
};

// Holds no node and looks up the shared lists at each call, so an object obtained earlier also
// sees groups loaded by a later reset. BarDisp works the same way.
class GroupsDisp final : public DispBase {
protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        const auto& groups = Menus::instance().groups;
        HRESULT hr = S_OK;
        switch (member) {
        case kCount:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putLong(r, static_cast<std::int32_t>(groups.size()));
        case kItem:
            return item(p, flags, groups, r, &GroupDisp::make);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }
};

class BarDisp final : public DispBase {
protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        const auto& bar = Menus::instance().bar;
        HRESULT hr = S_OK;
        switch (member) {
        case kCount:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putLong(r, static_cast<std::int32_t>(bar.size()));
        case kItem:
            return item(p, flags, bar, r, &MakeMenu);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }
};

class ApplicationDisp final : public DispBase {
protected:
    HRESULT call(DISPID member, WORD flags, const DISPPARAMS& p, VARIANT* r) override {
        HRESULT hr = S_OK;
        switch (member) {
        case kMenuGroups:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putObject(r, new GroupsDisp);
        case kMenuBar:
            if (FAILED(hr = expect(p, flags, DISPATCH_PROPERTYGET, {})))
                return hr;
            return putObject(r, new BarDisp);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }
};

// Writes one line per entry, indented by two spaces a level, then descends into its submenu. At
// depth 1 the standard Save entry becomes "  Save  [^[^[_SAVE ]".
void Describe(const Menus::Menu& menu, int depth, std::u16string& out) {
    for (const auto& item : menu.items) {
        out.append(static_cast<size_t>(depth) * 2, u' ');
        switch (item->type) {
        case Menus::kSeparator:
            out += u"--";
            break;
        case Menus::kSubMenuEntry:
            out += item->label + u" >";
            break;
        default:
            out += item->label + u"  [";
            for (char16_t c : item->macro)
                out += c == u'\x1b' ? std::u16string(u"^[") : std::u16string(1, c);
            out += u"]";
            break;
        }
        out += u'\n';
        if (item->subMenu)
            Describe(*item->subMenu, depth + 1, out);
    }
}

} // namespace

AcadMenus& AcadMenus::instance() {
    // Built at the first call, and the constructor runs reset. Code in reset therefore must use
    // the members directly, because calling instance() from there would re-enter this
    // initialization.
    static AcadMenus menus;
    return menus;
}

void AcadMenus::reset(bool withStandardMenu) {
    // Drops only the references of the lists. A menu or entry that a wrapper still holds lives on,
    // detached from the new tree.
    groups.clear();
    bar.clear();
    if (!withStandardMenu)
        return;
    auto group = std::make_shared<Group>();
    group->name = u"ACAD";
    const struct {
        const char16_t* menu;
        std::vector<std::pair<const char16_t*, const char16_t*>> entries;
    } standard[] = {
        {u"File", {{u"Save", u"\x1b\x1b_SAVE "}, {u"Exit", u"\x1b\x1b_QUIT "}}},
        {u"Tools", {{u"New UCS", u"\x1b\x1b_UCS "}, {u"Layers", u"\x1b\x1b_LAYER "}}},
        {u"Help", {{u"Menus", u"'_MENUBAR "}}},
    };
    for (const auto& s : standard) {
        auto menu = std::make_shared<Menu>();
        menu->name = s.menu;
        for (const auto& [label, macro] : s.entries) {
            auto item = std::make_shared<Item>();
            item->label = label;
            item->macro = macro;
            item->parent = menu;
            menu->items.push_back(item);
        }
        group->menus.push_back(menu);
        // The same Menu object goes into group and bar, so a change made through one shows in the
        // other.
        bar.push_back(menu);
    }
    groups.push_back(group);
}

IDispatch* AcadMenus::applicationDispatch() {
    return new ApplicationDisp;
}

std::u16string AcadMenus::describeMenuBar() const {
    std::u16string out;
    for (const auto& menu : bar) {
        out += menu->name + u'\n';
        Describe(*menu, 1, out);
    }
    return out;
}

// With {"file", "save"} the first label picks the File menu and the second its Save entry, whose
// macro is returned. A menu name alone gives false, as does a path that ends on a submenu entry.
// macro is written only on success, and where names repeat, the first match is taken.
bool AcadMenus::findMacro(const std::vector<std::u16string>& labels, std::u16string& macro) const {
    if (labels.empty())
        return false;
    const Menu* menu = nullptr;
    for (const auto& m : bar)
        if (SameNoCase(m->name, labels[0])) {
            menu = m.get();
            break;
        }
    for (size_t i = 1; menu != nullptr && i < labels.size(); ++i) {
        const Item* found = nullptr;
        for (const auto& item : menu->items)
            if (item->type != kSeparator && SameNoCase(item->label, labels[i])) {
                found = item.get();
                break;
            }
        if (found == nullptr)
            return false;
        if (i + 1 == labels.size()) {
            if (found->type != kCommandEntry)
                return false;
            macro = found->macro;
            return true;
        }
        // A command entry has no submenu, so a label that should lead further down leaves menu
        // null, which ends the loop with false.
        menu = found->subMenu.get();
    }
    return false;
}
