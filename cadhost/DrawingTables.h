// What drawing an entity needs from the rest of a DXF drawing: layers, linetypes, text styles, block
// definitions, which owners are paper space, and the linetype scale.
#pragma once

#include "cadhost/Scene.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace cadhost {

struct LayerStyle {
    QString name;
    SceneColor color = kForeground;
    QString linetype;    // upper case; empty for continuous
    int lineweight = -3; // hundredths of a mm; -3 the default
    bool off = false;
    bool frozen = false;
};

struct TextStyle {
    double height = 0; // fixed height, 0 when the text gives it
    double widthFactor = 1;
    double oblique = 0;
    bool backward = false;
    bool upsideDown = false;
};

struct BlockDefinition {
    QString name;
    dxf::Point base{0, 0, 0};
    std::vector<dxf::Entity> entities;
};

class DrawingTables {
public:
    explicit DrawingTables(const dxf::Document& document);

    // The layer by name (case-insensitive); a layer the table lacks is on, continuous, foreground.
    const LayerStyle& layer(const QString& name) const;
    const std::vector<LayerStyle>& layers() const { return layerList; }
    // The dash pattern of a linetype (name case-insensitive) in its own units; empty for continuous or
    // an unknown name.
    const std::vector<double>& linetype(const QString& name) const;
    const TextStyle& textStyle(const QString& name) const;
    // nullptr when no block has the name.
    const BlockDefinition* block(const QString& name) const;
    double ltscale() const { return ltScale; }
    // Whether an entity of ENTITIES belongs to paper space: group 67 = 1, or an owner (330) that is a
    // paper-space block record.
    bool inPaperSpace(const dxf::Entity& entity) const;

private:
    std::vector<LayerStyle> layerList;
    QHash<QString, int> layerIndex;
    QHash<QString, std::vector<double>> linetypes;
    QHash<QString, TextStyle> styles;
    QHash<QString, BlockDefinition> blocks;
    QSet<QString> paperOwners;
    LayerStyle defaultLayer;
    TextStyle defaultStyle;
    std::vector<double> continuous;
    double ltScale = 1.0;
};

// The true colour (group 420) or colour number (group 62) an entity states: nullopt for BYLAYER (256 or
// absent), 0 for BYBLOCK as the colour number itself.
struct StatedColor {
    enum Kind { ByLayer, ByBlock, Value } kind = ByLayer;
    SceneColor color = kForeground;
};
StatedColor statedColor(const dxf::Entity& entity);

} // namespace cadhost
