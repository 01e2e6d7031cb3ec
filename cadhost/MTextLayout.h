// The lines of an MTEXT in its own frame: its inline codes read, its paragraphs wrapped and placed by
// its attachment point; the scene builder places and colours them.
#pragma once

#include "cadhost/DrawingTables.h"
#include "cadhost/Scene.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QFont>
#include <QString>

#include <optional>
#include <vector>

namespace cadhost {

// One run of an MTEXT, placed in the MTEXT's own frame (insertion point at the origin, x along its
// direction), with the colour an inline code gave it.
struct MTextRun {
    SceneText text;
    std::optional<SceneColor> color;
    bool byBlock = false; // \C0
    bool byLayer = false; // \C256
};
// The runs of an MTEXT: paragraphs (\P), inline codes for font, height, width, colour, stacking (shown
// as a/b), non-breaking space, %%-codes and \U+XXXX, wrapped at the reference width (41), placed by the
// attachment point (71) and line spacing (44).
std::vector<MTextRun> layoutMText(const dxf::Entity& mtext, const TextStyle& style, const QFont& font);
// The text of an MTEXT without its codes, paragraphs as line breaks.
QString plainMText(const QString& contents);

} // namespace cadhost
