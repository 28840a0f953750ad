// What one run of MESHPORT leaves in the host's command record: the
// reader's result, the triangles read and what reached model space, as the
// run itself saw them, and whether it did what it was asked. meshport import
// says why nothing came of a file from these alone, and a run that imported
// nothing fails.
#include "host/cadhost.h"
#include "import/importstlcommand.h"
#include "platform/ed/edrecord.h"
#include "platform/win/winstr.h"
#include "tests/e2e/processrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

const std::string kSquare = "solid square\n"
                            " facet normal 0 0 1\n  outer loop\n"
                            "   vertex 0 0 0\n   vertex 1 0 0\n   vertex 1 1 0\n"
                            "  endloop\n endfacet\n"
                            " facet normal 0 0 1\n  outer loop\n"
                            "   vertex 0 0 0\n   vertex 1 1 0\n   vertex 0 1 0\n"
                            "  endloop\n endfacet\n"
                            "endsolid square\n";

TEST(ImportRecord, EachRunLeavesWhatItReadAndBuilt) {
    proc::Scratch scratch;
    ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    ::unsetenv("CADHOST_COMMON_FILES");
    proc::WriteAll(scratch / "square.stl", kSquare);
    proc::WriteAll(scratch / "notes.stl", "hello, this is not a mesh\n");
    proc::WriteAll(scratch / "empty.stl", "solid empty\nendsolid empty\n");

    CadHostSession session;
    ASSERT_TRUE(session.loadModule(MESHPORT_MODULE));
    using V = std::optional<int64_t>;
    using F = std::optional<std::u16string>;
    // The runs that succeed come first: a failure fails the session for
    // good, and each case checks that it fails from the one it brings.
    const struct {
        const char* what;
        std::u16string method, file;
        V read, triangles, appended, meshes, faces;
        F failure;
        F note = {}; // the reading report's line
    } cases[] = {
        {"faces", u"Set of faces", u"square.stl", 0, 2, 2, 0, 0, {}},
        {"polyface", u"Polyface mesh", u"square.stl", 0, 2, 1, 1, 2, {}},
        {"lines", u"Set of lines", u"square.stl", 0, 2, 5, 0, 0, {}},
        // Nothing to build: the run ends before placing anything, and says
        // it did not import (it prints nothing for it).
        {"not an STL file",
         u"Set of faces",
         u"notes.stl",
         3,
         0,
         {},
         {},
         {},
         u"Nothing was imported: the file is not an STL file.",
         u"the first line does not start with `solid`; found `hello,`"},
        {"no triangles",
         u"Set of faces",
         u"empty.stl",
         0,
         0,
         {},
         {},
         {},
         u"Nothing was imported: the file holds no triangles."},
        // The file is never confirmed, so nothing was read; nothing of the
        // runs before is left over either.
        {"cancelled",
         u"Set of faces",
         u"*Cancel*",
         {},
         {},
         {},
         {},
         {},
         u"The dialog was cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AcEdInput input;
        input.addWord(u"MESHPORT");
        input.addWord(c.method);
        if (c.file == u"*Cancel*")
            input.addText(c.file);
        else
            input.addWord(Utf8ToWide((scratch / WideToUtf8(c.file)).string()));
        ::testing::internal::CaptureStdout();
        session.run(input);
        const std::string shown = ::testing::internal::GetCapturedStdout();
        // A dialog cancelled in a run without a terminal, and an import of
        // nothing, fail the run with one line that names the command.
        const AcEdCommandRecord& r = session.record();
        EXPECT_EQ(r.failure(), c.failure);
        if (c.failure) {
            EXPECT_TRUE(session.failed());
            EXPECT_NE(shown.find("MESHPORT: " + WideToUtf8(*c.failure) + "\n"), std::string::npos)
                << shown;
        } else {
            EXPECT_FALSE(session.failed());
            EXPECT_EQ(shown, "");
        }
        EXPECT_EQ(r.value(kQvRecordReadResult), c.read);
        EXPECT_EQ(r.value(kQvRecordTriangles), c.triangles);
        EXPECT_EQ(r.value(kQvRecordAppended), c.appended);
        EXPECT_EQ(r.value(kQvRecordPolyfaceMeshes), c.meshes);
        EXPECT_EQ(r.value(kQvRecordPolyfaceFaces), c.faces);
        EXPECT_EQ(r.text(kQvRecordReadNote), c.note);
    }
}

TEST(CommandRecord, ValuesGoToTheRecordStartedLastAndNowhereWithoutOne) {
    acedRecordValue(u"lost", 1); // no record: nothing to keep it, nothing fails
    AcEdCommandRecord outer;
    acedRecordValue(u"a", 1);
    {
        AcEdCommandRecord inner;
        acedRecordValue(u"a", 2);
        acedRecordValue(u"a", 3); // the last value counts
        EXPECT_EQ(inner.value(u"a"), 3);
        EXPECT_EQ(inner.value(u"lost"), std::nullopt);
    }
    acedRecordValue(u"b", 4);
    EXPECT_EQ(outer.value(u"a"), 1);
    EXPECT_EQ(outer.value(u"b"), 4);
    acedRecordText(u"t", u"some words");
    EXPECT_EQ(outer.text(u"t"), u"some words");
    EXPECT_EQ(outer.text(u"a"), std::nullopt); // values and texts apart
    EXPECT_TRUE(acedRecordKept());
    outer.clear();
    EXPECT_EQ(outer.value(u"a"), std::nullopt);
    EXPECT_EQ(outer.text(u"t"), std::nullopt);
}

TEST(CommandRecord, NoneKeptWithoutARecord) {
    EXPECT_FALSE(acedRecordKept());
    acedRecordText(u"lost", u"nowhere"); // nothing keeps it, nothing fails
}

TEST(CommandRecord, TheFirstFailureGivenStaysUntilTheRecordIsCleared) {
    acedRecordFailure(u"lost"); // no record: nowhere to go, nothing fails
    AcEdCommandRecord record;
    EXPECT_EQ(record.failure(), std::nullopt);
    {
        AcEdCommandRecord inner;
        acedRecordFailure(u"inner");
        EXPECT_EQ(inner.failure(), u"inner");
    }
    EXPECT_EQ(record.failure(), std::nullopt);
    acedRecordFailure(u"first");
    acedRecordFailure(u"second");
    EXPECT_EQ(record.failure(), u"first");
    record.clear();
    EXPECT_EQ(record.failure(), std::nullopt);
    acedRecordFailure(u""); // a failure without words is still one
    EXPECT_EQ(record.failure(), u"The command failed.");
}

} // namespace
