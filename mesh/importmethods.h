// The import methods: what an STL file can become. One row per method, in
// the order of the import dialog's list; the dialog shows and stores the
// rows, the builder dispatch runs the row's builder, and meshport names a
// row by its option word.
#pragma once

#include "mesh/entitybuilder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The methods' pictures among the module's resources.
inline constexpr std::uint16_t IDB_METHOD_FACES = 201;
inline constexpr std::uint16_t IDB_METHOD_LINES = 202;
inline constexpr std::uint16_t IDB_METHOD_POINTS = 203;
inline constexpr std::uint16_t IDB_METHOD_POLYFACE = 204;
inline constexpr std::uint16_t IDB_METHOD_SOLID = 205;

struct CQvImportMethod {
    // One bit each: what the dialog remembers and the dispatch matches
    // exactly, so a value with several bits (or none) is no method.
    std::uint32_t flag;
    // The text of the dialog's list, and the keyword that picks the row
    // where the dialog asks on the command line.
    const char16_t* name;
    // The word of meshport import --create.
    const char* option;
    // The picture beside the name.
    std::uint16_t bitmap;
    int32_t (CQvEntityBuilder::*build)(const CQvTriangleList& triangles);
};

inline constexpr CQvImportMethod kQvImportMethods[] = {
    {1, u"3d Solid", "solid", IDB_METHOD_SOLID, &CQvEntityBuilder::buildSolid},
    {2, u"Polyface mesh", "polyface", IDB_METHOD_POLYFACE, &CQvEntityBuilder::buildPolyFaceMesh},
    {4, u"Set of faces", "faces", IDB_METHOD_FACES, &CQvEntityBuilder::buildFaces},
    {8, u"Set of points", "points", IDB_METHOD_POINTS, &CQvEntityBuilder::buildPoints},
    {16, u"Set of lines", "lines", IDB_METHOD_LINES, &CQvEntityBuilder::buildLines},
};
inline constexpr std::size_t kQvImportMethodCount =
    sizeof kQvImportMethods / sizeof kQvImportMethods[0];

// The row of a flag, or null.
inline const CQvImportMethod* QvImportMethodOfFlag(std::uint32_t flag) {
    for (const CQvImportMethod& m : kQvImportMethods)
        if (m.flag == flag)
            return &m;
    return nullptr;
}

// The row of an option word, or null.
inline const CQvImportMethod* QvImportMethodOfOption(std::string_view option) {
    for (const CQvImportMethod& m : kQvImportMethods)
        if (option == m.option)
            return &m;
    return nullptr;
}
