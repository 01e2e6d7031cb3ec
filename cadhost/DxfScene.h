// Turns the entities of a DXF document into what the view draws.
#pragma once

#include "cadhost/Scene.h"

#include <optional>

namespace dxf {
class Document;
class Entity;
} // namespace dxf

namespace cadhost {

// The drawn item of an entity: LINE, LWPOLYLINE (with bulges), CIRCLE, ARC and TEXT; nullopt for every
// other type, which is kept in the drawing but not drawn.
std::optional<SceneItem> sceneItemFor(const dxf::Entity& entity, const QFont& font = drawingFont());

// Every drawn entity of the document's ENTITIES section, in drawing order. An entity without a handle
// (an R12 file written without handles) is drawn under the key "~<n>" (n counting such entities from 0)
// and cannot be picked.
Scene buildScene(const dxf::Document& document);

// The class name the automation interface reports for a DXF entity type ("TEXT" gives "AcDbText").
QString classNameFor(const QString& dxfType);

} // namespace cadhost
