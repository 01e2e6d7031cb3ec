// The text records that tie editor lines to text entities, and the helpers of the three CAD commands.
#pragma once

#include "cad/Cad.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace cad {

// One editor line's text entity. A record with an empty sHnd has no entity; a record without insPt
// holds no point (it was added empty).
struct Zelto {
    QString sHnd;
    QString text;
    std::optional<Point> insPt;
    qint32 txtAli = 0;
    QString lay;
};

using TextRecs = std::vector<Zelto>;

} // namespace cad
