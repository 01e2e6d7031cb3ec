// The texts of a DXF drawing that a batch command works on, in the editor's reading order, and what a
// line of each kind is.
#pragma once

#include "batch/Listing.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QString>

#include <vector>

namespace batch {

// One text of a drawing: a TEXT, an MTEXT or a block reference's ATTRIB.
struct DrawingText {
    dxf::Entity entity;
    TextKind kind = TextKind::Text;
};

// The texts of the drawing's ENTITIES section (model and paper space) that the selection takes: TEXT,
// MTEXT and the ATTRIBs of its block references, as the kinds say; ordered as an acquisition of all of
// them orders its lines: from drawing order (an attribute right after its block reference) by the sort
// of the text records, on the point that places each text (an MTEXT's insertion point; for the others
// their alignment point unless their alignment code is 0). Texts without a handle cannot be named, and
// are left out. The views are valid while document lives.
std::vector<DrawingText> textsInReadingOrder(const dxf::Document& document, const Selection& selection);

// A text's line as the editor has it: the contents of a TEXT or an attribute, an MTEXT's visible text
// (paragraph breaks as U+2029, inline codes left out).
QString contentsOf(const DrawingText& text);

// The contents to write so that the text's line reads line: line itself, or for an MTEXT its contents
// with only the changed span of the visible text replaced (the inline codes outside it kept).
QString contentsToWrite(const DrawingText& text, const QString& line);

} // namespace batch
