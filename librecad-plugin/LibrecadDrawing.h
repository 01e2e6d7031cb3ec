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
    // layer and position, other entities by kind; entities gone from the document leave the model. Reads
    // nothing when the document holds the same entities and layers as at the last reading. Time linear
    // in the document.
    void refresh(Document_Interface& doc);
    // Writes the model's changes since the last write into doc: contents and position of changed texts,
    // copies as new texts, erased entities removed. Time linear in the document; LibreCAD lays out each
    // changed text again.
    // Throws CadError naming the texts it could not write (gone from the document meanwhile); the rest
    // is written all the same, and nothing stays pending.
    void apply(Document_Interface& doc);
    bool hasPending() const;
    // Forgets the document: the model is emptied for a new one (a new document number, so the editor
    // writes nothing read from the old one into it), handles and unwritten changes are dropped. Returns
    // whether changes were dropped.
    bool forget();
    // LibreCAD's own selection with prompt: the handles the user selected (texts clicked, or selected
    // before), or std::nullopt when the user cancelled with Escape.
    std::optional<QStringList> select(Document_Interface& doc, const QString& prompt);
    // Called after a change the editor makes outside an undo group (the plugin then schedules a write).
    void setChangeNotifier(std::function<void()> notify);
    // Called when the changes must reach LibreCAD before the call that made them returns (an undo group
    // ended, a regenerate): the plugin applies them at once, and a CadError it throws fails that call.
    void setFlusher(std::function<void()> flush);

    // --- DrawingObserver ---
    void textChanged(const QString& handle) override;
    void textCopied(const QString& sourceHandle, const QString& newHandle) override;
    void entityErased(const QString& handle) override;
    void regenerated() override;
    void undoGroupClosed() override;

private:
    // The handle of a LibreCAD entity, and back. LibreCAD replaces an entity by a new one (a new id) on
    // every change, and copies exist in the model before LibreCAD has them: the handle stays.
    QString handleOf(qulonglong id) const;
    std::optional<qulonglong> idOf(const QString& handle) const;
    void rebind(const QString& handle, qulonglong id);
    // Binds each handle of replaced, in order, to the entity LibreCAD put last in its place: the
    // replacements stand at the document's end in the order they were made. Returns the handles whose
    // replacement was not found there.
    QStringList bindReplacements(Document_Interface& doc, const QStringList& replaced);
    void changed(const QString& handle);
    void pendingNow();
    // Whether the model's entity of the handle is a multi-line text.
    bool isMText(const QString& handle) const;

    cad::memory::MemoryModel& model;
    QHash<QString, qulonglong> ids;
    QHash<qulonglong, QString> handles;
    // Pending writes: the order of the first change, and the handles still pending (a handle in the
    // order but no longer in the set was written otherwise, or erased).
    QList<QString> changedOrder;
    QSet<QString> changedPending;
    QList<QString> copyOrder; // model handles of texts LibreCAD does not have yet
    QSet<QString> copyPending;
    QSet<QString> pendingErased;
    bool reading = false;
    // What the document held at the last reading (see refresh), and whether that reading is still good.
    quint64 readSignature = 0;
    bool readValid = false;
    std::function<void()> notify;
    std::function<void()> flush;
};

} // namespace zelto::librecad
