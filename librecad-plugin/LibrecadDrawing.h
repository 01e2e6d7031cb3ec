// The drawing open in LibreCAD as the in-memory model mirrors it: entities read through LibreCAD's
// document interface into the model, and the changes the editor makes in the model written back.
#pragma once

#include "cad/memory/MemoryCad.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Document_Interface;
class Plug_Entity;

namespace zelto::librecad {

// The handle the editor sees for a LibreCAD entity id: upper-case hex.
QString handleOfId(qulonglong id);

// Keeps model level with the document. The document interface exists only while LibreCAD runs the
// plugin's command, so each call takes the document of that moment.
class Mirror final : public cad::memory::DrawingObserver {
public:
    explicit Mirror(cad::memory::MemoryModel& model);
    ~Mirror() override;

    // Writes what is pending, then reads every entity of doc into the model: texts with their contents,
    // layer and position, other entities by kind; entities gone from the document leave the model.
    void refresh(Document_Interface& doc);
    // Writes the model's changes since the last write into doc: contents and position of changed texts,
    // copies as new texts, erased entities removed; then updates the view.
    void apply(Document_Interface& doc);
    bool hasPending() const;
    // Forgets the document: the model is emptied for a new one (a new document number, so the editor
    // writes nothing read from the old one into it), handles and unwritten changes are dropped. Returns
    // whether changes were dropped.
    bool forget();
    // LibreCAD's own selection with prompt: the handles the user selected (texts clicked, or selected
    // before), or std::nullopt when the user cancelled with Escape.
    std::optional<QStringList> select(Document_Interface& doc, const QString& prompt);
    // Called after every change the editor makes (the plugin then schedules a write).
    void setChangeNotifier(std::function<void()> notify);

    // --- DrawingObserver ---
    void textChanged(const QString& handle) override;
    void textCopied(const QString& sourceHandle, const QString& newHandle) override;
    void entityErased(const QString& handle) override;
    void textUpdated(const QString& handle) override;
    void regenerated() override;
    void undoGroupClosed() override;

private:
    // The handle of a LibreCAD entity, and back. LibreCAD replaces an entity by a new one (a new id) on
    // every change, and copies exist in the model before LibreCAD has them: the handle stays.
    QString handleOf(qulonglong id) const;
    std::optional<qulonglong> idOf(const QString& handle) const;
    void rebind(const QString& handle, qulonglong id);
    Plug_Entity* findEntity(Document_Interface& doc, const QString& handle);
    void changed(const QString& handle);

    cad::memory::MemoryModel& model;
    QHash<QString, qulonglong> ids;
    QHash<qulonglong, QString> handles;
    QList<QString> pendingChanged; // in order, each once
    QList<QString> pendingCopies;  // model handles of texts LibreCAD does not have yet, in order
    QSet<QString> pendingErased;
    bool pendingView = false;
    bool reading = false;
    std::function<void()> notify;
};

} // namespace zelto::librecad
