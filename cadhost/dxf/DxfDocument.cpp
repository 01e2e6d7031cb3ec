// The lossless DXF document: reading, tag access, edits and saving.
#include "cadhost/dxf/DxfDocument.h"

namespace dxf {

DxfError::DxfError(const QString& message, qint64 line)
    : std::runtime_error(message.toStdString()), line_(line) {}

} // namespace dxf
