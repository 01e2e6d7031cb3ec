// Turns the model space of a DXF document into what the view draws.
#pragma once

#include "cadhost/Scene.h"

#include <memory>

namespace dxf {
class Document;
class Entity;
} // namespace dxf

namespace cadhost {

class DrawingTables;

// Draws the entities of one document into a scene. Model space only: entities of paper space are left
// out. Every kind a CAD draws in model space is drawn with its colour, layer, linetype and lineweight;
// a kind it does not know draws nothing.
class SceneBuilder {
public:
    explicit SceneBuilder(const dxf::Document& document);
    ~SceneBuilder();

    // Every drawn entity of model space in drawing order, with the drawing's layers, index built. An
    // entity without a handle (an R12 file written without handles) is drawn under the key "~<n>" (n
    // counting such entities from 0) and cannot be picked.
    Scene build();
    // Redraws one entity of ENTITIES into scene under the key handle (replacing what was drawn for it),
    // or removes it from the scene when it draws nothing.
    void redraw(Scene& scene, const dxf::Entity& entity, const QString& handle);
    // Whether an entity of ENTITIES lies in paper space.
    bool inPaperSpace(const dxf::Entity& entity) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The class name the automation interface reports for a DXF entity type ("TEXT" gives "AcDbText").
QString classNameFor(const QString& dxfType);

} // namespace cadhost
