// The Layers panel: the drawing's layers with their colour, each with a check box that shows or hides it
// in the view (the drawing itself is not changed).
#pragma once

#include <QDockWidget>

class QListWidget;
class QListWidgetItem;

namespace cadhost {

class HostDrawing;

class LayersDock : public QDockWidget {
    Q_OBJECT
public:
    // drawing must outlive the dock; the list follows every drawing it opens.
    explicit LayersDock(HostDrawing& drawing, QWidget* parent = nullptr);

    QListWidget* list() const { return layerList; }
    // Lists the layers of the drawing open now.
    void reload();

private:
    void toggled(QListWidgetItem* item);

    HostDrawing& drawing;
    QListWidget* layerList = nullptr;
    bool filling = false;
};

} // namespace cadhost
