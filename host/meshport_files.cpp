// meshport convert and meshport info: the file layer on the command line.
#include "host/meshport.h"
#include "host/meshport_progress.h"

#include "formats/skpcom.h"
#include "formats/skpfiler.h"
#include "formats/stlmodel.h"
#include "mesh/cornerindex.h"
#include "platform/base/casefold.h"
#include "platform/com/objbase.h"
#include "platform/win/registry.h"
#include "platform/win/replacefile.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HasExtension(const std::string& path, const char* ext) {
    const size_t n = std::strlen(ext);
    return path.size() >= n &&
           SameNoCase(Utf8ToWide(path.substr(path.size() - n)), Utf8ToWide(ext));
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v) {
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

struct Loaded {
    int32_t result = kFilerOk;
    const char* format = nullptr; // null when rejected
    std::u16string name;
    uint32_t nonFinite = 0; // triangles left out for an infinity or NaN
    std::string comFailure; // the SketchUp component's failure, for the user
    CQvReadReport report;
};

// The SketchUp component is in-process: its thread initializes COM for as
// long as it is used.
class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() { CoUninitialize(); }
};

bool ClassRegistered(REFCLSID clsid) {
    const std::u16string key = u"CLSID\\" + GuidToString(clsid) + u"\\InprocServer32";
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return false;
    const bool found =
        RegQueryValueExW(h, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(h);
    return found;
}

// One line for a failure of the component, with its HRESULT. A class that is
// not registered is named: the first of those the operation needs that has
// no registration.
std::string SkpFailure(HRESULT hr, std::initializer_list<const CLSID*> classes) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    if (hr != REGDB_E_CLASSNOTREG)
        return std::string("the SketchUp component failed (HRESULT ") + code + ")";
    const CLSID* missing = *classes.begin();
    for (const CLSID* c : classes)
        if (!ClassRegistered(*c)) {
            missing = c;
            break;
        }
    return "no SketchUp component is registered (class " + WideToUtf8(GuidToString(*missing)) +
           ", HRESULT " + code + ")";
}

// Reads STL (binary, then ASCII) or OBJ, by the file's extension.
Loaded Load(const std::string& path, CQvStlModel& model) {
    Loaded out;
    std::u16string wpath = Utf8ToWide(path);
    if (HasExtension(path, ".skp")) {
        ComScope com;
        try {
            out.result = ReadSkp(model.Triangles(), wpath, &out.nonFinite);
        } catch (const COleException& e) {
            out.result = kFilerInvalidInput;
            out.comFailure = SkpFailure(e.m_sc, {&CLSID_QvSkpModelReader});
            return out;
        }
        if (out.result == kFilerOk)
            out.format = "skp";
        return out;
    }
    if (HasExtension(path, ".obj")) {
        out.result = ReadObj(model.Triangles(), wpath, out.report);
        if (const CQvReadNote* note = out.report.find("non-finite"))
            out.nonFinite = uint32_t(note->number("triangles"));
        if (out.result == kFilerOk)
            out.format = "obj";
        return out;
    }
    out.result = model.ReadStl(wpath);
    out.name = model.Name();
    out.nonFinite = model.NonFiniteLeftOut();
    out.report = ExplainStlRead(wpath, model, out.result);
    if (out.result == kFilerOk)
        out.format = model.LastReadWasBinary() ? "binary" : "ascii";
    return out;
}

const char* kConvertHelp =
    "usage: meshport convert IN OUT [--ascii|--binary]\n"
    "\n"
    "Reads IN (STL, binary or ASCII; or OBJ or a SketchUp model when it ends in\n"
    ".obj or .skp) and writes OUT (STL, or OBJ or SketchUp by the same endings).\n"
    "STL is written binary unless --ascii is given. OUT is replaced only when\n"
    "the whole file could be written. SketchUp models need a registered SketchUp\n"
    "component.\n";

const char* kInfoHelp = "usage: meshport info FILE [--json]\n"
                        "\n"
                        "Reads FILE (STL, or OBJ or a SketchUp model when it ends in .obj or\n"
                        ".skp) and prints its format, solid name, triangle count, distinct\n"
                        "vertices and bounding box.\n"
                        "With --json the same as one JSON object on stdout.\n";

} // namespace

bool MeshportIsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// The file layer refuses a directory as it refuses a file it may not read;
// the user is told which it was.
std::string ReadFailure(const std::string& file, const Loaded& loaded) {
    if (!loaded.comFailure.empty())
        return loaded.comFailure;
    if (loaded.result != 0 && MeshportIsDirectory(file))
        return kMeshportDirectoryReason;
    if (loaded.result == kFilerInvalidInput && HasExtension(file, ".skp"))
        return "the SketchUp component did not read the model";
    return MeshportRefusal(loaded.result, !HasExtension(file, ".obj"), loaded.report);
}

// A read of no triangles, with the report's reason when it has one.
std::string NoTriangles(const CQvReadReport& report) {
    const CQvReadNote* note = report.mostImportant();
    return note != nullptr ? "no triangles: " + note->message : std::string("no triangles");
}

const char* LevelWord(CQvReadNote::Level level) {
    switch (level) {
    case CQvReadNote::kRefusal:
        return "refusal";
    case CQvReadNote::kLoss:
        return "loss";
    default:
        return "info";
    }
}

std::string JsonNotes(const CQvReadReport& report) {
    std::string out = "[";
    for (const CQvReadNote& n : report.notes) {
        out += std::string(out.size() > 1 ? ", " : "") + "{\"kind\": " + JsonString(n.kind) +
               ", \"level\": " + JsonString(LevelWord(n.level)) +
               ", \"message\": " + JsonString(n.message) + ", \"numbers\": {";
        for (size_t k = 0; k < n.numbers.size(); ++k)
            out += (k ? ", " : "") + JsonString(n.numbers[k].first) + ": " +
                   std::to_string(n.numbers[k].second);
        out += "}}";
    }
    return out + "]";
}

void NoteNonFinite(const std::string& file, const Loaded& loaded) {
    if (loaded.result == 0 && loaded.nonFinite > 0)
        MeshportFail(file, "warning: " + std::to_string(loaded.nonFinite) +
                               (loaded.nonFinite == 1 ? " triangle" : " triangles") +
                               " with non-finite coordinates left out");
}
} // namespace

std::string MeshportRefusal(int32_t result, bool stl, const CQvReadReport& report) {
    std::string reason = MeshportReason(result, stl);
    if (const CQvReadNote* note = report.mostImportant();
        note != nullptr && note->level == CQvReadNote::kRefusal)
        reason += ": " + note->message;
    return reason;
}

void MeshportNoteLosses(const std::string& file, const CQvReadReport& report) {
    if (const CQvReadNote* note = report.mostImportant();
        note != nullptr && note->kind != "non-finite")
        MeshportFail(file, "warning: " + note->message);
}

void MeshportFail(const std::string& file, const std::string& reason) {
    MeshportClearProgress();
    // A reason may quote what the file holds (a solid's name).
    std::fprintf(stderr, "meshport: %s: %s\n", TerminalText(file).c_str(),
                 TerminalText(reason).c_str());
}

std::string MeshportReason(int32_t result, bool stl) {
    switch (result) {
    case kFilerInvalidInput:
        return stl ? "not an STL file" : "not a mesh file";
    case kFilerDiskFull:
        return "disk full";
    case kFilerEndOfFile:
        return "unexpected end of file";
    case kFilerAccessDenied:
        return "access denied";
    case kFilerTooManyOpenFiles:
        return "too many open files";
    case kFilerFileNotFound:
        return "file not found";
    case kFilerLockViolation:
        return "file is locked";
    default:
        return "file system error (" + std::to_string(result) + ")";
    }
}

std::string MeshportInputRefusal(const std::string& in) {
    struct stat st {};
    if (::stat(in.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return "not a regular file";
    return {};
}

bool MeshportOutputIsInput(const std::string& in, const std::string& out) {
    struct stat a {
    }, b{};
    return ::stat(in.c_str(), &a) == 0 && ::stat(out.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int MeshportInfo(const std::vector<std::string>& args) {
    bool json = false;
    bool options = true;
    std::string file;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (!options) {
            if (!file.empty()) {
                std::fputs(kInfoHelp, stderr);
                return 2;
            }
            file = a;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kInfoHelp, stdout);
            return 0;
        } else if (a == "--json") {
            json = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "meshport info: unknown option '%s'\n%s", TerminalText(a).c_str(),
                         kInfoHelp);
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fputs(kInfoHelp, stderr);
            return 2;
        }
    }
    if (file.empty()) {
        std::fputs(kInfoHelp, stderr);
        return 2;
    }

    if (const std::string why = MeshportInputRefusal(file); !why.empty()) {
        MeshportFail(file, why);
        return 1;
    }
    CQvStlModel model;
    Loaded loaded = Load(file, model);
    const CQvTriangleList& list = model.Triangles();
    uint32_t n = list.count();
    uint64_t distinct = 0;
    AcDbExtents box;
    if (loaded.result == kFilerOk && n > 0) {
        CQvCornerIndex index(list);
        for (uint32_t c = 0; c < 3 * n; ++c)
            if (index.earlier(c) == CQvCornerIndex::kNone)
                ++distinct;
        box = index.box();
    }
    MeshportClearProgress(); // what follows goes to the same terminal
    std::string name = WideToUtf8(loaded.name);
    if (json) {
        std::string out = "{\"result\": " + std::to_string(loaded.result) +
                          ", \"format\": " + (loaded.format ? JsonString(loaded.format) : "null") +
                          ", \"name\": " + JsonString(name) +
                          ", \"triangles\": " + std::to_string(loaded.result == kFilerOk ? n : 0) +
                          ", \"distinct_vertices\": " + std::to_string(distinct) +
                          ", \"non_finite_left_out\": " + std::to_string(loaded.nonFinite) +
                          ", \"bbox\": ";
        if (box.isEmpty()) {
            out += "null";
        } else {
            const AcGePoint3d &a = box.minPoint(), &b = box.maxPoint();
            out += "[" + JsonNumber(a.x) + ", " + JsonNumber(a.y) + ", " + JsonNumber(a.z) + ", " +
                   JsonNumber(b.x) + ", " + JsonNumber(b.y) + ", " + JsonNumber(b.z) + "]";
        }
        out += ", \"notes\": " + JsonNotes(loaded.report) + "}\n";
        std::fputs(out.c_str(), stdout);
    } else if (loaded.result == kFilerOk) {
        // The file's name and its header's are outside text; --json keeps
        // its own escaping of them.
        std::printf("file:              %s\n", TerminalText(file).c_str());
        std::printf("format:            %s\n", loaded.format);
        std::printf("name:              %s\n", TerminalText(name).c_str());
        std::printf("triangles:         %u\n", n);
        std::printf("distinct vertices: %llu\n", static_cast<unsigned long long>(distinct));
        if (!box.isEmpty())
            std::printf("bounding box:      %.9g %.9g %.9g  to  %.9g %.9g %.9g\n", box.minPoint().x,
                        box.minPoint().y, box.minPoint().z, box.maxPoint().x, box.maxPoint().y,
                        box.maxPoint().z);
    }
    if (!json) {
        // The whole report, also for a file that was not taken.
        const char* label = "notes:             ";
        for (const CQvReadNote& note : loaded.report.notes) {
            std::printf("%s%s\n", label, TerminalText(note.message).c_str());
            label = "                   ";
        }
    }
    if (loaded.result != kFilerOk) {
        MeshportFail(file, ReadFailure(file, loaded));
        return 1;
    }
    NoteNonFinite(file, loaded);
    if (n == 0)
        MeshportFail(file, "warning: " + NoTriangles(loaded.report));
    else
        MeshportNoteLosses(file, loaded.report);
    return 0;
}

int MeshportConvert(const std::vector<std::string>& args) {
    bool ascii = false;
    bool options = true;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (!options) {
            files.push_back(a);
        } else if (a == "--help" || a == "-h") {
            std::fputs(kConvertHelp, stdout);
            return 0;
        } else if (a == "--ascii") {
            ascii = true;
        } else if (a == "--binary") {
            ascii = false;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "meshport convert: unknown option '%s'\n%s",
                         TerminalText(a).c_str(), kConvertHelp);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        std::fputs(kConvertHelp, stderr);
        return 2;
    }
    const std::string &in = files[0], &out = files[1];
    if (MeshportIsDirectory(out)) {
        MeshportFail(out, kMeshportDirectoryReason);
        return 1;
    }
    bool toObj = HasExtension(out, ".obj");
    bool toSkp = HasExtension(out, ".skp");
    if (!toObj && !toSkp && !HasExtension(out, ".stl")) {
        MeshportFail(out, "unknown output format (use .stl, .obj or .skp)");
        return 2;
    }

    if (const std::string why = MeshportInputRefusal(in); !why.empty()) {
        MeshportFail(in, why);
        return 1;
    }
    if (MeshportOutputIsInput(in, out)) {
        MeshportFail(out, "is the input file; name another output");
        return 2;
    }
    CQvStlModel model;
    Loaded loaded = Load(in, model);
    if (loaded.result != kFilerOk) {
        MeshportFail(in, ReadFailure(in, loaded));
        return 1;
    }
    NoteNonFinite(in, loaded);
    // Nothing read is no mesh to write: an existing output stays as it is.
    if (model.Triangles().count() == 0) {
        MeshportFail(in, NoTriangles(loaded.report));
        return 1;
    }
    MeshportNoteLosses(in, loaded.report);

    cadfs::ReplaceFile file;
    if (int err = file.Begin(out)) {
        MeshportFail(out, cadfs::ReplaceErrorText(err));
        return 1;
    }
    const std::u16string wtmp = Utf8ToWide(file.TempPath());
    int result = kFilerOk;
    if (toSkp) {
        ComScope com;
        try {
            result = WriteSkp(model.Triangles(), wtmp);
        } catch (const COleException& e) {
            file.Abandon();
            MeshportFail(
                out, SkpFailure(e.m_sc, {&CLSID_QvSkpCollectionBuilder, &CLSID_QvSkpModelWriter}));
            return 1;
        }
        if (result != kFilerOk) {
            file.Abandon();
            MeshportFail(out, "the SketchUp component did not save the model");
            return 1;
        }
    } else {
        result = toObj ? WriteObj(model.Triangles(), wtmp) : model.WriteStl(wtmp, !ascii);
    }
    if (result != kFilerOk) {
        // The writers' codes cannot tell the file-size limit from other
        // faults; a temporary that stopped right at the limit can.
        struct rlimit limit {};
        struct stat st {};
        const bool tooLarge = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                              limit.rlim_cur != RLIM_INFINITY && ::fstat(file.Fd(), &st) == 0 &&
                              rlim_t(st.st_size) >= limit.rlim_cur;
        file.Abandon();
        MeshportFail(out, tooLarge                       ? cadfs::ReplaceErrorText(EFBIG)
                          : result == kFilerInvalidInput ? "a coordinate is not a finite number"
                                                         : MeshportReason(result, !toObj));
        return 1;
    }
    if (int err = file.Commit()) {
        MeshportFail(out, cadfs::ReplaceErrorText(err));
        return 1;
    }
    return 0;
}
