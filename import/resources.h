// The resources of the MESHPORT module: the import dialog's extension
// template and the pictures of the import methods.
#pragma once

#include "mesh/importmethods.h"
#include "platform/ui/resource.h"

inline constexpr WORD IDD_IMPORT_STL_FILE = 200;
// The pictures' numbers (IDB_METHOD_...) belong to the method table.

// Controls of the template.
inline constexpr WORD IDC_METHOD_LIST = 205;
inline constexpr WORD IDC_CREATE_LABEL = 206;

// Pixels of this colour are transparent in the pictures.
inline constexpr COLORREF kMethodPictureMask = RGB(0xC6, 0xC3, 0xC6);

// The module's resource table. Its address also tells which module the
// resources belong to; it is not exported, so a program that holds another
// copy cannot stand in for it.
__attribute__((visibility("hidden"))) extern const CADRESOURCETABLE g_meshportResources;
