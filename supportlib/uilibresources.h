// The support library's resources for its clients: the cursors of the
// preview window's orbit, pan and zoom modes, each loaded once from the
// library and then kept.
#pragma once

#include "platform/ui/cursor.h"
#include "supportlib/qvaclib.h"

class QVACLIB_API CQvUiLibResources {
public:
    // The one instance, made on the first call and deleted when the process
    // ends (or the library is unloaded). Not for two threads at once.
    static CQvUiLibResources* GetInstance();

    // Null when the cursor cannot be loaded; the next call tries again.
    HCURSOR getPanCursor();
    HCURSOR getZoomCursor();
    HCURSOR getOrbitCursor();

    CQvUiLibResources(const CQvUiLibResources&) = delete;
    CQvUiLibResources& operator=(const CQvUiLibResources&) = delete;

private:
    CQvUiLibResources();

    HCURSOR m_hPanCursor;
    HCURSOR m_hZoomCursor;
    HCURSOR m_hOrbitCursor;
};
