// SketchUp models, read and written through the outside SketchUp component
// (formats/skpcom.h). The calling thread must have called CoInitialize.
// Failing to create, run or ask a component object leaves Read, Write,
// ReadSkp and WriteSkp as COleException with the component's HRESULT.
#pragma once

#include "formats/filer.h"

class CQvSkpFiler : public CQvTriFiler {
public:
    using CQvTriFiler::CQvTriFiler;
    int32_t Read(const std::u16string& path) override;
    // The component reads files only: bytes in memory are kFilerInvalidInput.
    int32_t Read(std::span<const std::byte> bytes) override;
    // kFilerInvalidInput, with no model written, when the builder's collection
    // does not hold as many triangles as the list.
    int32_t Write(const std::u16string& path) override;
};

int32_t ReadSkp(CQvTriangleList& list, const std::u16string& path, uint32_t* nonFinite = nullptr);
int32_t WriteSkp(CQvTriangleList& list, const std::u16string& path);
