// Helpers shared by the drawing tests: a scratch folder, the independent
// DXF reader, and a modeler body with fixed SAT text.
#pragma once

#include "jsonlite.h"
#include "platform/db/dbdatabase.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace dbtest {

namespace fs = std::filesystem;

inline AcDbObjectId modelSpaceOf(AcDbDatabase& db) {
    AcDbBlockTable* t = nullptr;
    db.getBlockTable(t, AcDb::kForRead);
    AcDbObjectId id;
    t->getAt(ACDB_MODEL_SPACE, id);
    t->close();
    return id;
}

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "dbtest-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path_), {}));
    }

private:
    fs::path path_;
};

inline std::u16string u16(const fs::path& p) {
    const std::u8string s = p.u8string();
    std::u16string out;
    for (char8_t c : s)
        out += static_cast<char16_t>(c); // the scratch paths are ASCII
    return out;
}

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct CheckResult {
    int exitCode = -1;
    std::string output;
};

// Runs the ezdxf checker on a file: load, audit without errors or fixes,
// and a report of what the file holds.
inline CheckResult runChecker(const fs::path& dxf) {
    const std::string cmd =
        std::string(DXFCHECK_PYTHON) + " " + DXFCHECK_SCRIPT + " '" + dxf.string() + "' 2>&1";
    CheckResult r;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return r;
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        r.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Saves the drawing, has ezdxf read it back and returns its report.
inline Json saveAndRead(const AcDbDatabase& db, const fs::path& file) {
    EXPECT_EQ(db.saveAsDxf(u16(file)), Acad::eOk);
    const CheckResult r = runChecker(file);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (r.exitCode != 0)
        return Json();
    return Json::parse(r.output);
}

// A body that answers fixed SAT text and records the transforms it gets.
class FixedBody : public AcDbModelerBody {
public:
    explicit FixedBody(std::vector<std::string> lines, int* alive = nullptr)
        : lines_(std::move(lines)), alive_(alive) {
        if (alive_)
            ++*alive_;
    }
    ~FixedBody() override {
        if (alive_)
            --*alive_;
    }
    std::unique_ptr<AcDbModelerBody> clone() const override {
        return std::make_unique<FixedBody>(lines_, alive_);
    }
    void transformBy(const AcGeMatrix3d& m) override { moves.push_back(m); }
    // The same text whatever version is asked for.
    void writeSat(int, const SatLineSink& sink) const override {
        for (const std::string& line : lines_)
            sink(line);
    }
    std::vector<AcGeMatrix3d> moves;

private:
    std::vector<std::string> lines_;
    int* alive_;
};

// Appends and closes; the drawing owns the entity afterwards.
inline AcDbObjectId addToModelSpace(AcDbDatabase& db, AcDbEntity* e) {
    AcDbSymbolTableRecordPointer<AcDbBlockTableRecord> ms(ACDB_MODEL_SPACE, &db, AcDb::kForWrite);
    EXPECT_EQ(ms.openStatus(), Acad::eOk);
    e->setDatabaseDefaults(&db);
    AcDbObjectId id;
    EXPECT_EQ(ms->appendAcDbEntity(id, e), Acad::eOk);
    EXPECT_EQ(e->close(), Acad::eOk);
    return id;
}

} // namespace dbtest
