// Code-page conversion in the shape of the Win32 calls, done through iconv.
// The ANSI code page is a platform setting: CADHOST_ANSI_CODEPAGE in the
// environment, or SetAnsiCodePage; Windows-1252 when neither says otherwise.
#pragma once

#include "platform/base/windef.h"

#include <cstdint>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_SEPCHARS = 0x00000020;

UINT GetACP();
void SetAnsiCodePage(UINT codePage);

// True when the code page maps every byte below 0x80 to the same character
// and back, which lets readers of ASCII text skip the conversion.
bool IsAsciiCompatibleCodePage(UINT codePage);

// srcLen -1: the source is zero-terminated and the terminator is converted
// too. dstLen 0: only the needed length is returned. Returns the number of
// units written (or needed), 0 on failure. Bytes the code page does not
// define never fail: they become the character of the same number in a
// single-byte code page, U+FFFD otherwise.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen);
// Characters the code page lacks become defaultChar (or "?" when null) and
// set *usedDefaultChar. For UTF-8, defaultChar must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar);
