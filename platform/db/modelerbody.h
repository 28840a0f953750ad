// The body of a 3D solid as the solid-body module hands it over. The solid
// owns it once set; the drawing writer asks it for its ACIS text form.
#pragma once

#include "platform/ge/gegeometry.h"

#include <memory>
#include <string>
#include <vector>

class AcDbModelerBody {
public:
    virtual ~AcDbModelerBody() = default;
    virtual std::unique_ptr<AcDbModelerBody> clone() const = 0;
    virtual void transformBy(const AcGeMatrix3d& m) = 0;
    // The body as SAT text lines (header lines, records, end marker), plain
    // (not yet encoded for DXF); satVersion is 700 (R2000 files accept it).
    virtual std::vector<std::string> satLines(int satVersion) const = 0;
};
