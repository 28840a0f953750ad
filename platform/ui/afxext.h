// Extension libraries of the host's class library: a library whose classes
// and resources join those of the process attaches itself with
// AfxInitExtensionModule and a CDynLinkLibrary object, which puts it on the
// chain of resource sources; AfxTermExtensionModule takes it off again
// before the library goes.
//
// The chain answers AfxFindResourceHandle: the current resource handle is
// asked first, then every library on the chain, the most recently attached
// first, as the original class library searches it.
#pragma once

#include "platform/ui/wintypes.h"

#include <vector>

struct AFX_EXTENSION_MODULE {
    BOOL bInitialized = FALSE;
    HMODULE hModule = nullptr;
    HMODULE hResource = nullptr;
};

// Fills the record for the library; FALSE (record untouched) for a null
// module. A record already filled answers TRUE again.
BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
// Takes every CDynLinkLibrary of this record's module off the chain and
// deletes it; with all, every library object on the chain goes, as at the
// end of the process. The record keeps its fields, so a library that is
// still mapped and attaches again finds it filled.
void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// One library on the chain. Made with new; the class library owns it from
// then on and deletes it in AfxTermExtensionModule.
class CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
    virtual ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    HMODULE m_hModule;
    HMODULE m_hResource;
};

// The module whose resources hold the named resource of the type: the
// current resource handle's module, then the chain; null when none has it.
HINSTANCE AfxFindResourceHandle(LPCWSTR name, LPCWSTR type);
// The resource handles of the libraries on the chain, in search order.
std::vector<HINSTANCE> AfxResourceChain();
