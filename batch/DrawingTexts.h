// The texts of a DXF drawing that a batch command works on, in the editor's reading order.
#pragma once

#include "batch/Listing.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QString>

#include <vector>

namespace batch {

// The TEXT entities of the drawing's ENTITIES section (model and paper space) that the selection takes,
// ordered as an acquisition of all of them orders its lines: from drawing order by the sort of the text
// records, on the point that places each text (its alignment point unless its alignment code is 0).
// Texts without a handle cannot be named, and are left out. The views are valid while document lives.
std::vector<dxf::Entity> textsInReadingOrder(const dxf::Document& document, const Selection& selection);

} // namespace batch
