#include "supportlib/uilibresources.h"

#include "supportlib/aclibmodule.h"
#include "supportlib/resourceids.h"

#include <cstdlib>

namespace {

CQvUiLibResources* g_instance = nullptr;

void DeleteInstance() {
    delete g_instance;
    g_instance = nullptr;
}

// A cursor of the library's resources needs no destruction, so a handle
// that loaded is kept for good; a null one is not kept, so the next call
// tries the load again.
HCURSOR Cached(HCURSOR& cursor, unsigned short id) {
    if (cursor == nullptr)
        cursor = LoadCursorW(QvAcLibModuleState().moduleResource, MAKEINTRESOURCEW(id));
    return cursor;
}

} // namespace

CQvUiLibResources::CQvUiLibResources()
    : m_hPanCursor(nullptr), m_hZoomCursor(nullptr), m_hOrbitCursor(nullptr) {}

CQvUiLibResources* CQvUiLibResources::GetInstance() {
    static bool created = false;
    if (!created) {
        created = true;
        g_instance = new CQvUiLibResources;
        // Registered from this library, so it runs when the library is
        // unmapped as well as at the end of the process.
        std::atexit(&DeleteInstance);
    }
    return g_instance;
}

HCURSOR CQvUiLibResources::getPanCursor() {
    return Cached(m_hPanCursor, IDC_QV_PAN);
}

HCURSOR CQvUiLibResources::getZoomCursor() {
    return Cached(m_hZoomCursor, IDC_QV_ZOOM);
}

HCURSOR CQvUiLibResources::getOrbitCursor() {
    return Cached(m_hOrbitCursor, IDC_QV_ORBIT);
}
