// The drawings' share of `meshport preview`: the calls the preview makes on
// the client's drawing and on the preview window's, one after the other in
// one process, each timed on its own, round after round (median and spread
// of the rounds).
//   bench_preview_drawings FILE.stl [ROUNDS]
//
// placing    setDatabaseDefaults, appendAcDbEntity and close of each face into
//            the client's drawing, as the preview's scene does
// copying    the window's AddEntity for each of them, one call a face
// extents    the window's front view, fitted to its drawing's extents
// freeing    the window destroyed with its drawing, then the client's drawing
#include "formats/stlmodel.h"
#include "mesh/entitybuilder.h"
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/ui/window.h"
#include "platform/win/winstr.h"
#include "supportlib/dwgmodelviewwnd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point& t) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_preview_drawings FILE.stl [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* names[] = {"placing", "copying", "extents", "freeing"};
    std::vector<double> ms[4];
    double check = 0;
    for (int r = 0; r < rounds; ++r) {
        auto model = std::make_unique<CQvStlModel>();
        if (model->ReadStl(Utf8ToWide(argv[1])) != kFilerOk) {
            std::fprintf(stderr, "bench_preview_drawings: cannot read %s\n", argv[1]);
            return 1;
        }
        auto entities = std::make_unique<CQvEntityList>();
        CQvEntityBuilder builder(*entities);
        builder.buildFaces(model->Triangles());
        model.reset();

        auto client = std::make_unique<AcDbDatabase>();
        std::vector<AcDbObjectId> ids;
        Clock::time_point t = Clock::now();
        {
            AcDbSymbolTableRecordPointer<AcDbBlockTableRecord> block(ACDB_MODEL_SPACE, client.get(),
                                                                     AcDb::kForWrite);
            // As the scene: the window's copies' room, faulted in meanwhile.
            AcDbFace::reserve(entities->count());
            for (uint32_t i = 0; i < entities->count(); ++i) {
                AcDbEntity* e = entities->at(i);
                e->setDatabaseDefaults(client.get());
                AcDbObjectId id;
                if (block->appendAcDbEntity(id, e) == Acad::eOk) {
                    e->close();
                    ids.push_back(id);
                } else {
                    delete e;
                }
            }
        }
        ms[0].push_back(since(t));
        entities.reset();

        HWND dialog = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                      nullptr, 0, nullptr, nullptr);
        HWND control = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0,
                                       0, 800, 600, dialog, 100, nullptr, nullptr);
        auto* preview = new CQvUiDwgModelViewWnd;
        preview->SubclassWindow(control);
        t = Clock::now();
        std::size_t copies = 0;
        for (const AcDbObjectId& id : ids) {
            AcDbObjectId copy;
            copies += preview->AddEntity(id, copy) ? 1 : 0;
        }
        ms[1].push_back(since(t));

        preview->SetFrontView();
        ms[2].push_back(since(t));
        check += double(copies);

        DestroyWindow(dialog);
        delete preview;
        ids.clear();
        client.reset();
        ms[3].push_back(since(t));
    }
    std::printf("%d rounds, median (min-max) ms\n", rounds);
    for (int p = 0; p < 4; ++p) {
        std::vector<double> v = ms[p];
        std::sort(v.begin(), v.end());
        std::printf("%-8s %8.1f  (%.1f-%.1f)\n", names[p], v[v.size() / 2], v.front(), v.back());
    }
    std::printf("check %.3f\n", check);
    return 0;
}
