// meshport import: runs the host in this process with MESHPORT loaded, runs
// the MESHPORT command in a new drawing with the answers of its dialog, and
// saves the drawing when something was imported.
#include "host/cadhost.h"
#include "host/meshport.h"
#include "host/meshport_progress.h"

#include "formats/filer.h"
#include "import/importstlcommand.h"
#include "mesh/entitybuilder.h"
#include "mesh/importmethods.h"
#include "platform/ed/edrecord.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string ImportUsage() {
    std::string words;
    for (const CQvImportMethod& m : kQvImportMethods)
        words += (words.empty() ? "" : "|") + std::string(m.option);
    return "usage: meshport import FILE.stl [--create " + words +
           "]\n"
           "                       [--ucs-origin X,Y,Z] [--ucs-rotate-z DEG] [--layer NAME]\n"
           "                       -o DRAWING.dxf\n"
           "\n"
           "Imports the STL file into a new drawing with the MESHPORT command and saves\n"
           "it as DXF. Without --create the method chosen last time is used. Exits 1,\n"
           "writing nothing, when nothing was imported.\n";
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

// "2 with merged corners, 1 with corners on one line"
std::string SliverReasons(int64_t merged, int64_t noPlane) {
    std::string out;
    if (merged > 0)
        out = std::to_string(merged) + " with merged corners";
    if (noPlane > 0)
        out += (out.empty() ? "" : ", ") + std::to_string(noPlane) + " with corners on one line";
    return out;
}

// The reason when the solid builder found only slivers, or nothing.
std::string MeshportSliversOnly(const AcEdCommandRecord& record, int64_t triangles) {
    const int64_t merged = record.value(kQvRecordSolidMergedCorners).value_or(0);
    const int64_t noPlane = record.value(kQvRecordSolidNoPlane).value_or(0);
    if (triangles <= 0 || merged + noPlane != triangles)
        return {};
    return "nothing was imported: no triangle has a face to give the solid (" +
           SliverReasons(merged, noPlane) + ")";
}

// One line each, as for the polyface mesh's limits: the slivers the solid
// left out, and a solid that encloses no volume.
void MeshportSolidNotes(const std::string& file, const AcEdCommandRecord& record,
                        int64_t triangles) {
    const int64_t merged = record.value(kQvRecordSolidMergedCorners).value_or(0);
    const int64_t noPlane = record.value(kQvRecordSolidNoPlane).value_or(0);
    if (merged + noPlane > 0)
        std::fprintf(stderr, "meshport: %s: %lld of %lld triangles left out of the solid: %s\n",
                     TerminalText(file).c_str(), static_cast<long long>(merged + noPlane),
                     static_cast<long long>(triangles), SliverReasons(merged, noPlane).c_str());
    const int64_t freeEdges = record.value(kQvRecordSolidFreeEdges).value_or(0);
    if (freeEdges > 0)
        std::fprintf(stderr,
                     "meshport: %s: the mesh is open: %lld free edge%s; the solid encloses no "
                     "volume\n",
                     TerminalText(file).c_str(), static_cast<long long>(freeEdges),
                     freeEdges == 1 ? "" : "s");
}

// Why the builder made nothing of triangles that were read.
std::string NothingBuiltReason(const AcEdCommandRecord& record) {
    const int64_t noArea = record.value(kQvRecordNoArea).value_or(0);
    switch (record.value(kQvRecordSolidFailure).value_or(0)) {
    case kQvSolidNoModule:
        return "no solid could be made: the solid-body module AsdkHlrApi17.dbx is not loaded";
    case kQvSolidNoBody:
        if (noArea > 0)
            return "no solid could be made: " + std::to_string(noArea) +
                   (noArea == 1 ? " triangle has" : " triangles have") +
                   " no area (try --create faces or polyface)";
        return "no solid could be made: the solid-body module made no body of these triangles";
    case kQvSolidBodyRefused:
        return "no solid could be made: the solid did not take the body made of these "
               "triangles";
    default:
        return {};
    }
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
                std::fprintf(stderr, "meshport import: bad argument '%s'\n%s",
                             TerminalText(a).c_str(), ImportUsage().c_str());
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
            std::fputs(ImportUsage().c_str(), stdout);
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
            std::fprintf(stderr, "meshport import: bad argument '%s'\n%s", TerminalText(a).c_str(),
                         ImportUsage().c_str());
            return 2;
        }
    }
    const CQvImportMethod* method = QvImportMethodOfOption(create);
    if (file.empty() || out.empty() || (!create.empty() && method == nullptr)) {
        std::fputs(ImportUsage().c_str(), stderr);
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
    if (const std::string why = MeshportInputRefusal(file); !why.empty()) {
        MeshportFail(file, why);
        return 1;
    }
    if (MeshportOutputIsInput(file, out)) {
        MeshportFail(out, "is the input file; name another output");
        return 2;
    }
    // The dialog gets a full path, so no answer can be taken for anything
    // but a file name.
    const std::u16string path =
        Utf8ToWide(std::filesystem::absolute(file).lexically_normal().string());

    CadHostSession session;
    // Failures are told here, one line each, naming the file.
    session.setQuietFailures(true);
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
    input.addWord(method != nullptr ? std::u16string(method->name) : std::u16string());
    input.addWord(path);
    session.run(input);
    MeshportClearProgress(); // the lines below start on a clean line
    // What the command read and built, as its run left it: the file is not
    // read a second time to find out. An import that read the file and
    // failed says why below; any other failure is the host's.
    const AcEdCommandRecord& record = session.record();
    const bool importFailed =
        record.failure().has_value() && record.value(kQvRecordReadResult).has_value();
    if (session.failed() && !importFailed) {
        MeshportFail(file, "the host reported an error" +
                               (session.firstFailure().empty()
                                    ? std::string()
                                    : ": " + WideToUtf8(session.firstFailure())));
        return 1;
    }

    const std::optional<int64_t> read = record.value(kQvRecordReadResult);
    const int64_t triangles = record.value(kQvRecordTriangles).value_or(0);
    const std::optional<std::u16string> note = record.text(kQvRecordReadNote);
    const std::string noteText = note.has_value() ? WideToUtf8(*note) : std::string();
    if (record.value(kQvRecordAppended).value_or(0) == 0) {
        if (read.has_value() && *read != kFilerOk)
            MeshportFail(file, MeshportReason(int32_t(*read), true) +
                                   (noteText.empty() ? "" : ": " + noteText));
        else if (read.has_value() && triangles == 0)
            MeshportFail(file, "no triangles" + (noteText.empty() ? "" : ": " + noteText));
        else if (const std::string why = MeshportSliversOnly(record, triangles); !why.empty())
            MeshportFail(file, why);
        else if (const std::string reason = NothingBuiltReason(record); !reason.empty())
            MeshportFail(file, reason);
        else
            MeshportFail(file, "nothing was imported");
        return 1;
    }
    if (!noteText.empty())
        MeshportFail(file, "warning: " + noteText);
    const int64_t faces = record.value(kQvRecordPolyfaceFaces).value_or(0);
    if (record.value(kQvRecordPolyfaceMeshes).value_or(0) > 0 && triangles > faces)
        std::fprintf(stderr,
                     "meshport: %s: %lld of %lld triangles left out: a polyface mesh holds at "
                     "most 32767 vertices and 32767 faces\n",
                     TerminalText(file).c_str(), static_cast<long long>(triangles - faces),
                     static_cast<long long>(triangles));
    MeshportSolidNotes(file, record, triangles);
    if (!session.save(out))
        return 1;
    return 0;
}
