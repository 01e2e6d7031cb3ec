// The Layers panel.
#include "cadhost/LayersDock.h"

#include "cadhost/HostDrawing.h"

#include <QListWidget>
#include <QPainter>
#include <QPixmap>

namespace cadhost {

namespace {
// Draws a 14 by 14 icon on a transparent ground: a square filled with the colour and outlined in
// grey, its 13 by 13 rectangle keeping the one-pixel pen inside the pixmap.
QIcon swatch(const QColor& color) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(color);
    painter.drawRect(QRect(0, 0, 13, 13));
    return QIcon(pixmap);
}
} // namespace

LayersDock::LayersDock(HostDrawing& d, QWidget* parent) : QDockWidget(tr("Layers"), parent), drawing(d) {
    setObjectName(QStringLiteral("layersDock"));
    layerList = new QListWidget(this);
    layerList->setObjectName(QStringLiteral("layerList"));
    setWidget(layerList);
    connect(layerList, &QListWidget::itemChanged, this, &LayersDock::toggled);
    // Each drawing opened rebuilds the list, so the rows and their stored indices match that
    // drawing's layers.
    connect(&drawing, &HostDrawing::opened, this, &LayersDock::reload);
    reload();
}

void LayersDock::reload() {
    // Creating items and setting their check state emits itemChanged; while filling is set,
    // toggled ignores those signals instead of calling setLayerShown for every layer.
    filling = true;
    layerList->clear();
    const std::vector<SceneLayer>& layers = drawing.scene().layers();
    for (size_t i = 0; i < layers.size(); ++i) {
        const SceneLayer& l = layers[i];
        // The foreground colour (number 7) shows as white, as the view draws it.
        auto* item = new QListWidgetItem(swatch(toColor(l.color, Qt::white)), l.name, layerList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(l.visible ? Qt::Checked : Qt::Unchecked);
        // The row keeps the layer's index in the scene's list, which toggled hands to
        // setLayerShown; it holds only until the next reload.
        item->setData(Qt::UserRole, int(i));
    }
    filling = false;
}

void LayersDock::toggled(QListWidgetItem* item) {
    if (filling || !item)
        return;
    drawing.setLayerShown(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
}

} // namespace cadhost
