#include "formats/stlmodel.h"

namespace {
// Binary first, then ASCII, from the same source (a path or bytes).
template <typename Source>
int32_t ReadEither(const Source& source, CQvTriangleList& triangles, std::u16string& name,
                   bool& lastBinary, uint32_t& nonFinite) {
    name.clear();
    nonFinite = 0;
    triangles.clear();
    int32_t result;
    {
        CQvStlBinaryFiler binary(triangles, u"");
        result = binary.Read(source);
        name = binary.Name();
        nonFinite = binary.NonFiniteLeftOut();
    }
    lastBinary = result != kFilerInvalidInput;
    if (result == kFilerInvalidInput) {
        // Nothing of the binary attempt may survive into the ASCII one.
        triangles.clear();
        CQvStlTextFiler text(triangles, u"");
        result = text.Read(source);
        name = text.Name();
        nonFinite = text.NonFiniteLeftOut();
    }
    return result;
}
} // namespace

int32_t CQvStlModel::ReadStl(const std::u16string& path) {
    return ReadEither(path, m_triangles, m_name, m_lastBinary, m_nonFinite);
}

int32_t CQvStlModel::ReadStl(std::span<const std::byte> bytes) {
    return ReadEither(bytes, m_triangles, m_name, m_lastBinary, m_nonFinite);
}

int32_t CQvStlModel::WriteStl(const std::u16string& path, bool binary) {
    if (binary) {
        CQvStlBinaryFiler filer(m_triangles, m_name);
        return filer.Write(path);
    }
    CQvStlTextFiler filer(m_triangles, m_name);
    return filer.Write(path);
}
