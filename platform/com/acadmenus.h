// The host's menus and the automation objects through which modules change
// them.
//
// The application object answers property 28 (the menu groups) and 29 (the
// menu bar). A menu group answers 0x60020005 (its menus). Collections answer
// 0x60020002 (count) and member 0 (the element at a 0-based VT_I4 index); the
// menu collection also adds a menu by name (0x60020005, method). A menu
// answers its name (0x60020005), adds a submenu entry (0x6002000b: index,
// label; the result is the new submenu, whose 0x60020004 is the entry that
// holds it) or a command entry (0x6002000a: index, label, macro), tells
// whether it is on the menu bar (0x60020009), and goes on it (0x6002000d:
// index) or off it (0x6002000e). An entry answers its type (0x6002000a: 0
// command, 1 separator, 2 submenu), label (0x6002000f), macro (0x60020010),
// submenu (0x6002000b) and deletes itself (0x60020012).
//
// A call the object does not know, with the wrong number or types of
// arguments, an index out of range, or on an entry that was deleted fails
// with a dispatch error; the dispatch driver raises it as an exception.
#pragma once

#include "platform/com/automation.h"

#include <memory>
#include <string>
#include <vector>

namespace AcadMenuDispId {
inline constexpr DISPID kItem = 0;
inline constexpr DISPID kMenuGroups = 28;
inline constexpr DISPID kMenuBar = 29;
inline constexpr DISPID kCount = 0x60020002;
inline constexpr DISPID kParent = 0x60020004;
inline constexpr DISPID kName = 0x60020005; // menus of a group; name of a menu; add a menu
inline constexpr DISPID kOnMenuBar = 0x60020009;
inline constexpr DISPID kType = 0x6002000a;    // of an entry; add a command entry to a menu
inline constexpr DISPID kSubMenu = 0x6002000b; // of an entry; add a submenu entry to a menu
inline constexpr DISPID kInsertInMenuBar = 0x6002000d;
inline constexpr DISPID kRemoveFromMenuBar = 0x6002000e;
inline constexpr DISPID kLabel = 0x6002000f;
inline constexpr DISPID kMacro = 0x60020010;
inline constexpr DISPID kDelete = 0x60020012;
} // namespace AcadMenuDispId

class AcadMenus {
public:
    enum ItemType { kCommandEntry = 0, kSeparator = 1, kSubMenuEntry = 2 };
    struct Menu;
    struct Item {
        int type = kCommandEntry;
        std::u16string label;
        std::u16string macro;
        std::shared_ptr<Menu> subMenu;
        std::weak_ptr<Menu> parent;
        bool deleted = false;
    };
    struct Menu {
        std::u16string name;
        std::vector<std::shared_ptr<Item>> items;
        std::weak_ptr<Item> owner; // the entry that holds a submenu
    };
    struct Group {
        std::u16string name;
        std::vector<std::shared_ptr<Menu>> menus;
    };

    // The host's one set of menus.
    static AcadMenus& instance();

    // The standard menu group with its menus on the menu bar; without it, no
    // group is loaded at all (the host started without a menu).
    void reset(bool withStandardMenu = true);

    // The application's automation object, AddRef'd.
    IDispatch* applicationDispatch();

    // The menu bar as indented text: menus, then their entries; a submenu
    // entry ends in " >", a command entry shows its macro in brackets with
    // ESC written as ^[.
    std::u16string describeMenuBar() const;
    // The macro of the command entry reached by the labels (menu name on the
    // bar, then entry labels), compared without regard to case.
    bool findMacro(const std::vector<std::u16string>& labels, std::u16string& macro) const;

    std::vector<std::shared_ptr<Group>> groups;
    std::vector<std::shared_ptr<Menu>> bar;

private:
    AcadMenus() { reset(); }
};
