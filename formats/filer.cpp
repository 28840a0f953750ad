#include "formats/filer.h"
#include "formats/sink.h"

#include "platform/win/file.h"

int32_t CQvFilerResultFromCause(int cause) {
    switch (cause) {
    case CFileException::none:
        return kFilerOk;
    case CFileException::fileNotFound:
        return kFilerFileNotFound;
    case CFileException::tooManyOpenFiles:
        return kFilerTooManyOpenFiles;
    case CFileException::accessDenied:
        return kFilerAccessDenied;
    case CFileException::invalidFile:
        return kFilerInvalidInput;
    case CFileException::lockViolation:
        return kFilerLockViolation;
    case CFileException::diskFull:
        return kFilerDiskFull;
    case CFileException::endOfFile:
        return kFilerEndOfFile;
    default:
        return kFilerFileSystemError;
    }
}

bool HasNonFinite(const CQvTriangleList& list, bool withNormals) {
    bool found = false;
    list.forEach([&](const CQvTriangle& t, uint32_t) {
        if (found)
            return;
        const CQvNonFiniteParts parts = NonFiniteParts(reinterpret_cast<const unsigned char*>(&t));
        found = parts.vertex || (withNormals && parts.normal);
    });
    return found;
}

namespace {
template <typename Source>
int32_t ReadObjFrom(CQvTriangleList& list, const Source& source, uint32_t* nonFinite) {
    list.clear();
    CQvObjFiler filer(list);
    const int32_t result = filer.Read(source);
    if (nonFinite != nullptr)
        *nonFinite = filer.NonFiniteLeftOut();
    return result;
}
} // namespace

int32_t ReadObj(CQvTriangleList& list, const std::u16string& path, uint32_t* nonFinite) {
    return ReadObjFrom(list, path, nonFinite);
}

int32_t ReadObj(CQvTriangleList& list, std::span<const std::byte> bytes, uint32_t* nonFinite) {
    return ReadObjFrom(list, bytes, nonFinite);
}

int32_t WriteObj(CQvTriangleList& list, const std::u16string& path) {
    CQvObjFiler filer(list);
    return filer.Write(path);
}
