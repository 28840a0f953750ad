#include "formats/stlmodel.h"

int32_t CQvStlModel::ReadStl(const std::u16string& path) {
    m_name.clear();
    m_triangles.clear();
    int32_t result;
    {
        CQvStlBinaryFiler binary(m_triangles, u"");
        result = binary.Read(path);
        m_name = binary.Name();
        m_nonFinite = binary.NonFiniteLeftOut();
    }
    m_lastBinary = result != kFilerInvalidInput;
    if (result == kFilerInvalidInput) {
        // Nothing of the binary attempt may survive into the ASCII one.
        m_triangles.clear();
        CQvStlTextFiler text(m_triangles, u"");
        result = text.Read(path);
        m_name = text.Name();
        m_nonFinite = text.NonFiniteLeftOut();
    }
    return result;
}

int32_t CQvStlModel::WriteStl(const std::u16string& path, bool binary) {
    if (binary) {
        CQvStlBinaryFiler filer(m_triangles, m_name);
        return filer.Write(path);
    }
    CQvStlTextFiler filer(m_triangles, m_name);
    return filer.Write(path);
}
