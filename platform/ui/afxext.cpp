#include "platform/ui/afxext.h"

#include "platform/ui/resource.h"

#include <algorithm>
#include <mutex>

namespace {

std::recursive_mutex& ChainLock() {
    static std::recursive_mutex m;
    return m;
}

// Most recently attached last; searched from the back. Kept for the whole
// run, since libraries leave it from their detach, which may come late.
std::vector<CDynLinkLibrary*>& Chain() {
    static auto* chain = new std::vector<CDynLinkLibrary*>;
    return *chain;
}

} // namespace

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
    if (state.bInitialized)
        return TRUE;
    if (module == nullptr)
        return FALSE;
    state.hModule = module;
    state.hResource = module;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all) {
    std::vector<CDynLinkLibrary*> leaving;
    {
        std::lock_guard<std::recursive_mutex> lock(ChainLock());
        for (CDynLinkLibrary* library : Chain())
            if (all || (state.hModule != nullptr && library->m_hModule == state.hModule))
                leaving.push_back(library);
    }
    // The destructor takes each one off the chain.
    for (CDynLinkLibrary* library : leaving)
        delete library;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state)
    : m_hModule(state.hModule), m_hResource(state.hResource) {
    std::lock_guard<std::recursive_mutex> lock(ChainLock());
    Chain().push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
    std::lock_guard<std::recursive_mutex> lock(ChainLock());
    auto& chain = Chain();
    chain.erase(std::remove(chain.begin(), chain.end(), this), chain.end());
}

HINSTANCE AfxFindResourceHandle(LPCWSTR name, LPCWSTR type) {
    if (HINSTANCE current = AfxGetResourceHandle())
        if (FindResourceW(current, name, type) != nullptr)
            return current;
    std::lock_guard<std::recursive_mutex> lock(ChainLock());
    const auto& chain = Chain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->m_hResource != nullptr &&
            FindResourceW((*it)->m_hResource, name, type) != nullptr)
            return (*it)->m_hResource;
    return nullptr;
}

std::vector<HINSTANCE> AfxResourceChain() {
    std::lock_guard<std::recursive_mutex> lock(ChainLock());
    std::vector<HINSTANCE> handles;
    for (auto it = Chain().rbegin(); it != Chain().rend(); ++it)
        handles.push_back((*it)->m_hResource);
    return handles;
}
