// The body of a 3D solid as the solid-body module hands it over. The solid
// owns it once set; the drawing writer asks it for its ACIS text form.
#pragma once

#include "platform/ge/gegeometry.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Receives the SAT text one line at a time; the text is valid only during
// the call.
using SatLineSink = std::function<void(std::string_view line)>;

class AcDbModelerBody {
public:
    virtual ~AcDbModelerBody() = default;
    virtual std::unique_ptr<AcDbModelerBody> clone() const = 0;
    virtual void transformBy(const AcGeMatrix3d& m) = 0;
    // The body as SAT text lines (header lines, records, end marker), plain
    // (not yet encoded for DXF), handed out in order so that a writer never
    // holds more than one; satVersion is 700 (R2000 files accept it). Any
    // other version gives no lines.
    virtual void writeSat(int satVersion, const SatLineSink& sink) const = 0;
    // The box around the body; false when it has no points.
    virtual bool extents(AcGePoint3d& lo, AcGePoint3d& hi) const {
        (void)lo;
        (void)hi;
        return false;
    }
    // The same lines, all held at once.
    std::vector<std::string> satLines(int satVersion) const {
        std::vector<std::string> lines;
        writeSat(satVersion, [&](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }
};
