// A three-dimensional preview of drawing entities for client dialogs: a
// static control of the dialog, subclassed, that keeps a private drawing
// with copies of the entities it is given and shows it through the graphics
// system. The mouse pans, orbits (a virtual trackball) and zooms; the context
// menu picks the mode, the shading and a standard view. The client's drawing
// is never changed.
#pragma once

#include "platform/db/dbdatabase.h"
#include "platform/gs/gs.h"
#include "platform/ui/afxwin.h"
#include "supportlib/qvaclib.h"

class QVACLIB_API CQvUiDwgModelViewWnd : public CStatic {
public:
    CQvUiDwgModelViewWnd();
    ~CQvUiDwgModelViewWnd() override;

    // Copies the entity into the private model space; true with the copy's id
    // when a copy was made. The graphics model is not told.
    bool AddEntity(const AcDbObjectId& source, AcDbObjectId& copy);
    // Erases a copy; false for an id of another drawing or one that cannot
    // be opened for write.
    bool RemoveEntity(AcDbObjectId copy);
    void RemoveEntities();
    // After the client changed a copy; ids of other drawings are ignored.
    void UpdateEntityView(AcDbObjectId copy);
    void UpdateModelView();
    // Standard views fitted to the private drawing's extents; no repaint.
    void SetTopView();
    void SetFrontView();
    void SetLeftView();
    void SetShading(AcGsView::RenderMode mode);
    // False turns the mouse and the menu off; true selects pan when they
    // were off and keeps the mode otherwise.
    void EnableUserInterface(int enable);

protected:
    void PreSubclassWindow() override;
    void PostNcDestroy() override;

    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnModeZoom();
    void OnModePan();
    void OnModeOrbit();
    void OnViewTop();
    void OnViewFront();
    void OnViewLeft();
    void OnShadeWireframe();
    void OnShadeHidden();
    void OnShadeFlat();
    void OnShadeGouraud();
    void OnShadeFlatWithEdges();
    void OnShadeGouraudWithEdges();

    DECLARE_MESSAGE_MAP()

private:
    void InitDwgModelView();
    void CleanDwgModelView();

    AcGsDevice* m_pDevice;
    AcGsView* m_pView;
    AcGsModel* m_pModel;
    AcDbDatabase* m_pDb;
    AcDbObjectId m_idModelSpace;
    int m_iMode;
    int m_iLastX;
    int m_iLastY;
    HCURSOR m_hSavedCursor;
};
