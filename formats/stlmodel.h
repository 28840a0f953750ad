// The STL front end: a solid name and its triangles.
#pragma once

#include "formats/filer.h"

class CQvStlModel {
public:
    CQvStlModel() = default;

    // Binary first; a file that is not binary STL is tried as ASCII STL.
    int32_t ReadStl(const std::u16string& path);
    // The same over the bytes of a file, held in memory.
    int32_t ReadStl(std::span<const std::byte> bytes);
    int32_t WriteStl(const std::u16string& path, bool binary);

    const std::u16string& Name() const { return m_name; }
    // Which reader gave the last ReadStl its result: true for the binary one.
    bool LastReadWasBinary() const { return m_lastBinary; }
    // Triangles the last ReadStl left out for a coordinate that is not finite.
    uint32_t NonFiniteLeftOut() const { return m_nonFinite; }
    void SetName(std::u16string name) { m_name = std::move(name); }
    CQvTriangleList& Triangles() { return m_triangles; }
    const CQvTriangleList& Triangles() const { return m_triangles; }

private:
    std::u16string m_name;
    bool m_lastBinary = false;
    uint32_t m_nonFinite = 0;
    CQvTriangleList m_triangles;
};
