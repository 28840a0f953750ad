// meshport import: runs the host in this process with MESHPORT loaded, runs
// the MESHPORT command in a new drawing with the answers of its dialog, and
// saves the drawing when something was imported.
#include "host/cadhost.h"
#include "host/meshport.h"

#include "formats/stlmodel.h"
#include "platform/db/dbdatabase.h"
#include "platform/win/winstr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* kImportUsage =
    "usage: meshport import FILE.stl [--create solid|polyface|faces|points|lines]\n"
    "                       [--ucs-origin X,Y,Z] [--ucs-rotate-z DEG] [--layer NAME]\n"
    "                       -o DRAWING.dxf\n"
    "\n"
    "Imports the STL file into a new drawing with the MESHPORT command and saves\n"
    "it as DXF. Without --create the method chosen last time is used. Exits 1,\n"
    "writing nothing, when nothing was imported.\n";

struct Method {
    const char* option;
    const char16_t* keyword; // the dialog's name of the method
};
const Method kMethods[] = {
    {"solid", u"3d Solid"},       {"polyface", u"Polyface mesh"}, {"faces", u"Set of faces"},
    {"points", u"Set of points"}, {"lines", u"Set of lines"},
};

struct Outcome {
    std::size_t entities = 0;
    std::size_t polyfaceMeshes = 0;
    std::size_t polyfaceFaces = 0;
};

Outcome Count(AcDbDatabase* db) {
    Outcome o;
    AcDbSymbolTableRecordPointer<AcDbBlockTableRecord> ms(ACDB_MODEL_SPACE, db, AcDb::kForRead);
    if (ms.openStatus() != Acad::eOk)
        return o;
    AcDbBlockTableRecordIterator* it = nullptr;
    if (ms->newIterator(it) != Acad::eOk)
        return o;
    for (; !it->done(); it->step()) {
        ++o.entities;
        AcDbEntity* e = nullptr;
        if (it->getEntity(e, AcDb::kForRead) != Acad::eOk)
            continue;
        if (AcDbPolyFaceMesh* mesh = AcDbPolyFaceMesh::cast(e)) {
            ++o.polyfaceMeshes;
            o.polyfaceFaces += static_cast<std::size_t>(mesh->numFaces());
        }
        e->close();
    }
    delete it;
    return o;
}

bool IsNumberList(const std::string& s, int parts) {
    int n = 1;
    for (char c : s)
        n += c == ',';
    if (n != parts)
        return false;
    std::size_t from = 0;
    for (int i = 0; i < parts; ++i) {
        const std::size_t comma = s.find(',', from);
        const std::string piece = s.substr(from, comma == std::string::npos ? comma : comma - from);
        char* end = nullptr;
        const double v = std::strtod(piece.c_str(), &end);
        if (piece.empty() || end == nullptr || *end != 0 || !std::isfinite(v))
            return false;
        from = comma + 1;
    }
    return true;
}

} // namespace

int MeshportImport(const std::vector<std::string>& args) {
    std::string file, out, create, origin, rotate, layer;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options) {
            if (!file.empty()) {
                std::fprintf(stderr, "meshport import: bad argument '%s'\n%s", a.c_str(),
                             kImportUsage);
                return 2;
            }
            file = a;
            continue;
        }
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kImportUsage, stdout);
            return 0;
        }
        bool ok = true;
        if (a == "-o")
            ok = value(out);
        else if (a == "--create")
            ok = value(create);
        else if (a == "--ucs-origin")
            ok = value(origin) && IsNumberList(origin, 3);
        else if (a == "--ucs-rotate-z")
            ok = value(rotate) && IsNumberList(rotate, 1);
        else if (a == "--layer")
            ok = value(layer) && !layer.empty();
        else if (!a.empty() && a[0] == '-' && a != "-")
            ok = false;
        else if (file.empty())
            file = a;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "meshport import: bad argument '%s'\n%s", a.c_str(), kImportUsage);
            return 2;
        }
    }
    const Method* method = nullptr;
    for (const Method& m : kMethods)
        if (create == m.option)
            method = &m;
    if (file.empty() || out.empty() || (!create.empty() && method == nullptr)) {
        std::fputs(kImportUsage, stderr);
        return 2;
    }

    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        MeshportFail(file, "file not found");
        return 1;
    }
    for (const std::string* f : {&file, &out}) {
        if (MeshportIsDirectory(*f)) {
            MeshportFail(*f, kMeshportDirectoryReason);
            return 1;
        }
    }
    // The dialog gets a full path, so no answer can be taken for anything
    // but a file name.
    const std::u16string path =
        Utf8ToWide(std::filesystem::absolute(file).lexically_normal().string());

    CadHostSession session;
    if (!session.loadModule("MESHPORT.arx"))
        return 1;
    AcEdInput input;
    if (!layer.empty()) {
        input.addWord(u"LAYER");
        input.addWord(u"Make");
        input.addWord(Utf8ToWide(layer));
    }
    if (!origin.empty()) {
        input.addWord(u"UCS");
        input.addWord(u"Origin");
        input.addWord(Utf8ToWide(origin));
    }
    if (!rotate.empty()) {
        input.addWord(u"UCS");
        input.addWord(u"Z");
        input.addWord(Utf8ToWide(rotate));
    }
    input.addWord(u"MESHPORT");
    // The dialog asks for its method list first, then for the file.
    input.addWord(method != nullptr ? std::u16string(method->keyword) : std::u16string());
    input.addWord(path);
    session.run(input);
    if (session.failed()) {
        std::fprintf(stderr, "meshport: %s: the host reported an error\n", file.c_str());
        return 1;
    }

    const Outcome o = Count(session.database());
    if (o.entities == 0) {
        CQvStlModel model;
        const int32_t rc = model.ReadStl(path);
        if (rc != 0)
            MeshportFail(file, MeshportReason(rc, true));
        else if (model.Triangles().count() == 0)
            MeshportFail(file, "no triangles");
        else
            MeshportFail(file, "nothing was imported");
        return 1;
    }
    if (o.polyfaceMeshes > 0) {
        CQvStlModel model;
        if (model.ReadStl(path) == 0 && model.Triangles().count() > o.polyfaceFaces) {
            const std::size_t left = model.Triangles().count() - o.polyfaceFaces;
            std::fprintf(stderr,
                         "meshport: %s: %zu of %u triangles left out: a polyface mesh holds at "
                         "most 32767 vertices and 32767 faces\n",
                         file.c_str(), left, static_cast<unsigned>(model.Triangles().count()));
        }
    }
    if (!session.save(out))
        return 1;
    return 0;
}
