// The host's menus through their automation objects, as a module reaches
// them with the dispatch driver: every failure comes back as an exception.
#include "platform/com/acadmenus.h"
#include "platform/ed/acedapp.h"

#include <gtest/gtest.h>

namespace {

using namespace AcadMenuDispId;

IDispatch* Get(COleDispatchDriver& d, DISPID id) {
    IDispatch* p = nullptr;
    d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_DISPATCH, &p, nullptr);
    return p;
}
long Count(COleDispatchDriver& d) {
    long n = -1;
    d.InvokeHelper(kCount, DISPATCH_PROPERTYGET, VT_I4, &n, nullptr);
    return n;
}
IDispatch* Item(COleDispatchDriver& d, long i) {
    IDispatch* p = nullptr;
    d.InvokeHelper(kItem, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_I4, i);
    return p;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override { AcadMenus::instance().reset(); }
    void TearDown() override { AcadMenus::instance().reset(); }
};

TEST_F(Menus, AModuleBuildsAMenuPutsItOnTheBarAndTakesItOff) {
    COleDispatchDriver app(acedGetAcadWinApp()->GetIDispatch(1));
    COleDispatchDriver groups(Get(app, kMenuGroups));
    ASSERT_EQ(Count(groups), 1);
    COleDispatchDriver group(Item(groups, 0));
    COleDispatchDriver menus(Get(group, kName));
    const long before = Count(menus);

    IDispatch* p = nullptr;
    menus.InvokeHelper(kName, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_BSTR, u"ACME");
    COleDispatchDriver acme(p);
    EXPECT_EQ(Count(menus), before + 1);
    acme.InvokeHelper(kSubMenu, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_I4 VTS_BSTR, 99L, u"Tool");
    COleDispatchDriver sub(p);
    COleDispatchDriver subEntry(Get(sub, kParent));
    long type = -1;
    subEntry.InvokeHelper(kType, DISPATCH_PROPERTYGET, VT_I4, &type, nullptr);
    EXPECT_EQ(type, 2);
    sub.InvokeHelper(kType, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_I4 VTS_BSTR VTS_BSTR, 0L, u"Run",
                     u"\x1b\x1b_RUN ");
    COleDispatchDriver run(p);
    std::u16string label;
    run.InvokeHelper(kLabel, DISPATCH_PROPERTYGET, VT_BSTR, &label, nullptr);
    EXPECT_EQ(label, u"Run");

    BOOL onBar = 1;
    acme.InvokeHelper(kOnMenuBar, DISPATCH_PROPERTYGET, VT_BOOL, &onBar, nullptr);
    EXPECT_FALSE(onBar);
    COleDispatchDriver bar(Get(app, kMenuBar));
    const long barCount = Count(bar);
    acme.InvokeHelper(kInsertInMenuBar, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4, barCount);
    EXPECT_EQ(Count(bar), barCount + 1);
    const std::u16string text = AcadMenus::instance().describeMenuBar();
    EXPECT_NE(text.find(u"ACME\n  Tool >\n    Run  [^[^[_RUN ]\n"), std::u16string::npos);
    std::u16string macro;
    EXPECT_TRUE(AcadMenus::instance().findMacro({u"acme", u"TOOL", u"run"}, macro));
    EXPECT_EQ(macro, u"\x1b\x1b_RUN ");

    run.InvokeHelper(kDelete, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    EXPECT_EQ(Count(sub), 0);
    // A deleted entry is gone for good: the object raises the error.
    EXPECT_THROW(run.InvokeHelper(kLabel, DISPATCH_PROPERTYGET, VT_BSTR, &label, nullptr),
                 COleDispatchException);
    acme.InvokeHelper(kRemoveFromMenuBar, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    EXPECT_EQ(Count(bar), barCount);
    EXPECT_THROW(acme.InvokeHelper(kRemoveFromMenuBar, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr),
                 COleException);
    // Off the bar, still defined.
    EXPECT_EQ(Count(menus), before + 1);
}

TEST_F(Menus, FailedCallsRaiseExceptions) {
    COleDispatchDriver app(acedGetAcadWinApp()->GetIDispatch(1));
    COleDispatchDriver groups(Get(app, kMenuGroups));
    long n = 0;
    const struct {
        const char* what;
        std::function<void()> call;
        HRESULT sc;
    } cases[] = {
        {"unknown member",
         [&] { app.InvokeHelper(4711, DISPATCH_PROPERTYGET, VT_I4, &n, nullptr); },
         DISP_E_MEMBERNOTFOUND},
        {"index out of range", [&] { Item(groups, 5); }, DISP_E_BADINDEX},
        {"negative index", [&] { Item(groups, -1); }, DISP_E_BADINDEX},
        {"argument missing",
         [&] { groups.InvokeHelper(kItem, DISPATCH_METHOD, VT_DISPATCH, &n, nullptr); },
         DISP_E_BADPARAMCOUNT},
        {"wrong argument type",
         [&] {
             IDispatch* p = nullptr;
             groups.InvokeHelper(kItem, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_BSTR, u"0");
         },
         DISP_E_TYPEMISMATCH},
        {"wrong result type",
         [&] { groups.InvokeHelper(kCount, DISPATCH_PROPERTYGET, VT_BSTR, &n, nullptr); },
         DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const COleException& e) {
            EXPECT_EQ(e.m_sc, c.sc);
        }
    }
    COleDispatchDriver none;
    EXPECT_THROW(none.InvokeHelper(kCount, DISPATCH_PROPERTYGET, VT_I4, &n, nullptr),
                 COleException);
}

TEST_F(Menus, WithoutAMenuLoadedThereAreNoGroups) {
    AcadMenus::instance().reset(false);
    COleDispatchDriver app(acedGetAcadWinApp()->GetIDispatch(1));
    COleDispatchDriver groups(Get(app, kMenuGroups));
    EXPECT_EQ(Count(groups), 0);
    EXPECT_THROW(Item(groups, 0), COleException);
    EXPECT_EQ(AcadMenus::instance().describeMenuBar(), u"");
}

} // namespace
