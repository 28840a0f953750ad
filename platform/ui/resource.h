// Module resources: bitmaps and dialog templates that a module carries
// compiled in, found through the module's handle.
//
// A module lists its resources in a CADRESOURCETABLE and registers it with a
// static CModuleResources object; the object works out the module's handle
// from the table's own address, so the table belongs to whichever module
// (program or library) it is linked into, and it leaves the registry again
// when the module is unloaded. The loader calls below then find a resource
// by module handle, type and name, as the host's loader finds the resources
// of a module's image.
//
// Data layouts: an RT_BITMAP resource is a packed device-independent bitmap
// (BITMAPINFOHEADER followed by the pixel rows, bottom row first, each row
// padded to four bytes); an RT_DIALOG resource is a CADDIALOGTEMPLATE.
#pragma once

#include "platform/ui/wintypes.h"
#include "platform/win/library.h"

#include <cstddef>

// Resource types.
inline constexpr WORD RT_BITMAP_ID = 2;
inline constexpr WORD RT_DIALOG_ID = 5;
#define RT_BITMAP MAKEINTRESOURCEW(RT_BITMAP_ID)
#define RT_DIALOG MAKEINTRESOURCEW(RT_DIALOG_ID)

struct CADRESOURCE {
    WORD type;            // RT_BITMAP_ID, RT_DIALOG_ID, ...
    WORD id;              // the number of a numbered resource
    const char16_t* name; // the name of a named resource; null for a numbered one
    const void* data;
    DWORD size; // bytes of data
};

struct CADRESOURCETABLE {
    const CADRESOURCE* entries;
    std::size_t count;
};

// Registers a table for the module that holds it while the object lives.
class CModuleResources {
public:
    explicit CModuleResources(const CADRESOURCETABLE& table);
    ~CModuleResources();
    CModuleResources(const CModuleResources&) = delete;
    CModuleResources& operator=(const CModuleResources&) = delete;

    HINSTANCE module() const { return m_module; }

private:
    HINSTANCE m_module;
    const CADRESOURCETABLE* m_table;
};

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = const void*;

// A resource of the module by name (MAKEINTRESOURCEW for a number) and type;
// null when the module has none.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// AfxGetResourceHandle, where resources are looked up when no module is
// named, is the loader's (platform/win/library.h): the document manager's
// resource stack sets it without knowing the window toolkit.

// Dialog templates. Positions and sizes are dialog units: a quarter of the
// average character width and an eighth of the character height of the
// dialog's font.
struct CADDIALOGITEM {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    WORD id;
    const char16_t* className; // "Static", "Button", "Edit", "ComboBox", "ComboBoxEx32"
    const char16_t* text;      // may be null
};

struct CADDIALOGTEMPLATE {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    const char16_t* font; // with DS_SETFONT
    WORD pointSize;
    const char16_t* caption; // may be null
    const CADDIALOGITEM* items;
    WORD itemCount;
};
