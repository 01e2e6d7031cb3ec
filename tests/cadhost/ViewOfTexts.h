// A scene of two texts "AAAA" 10 units high (A1 at the origin, A2 where a test puts it) and a line L1
// from (-20, 100) to (100, 100), in a view of 400 × 300 pixels that shows world (0, 50) at its centre,
// two pixels a unit.
#pragma once

#include "cadhost/DrawingView.h"
#include "cadhost/Scene.h"

#include <QPointF>
#include <QPolygonF>

namespace hosttest {

struct ViewOfTexts {
    explicit ViewOfTexts(QPointF a2) {
        const cadhost::Primitive style;
        for (const auto& [handle, at] : {std::pair{"A1", QPointF(0, 0)}, std::pair{"A2", a2}}) {
            cadhost::TextLayout a;
            a.contents = QStringLiteral("AAAA");
            a.height = 10;
            a.insertion = at;
            scene.beginItem(QString::fromLatin1(handle));
            scene.addText(cadhost::layoutText(a), style);
            scene.endItem();
        }
        scene.beginItem(QStringLiteral("L1"));
        scene.addPolyline(QPolygonF{QPointF(-20, 100), QPointF(100, 100)}, false, style);
        scene.endItem();
        scene.finish();
        view.resize(400, 300);
        view.setScene(&scene);
        view.setView({0, 50}, 2.0);
        view.show();
    }

    cadhost::Scene scene;
    cadhost::DrawingView view;
};

} // namespace hosttest
