// The DXF text of a drawing, streamed to a sink in large pieces. The
// database's saveAsDxf puts this behind a temporary file and a rename; the
// sink form lets a caller time or capture the text itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class AcDbDatabase;

// Receives consecutive pieces of the text; answering false stops the writer.
using DxfSink = std::function<bool(const char* data, std::size_t size)>;

// ASCII DXF R2000 (AC1015). Returns false when the sink stopped it, or when
// the drawing holds a number that is not finite, which no DXF reader takes
// back: then *nonFinite (when given) is true, and the sink has had no text
// with that number.
bool writeDrawingDxf(const AcDbDatabase& db, const DxfSink& sink, bool* nonFinite = nullptr);

// The writer's text for a real value, and for a string value such as a name.
std::string dxfRealText(double v);
std::string dxfStringText(std::u16string_view s);
