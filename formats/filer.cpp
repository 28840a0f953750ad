#include "formats/filer.h"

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

int32_t ReadObj(CQvTriangleList& list, const std::u16string& path) {
    list.clear();
    CQvObjFiler filer(list);
    return filer.Read(path);
}

int32_t ReadObj(CQvTriangleList& list, std::span<const std::byte> bytes) {
    list.clear();
    CQvObjFiler filer(list);
    return filer.Read(bytes);
}

int32_t WriteObj(CQvTriangleList& list, const std::u16string& path) {
    CQvObjFiler filer(list);
    return filer.Write(path);
}
