// The CAD automation interface: one abstract class per object kind, one method per operation.
//
// Three implementations exist: the in-memory drawing (cad/memory), the D-Bus client (cad/dbus) and,
// behind the D-Bus adaptor, cadhost's DXF document. Every failing call throws cad::CadError with a readable
// message; callers never see a status code.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cad {

// A failed call into the CAD: a refused operation, an object that no longer exists, a lost connection.
class CadError : public std::runtime_error {
public:
    explicit CadError(const QString& message) : std::runtime_error(message.toStdString()) {}
    // kind names the failure for the wire ("NotFound", "Cancelled", ...); the D-Bus error name is
    // "Gcad.Error.<kind>".
    CadError(const QString& message, const QString& kind)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    QString message() const { return QString::fromStdString(what()); }
    // "Failed" unless the thrower named the failure.
    QString kind() const { return kind_.isEmpty() ? QStringLiteral("Failed") : kind_; }

private:
    QString kind_;
};

// What a failure of this kind (CadError::kind) means, in a sentence for the user.
QString failureMeaning(const QString& kind);

// A failure's cause in one line for the user: its meaning and the CAD's own words in parentheses.
QString causeOf(const CadError& error);

// A point as exchanged with the CAD: X, Y, Z.
using Point = std::array<double, 3>;

// Alignment codes: 0 = placed by the insertion point (DXF 72=0, 73=0); 1-5 = DXF horizontal 1-5 with
// vertical 0; 6-8 top, 9-11 middle, 12-14 bottom, each left/centre/right. Any code but 0 places the
// text by its alignment point.
constexpr int kAlignLeft = 0;

// The class names of the kinds of text the editor works on, and of a block reference, whose attributes
// are texts of their own. Every other class answers none of the text calls.
inline const QString kTextClass = QStringLiteral("AcDbText");
inline const QString kMTextClass = QStringLiteral("AcDbMText");
inline const QString kAttributeClass = QStringLiteral("AcDbAttribute");
inline const QString kBlockReferenceClass = QStringLiteral("AcDbBlockReference");
// Whether an entity of the class is a text: a single-line text, a multi-line text or an attribute.
inline bool isTextClass(const QString& className) {
    return className == kTextClass || className == kMTextClass || className == kAttributeClass;
}

class Text;

// What the acquisition reads of one picked item. isText holds when isTextClass(className); the other
// fields are read only then: contents, handle, alignment, the placement point (the insertion point for
// code 0, else the alignment point) and the layer.
struct PickedItem {
    QString className;
    bool isText = false;
    QString contents;
    QString handle;
    int alignment = 0;
    Point point{0, 0, 0};
    QString layer;
};

class Entity {
public:
    virtual ~Entity() = default;
    // "AcDbText" for a single-line text; other kinds report their own class name.
    virtual QString ClassName() = 0;
    virtual QString Handle() = 0;
    // The interface cast to a text: throws CadError when the entity is not a text (isTextClass).
    virtual std::shared_ptr<Text> QueryText() = 0;
    // A block reference's attributes, in the order it holds them. Throws CadError (NoInterface) for
    // any other entity, and by default: a CAD without attributes.
    virtual std::vector<std::shared_ptr<Text>> GetAttributes();
};

// A single-line text. A multi-line text (kMTextClass) answers the same calls: its contents are its
// visible text (cad/MText.h), it is placed by its insertion point and takes alignment code 0 only. An
// attribute (kAttributeClass) is placed as a single-line text, and can be neither copied nor erased: it
// belongs to its block reference.
class Text : public Entity {
public:
    virtual QString GetContents() = 0;
    virtual void SetContents(const QString& contents) = 0;
    virtual int GetAlignment() = 0;
    virtual void SetAlignment(int code) = 0;
    virtual Point GetInsertionPoint() = 0;
    virtual void SetInsertionPoint(const Point& p) = 0;
    virtual Point GetAlignmentPoint() = 0;
    virtual void SetAlignmentPoint(const Point& p) = 0;
    virtual QString Layer() = 0;
    // A copy of this text in the same drawing, with a fresh handle.
    virtual std::shared_ptr<Text> Copy() = 0;
    // Redisplays the text.
    virtual void Update() = 0;
    // Removes the text from the drawing; every later call on it fails.
    virtual void Erase() = 0;
};

class SelectionSet {
public:
    virtual ~SelectionSet() = default;
    virtual QString Name() = 0;
    // Empties the set; the entities stay in the drawing.
    virtual void Clear() = 0;
    // Removes the set from its collection; every later call on it fails.
    virtual void Delete() = 0;
    // Lets the user pick entities; returns when the pick is finished. Element k of types and values is
    // one condition (group code, value); only entities meeting every condition enter the set. A cancelled
    // pick throws CadError.
    virtual void PickOnScreen(const QList<qint16>& filterTypes, const QVariantList& filterValues) = 0;
    virtual int Count() = 0;
    // Index from 0; throws CadError when out of range.
    virtual std::shared_ptr<Entity> Item(int index) = 0;
    // Items 0 .. count-1 as the acquisition reads them: Item, ClassName and, for a single-line text, the
    // cast, GetContents, Handle, GetAlignment, the placement point and Layer. Throws the failure of the
    // first item (in index order) that fails. The default makes the calls one by one; a remote client
    // may send them all before it collects the replies.
    virtual std::vector<PickedItem> ReadItems(int count);
};

// Item index of set as the acquisition reads it, one call at a time (see SelectionSet::ReadItems).
PickedItem readPickedItem(SelectionSet& set, int index);

class SelectionSets {
public:
    virtual ~SelectionSets() = default;
    virtual int Count() = 0;
    virtual std::shared_ptr<SelectionSet> Item(int index) = 0;
    // A new, empty set with this name (names need not be unique).
    virtual std::shared_ptr<SelectionSet> Add(const QString& name) = 0;
};

// What the write-back reads of a record's text before it writes: the text and, when asked for, its
// contents or the failure of reading them.
struct TextLookup {
    std::shared_ptr<Text> text;
    QString contents;
    std::optional<CadError> contentsError;
};

// The cast and, when withContents, the contents read of a lookup, one by one, on the entity found.
TextLookup readTextOf(Entity& entity, bool withContents);

// Where a write puts its text first: by the insertion point for alignment code 0, else by the
// alignment point (the code says which point, it is not set).
struct TextPlace {
    int alignment = 0;
    Point point{0, 0, 0};
};

// One write to an existing text, named by its handle: placed first when place is given, then erased,
// or given contents where its contents differ. A placed text that is not erased is then updated
// (Text::Update), as the alignment does with every text it moves.
struct TextWrite {
    QString handle;
    bool erase = false;
    QString contents;
    std::optional<TextPlace> place;
};

// How far Drawing::WriteTexts got. The steps of one item, in order.
enum class WriteStep { Lookup, Cast, Place, GetContents, Write };

struct TextWriteResult {
    // Items applied in full, counted from the first.
    int applied = 0;
    // The failure of item `applied`, and the step it failed in; nothing when every item was applied.
    std::optional<CadError> error;
    WriteStep failedStep = WriteStep::Lookup;
    // The text of the last applied item that was not erased, or nullptr.
    std::shared_ptr<Text> lastWritten;
};

class Drawing {
public:
    virtual ~Drawing() = default;
    virtual std::shared_ptr<cad::SelectionSets> SelectionSets() = 0;
    // Throws CadError when no entity bears the handle.
    virtual std::shared_ptr<Entity> ObjectByHandle(const QString& handle) = 0;
    virtual void Regenerate() = 0;
    // Undo groups: the changes made between StartUndoMark and the matching EndUndoMark are taken back
    // by one undo in the CAD. Groups nest; the outermost pair makes the step. StartUndoMark returns
    // whether the CAD opened a group: false when it has none (the default), and the changes are made all
    // the same. EndUndoMark without an open group does nothing.
    virtual bool StartUndoMark() { return false; }
    virtual void EndUndoMark() {}
    // ObjectByHandle, the cast to a text and, when withContents, GetContents, in this order. A failure
    // of the lookup or the cast throws; a failure of GetContents alone is returned in contentsError.
    // The default makes the calls one by one; a remote client may send them before it collects the
    // replies.
    virtual TextLookup LookUpText(const QString& handle, bool withContents);
    // The drawing's file: its full path, and its name without the folder. Empty for a drawing that
    // was never saved. Throws CadError, by default too: a CAD that cannot tell.
    virtual QString FullName();
    virtual QString Name();
    // Which open document this object stands for, without a call into the CAD: the same for every
    // object of one document, and different for another document, for the same file opened again and
    // for a CAD that was started anew. Empty when the implementation cannot tell.
    virtual QString Identity() const { return {}; }
    // Writes to existing texts, item after item: LookUpText(handle, !erase && !place), the placing
    // (SetInsertionPoint or SetAlignmentPoint) when place is given, then Erase, or GetContents where
    // not read yet and SetContents(contents) where the contents differ, and Update for a placed text.
    // Stops at the first item that fails (a failed GetContents included) and reports it; the items
    // before it are applied, the rest are not touched. Every item is applied to this drawing or fails:
    // once it is no longer open, the first item fails (kind "OtherDrawing" where the CAD tells it). The
    // default makes the calls one by one; a remote client may send a batch in one call that has exactly
    // these effects.
    virtual TextWriteResult WriteTexts(const std::vector<TextWrite>& items);
    // Whether each handle still names a single-line text of this drawing (ObjectByHandle and the cast,
    // in order). A failure other than "not found" or "not a text" (the CAD gone, the drawing closed)
    // throws. The default makes the calls one by one; a remote client asks in one call.
    virtual std::vector<bool> FindTexts(const QStringList& handles);
    // How many items the next WriteTexts should carry so that it returns within a few tens of
    // milliseconds: 1 where every item costs calls of its own (the default).
    virtual int WriteBatchSize() { return 1; }
    // Shows the entities of these handles highlighted in the CAD, in place of those highlighted before,
    // and brings them into view; an empty list clears the highlight and handles that name no entity are
    // passed over. Throws CadError, by default too: a CAD that cannot (kind "NotSupported").
    virtual void Highlight(const QStringList& handles);
    // Highlight without waiting for the CAD: done is called exactly once, now or later on this thread,
    // with nothing or the failure. The default calls Highlight before it returns.
    virtual void HighlightAsync(const QStringList& handles,
                                std::function<void(std::optional<CadError>)> done);
};

// Makes the changes made during its lifetime one undo step in the CAD, where the CAD offers undo groups.
// Without them, or when opening the group fails, the work goes on unchanged. A CAD may take the group's
// changes in only when it ends (a plugin that writes them into its host then): a failure to close the
// group may mean that changes did not land, and close() says so.
class UndoGroup {
public:
    explicit UndoGroup(Drawing& drawing);
    ~UndoGroup() { close(); }
    // Ends the group early (before a message box that waits for the user). Answers the failure to end
    // it: a CAD that applies a group's changes only at its end reports there what it could not apply.
    std::optional<CadError> close();
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    Drawing& drawing;
    bool open = false;
};

// The states of the CAD's main window as GetWindowState answers and SetWindowState takes them.
enum WindowState : int { kWindowNormal = 1, kWindowMinimised = 2, kWindowMaximised = 3 };

class Application {
public:
    virtual ~Application() = default;
    virtual quint64 MainWindowHandle() = 0;
    // A WindowState; setting kWindowNormal restores a minimised window.
    virtual int GetWindowState() = 0;
    virtual void SetWindowState(int state) = 0;
    virtual std::shared_ptr<Drawing> ActiveDrawing() = 0;
    // The CAD brings its main window to the front with the keyboard focus (restored when minimised):
    // a window system lets a program activate its own window where it refuses another program's
    // request. Throws CadError, by default too: a CAD that cannot.
    virtual void Activate();
};

// How the editor reaches the CAD: "registered" and "running" are separate questions, as on the desktop.
class Connector {
public:
    virtual ~Connector() = default;
    // Throws CadError when the CAD is not registered at all (not installed).
    virtual bool IsCadRunning() = 0;
    // The running application object; throws CadError when there is none.
    virtual std::shared_ptr<Application> GetApplication() = 0;
    // The drawing that identity (a Drawing::Identity()) names, as an object, without a call into the CAD;
    // nullptr when the connector cannot tell. Its calls fail once that document is gone.
    virtual std::shared_ptr<Drawing> DrawingOf(const QString& identity);
    // From now on activated(drawing identity, handle) is called, on this thread, each time the CAD
    // reports that the user activated an entity (a double click in its window); it replaces the
    // callback given before, and an empty one stops the reports. By default the CAD reports nothing.
    virtual void
    WatchActivations(std::function<void(const QString& drawing, const QString& handle)> activated);
};

} // namespace cad
