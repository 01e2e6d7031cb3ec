// A lossless ASCII DXF drawing: every line is kept as read, typed values are parsed on demand, and
// saving writes back only the tags of what was changed.
//
// Supported: ASCII DXF R12 and R2000 to R2018. Strings are UTF-8 from R2007 ($ACADVER >= "AC1021");
// older files use the code page named by $DWGCODEPAGE (ANSI_932 = Shift-JIS, ANSI_1252, and the other
// ANSI_* pages the platform's codecs know; an unknown page is read as ANSI_1252), with "\U+XXXX" escapes
// decoded on read and written for the characters the code page cannot hold.
//
// Memory: the file is held once, as read; tags are offsets into it (6 bytes a tag). Only edited
// entities own copies of their tags.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QSaveFile;

namespace dxf {

// A point X, Y, Z (the same layout as cad::Point).
using Point = std::array<double, 3>;

// Any failure: a file that cannot be read or written, a malformed file, an edit that is refused.
// line() is the 1-based line of the file where a malformed file went wrong, 0 when no line applies;
// the line number is also part of what().
class DxfError : public std::runtime_error {
public:
    explicit DxfError(const QString& message, qint64 line = 0);
    QString message() const { return QString::fromStdString(what()); }
    qint64 line() const { return line_; }

private:
    qint64 line_;
};

class Document;
namespace detail {
struct DocumentData;
struct ChangeData;
} // namespace detail

// What a run of edits changed in a Document: the states before and after of the records it touched,
// so that it can be taken back and made again. Its size follows the entities edited, not the drawing.
class Change {
public:
    Change();
    ~Change();
    Change(Change&&) noexcept;
    Change& operator=(Change&&) noexcept;
    // True when the edits changed nothing (or none were recorded).
    bool isEmpty() const;
    // True when every entity the edits touched stands as it stood before them (a copy erased again, a
    // value set back), whatever handles they gave out meanwhile.
    bool leavesEntitiesAsTheyWere() const;

private:
    friend class Document;
    std::unique_ptr<detail::ChangeData> d_;
};

// A repair made while recovering a damaged drawing: the line of the file where the damage was found and
// what was done about it.
struct Repair {
    qint64 line = 0;
    QString what;
};

// One vertex of a LWPOLYLINE: X, Y and the bulge of the segment that starts at it.
struct LwVertex {
    double x = 0;
    double y = 0;
    double bulge = 0;
};

// A view of one entity of a Document (a record that starts with a group 0). Cheap to copy; valid as
// long as the drawing it came from lives, also when its Document is moved (edits through the Document
// are seen by the view). Accessors read the
// entity's own tags only, not the tags of an attached VERTEX/ATTRIB ... SEQEND sequence.
class Entity {
public:
    Entity() = default;
    // False for the entity findByHandle() returns when nothing has the handle; every other accessor
    // requires a valid entity.
    bool isValid() const { return d_ != nullptr; }

    // The entity type (value of group 0), e.g. "TEXT", "LINE".
    QString type() const;
    // The handle (group 5) in upper case, or empty when the entity has none.
    QString handle() const;
    // The layer (group 8), decoded; "0" when the entity names none.
    QString layer() const;
    // True once the entity has been erased.
    bool isErased() const;

    // Generic access. has(): the group occurs. string(): first value of the group, decoded (code page,
    // "\U+XXXX"), or fallback when absent. real()/integer(): first value parsed, fallback when absent or
    // not a number. strings()/reals(): every value of the group, in order (unparsable reals are 0).
    bool has(int code) const;
    QString string(int code, const QString& fallback = {}) const;
    double real(int code, double fallback = 0) const;
    qint64 integer(int code, qint64 fallback = 0) const;
    QStringList strings(int code) const;
    std::vector<double> reals(int code) const;
    // The point of groups xCode, xCode+10, xCode+20 (e.g. 10 gives 10/20/30); missing coordinates are 0.
    Point point(int xCode) const;
    // The raw value line of the first group `code`, as stored (no decoding), or nullopt when absent.
    std::optional<QByteArray> rawValue(int code) const;
    // The same values as views of the stored bytes, without a copy, for reading many entities fast:
    // typeView() as type() (Latin-1), handleView() the handle as stored (trimmed, in the file's case;
    // empty when none), rawView() as rawValue(). Valid while the document lives and the entity is not
    // edited.
    QByteArrayView typeView() const;
    QByteArrayView handleView() const;
    std::optional<QByteArrayView> rawView(int code) const;

    // LWPOLYLINE: its vertices in order (each 10 starts a vertex; 20 and 42 that follow belong to it).
    std::vector<LwVertex> lwVertices() const;

    // TEXT: the alignment code 0-14 from groups 72/73 (0 = placed by the insertion point; 1-5 =
    // horizontal 1-5 with vertical 0; 6-8 top, 9-11 middle, 12-14 bottom, each left/centre/right).
    // Combinations outside that table read as their horizontal part alone, or 0. ATTRIB and ATTDEF
    // keep their vertical part in group 74.
    int textAlignment() const;
    // The contents of a text: group 1 of a TEXT or ATTRIB; an MTEXT's group 3 chunks followed by its
    // group 1.
    QString textContents() const;

    // Indexed access to the entity's own tags in file order; index 0 is its group 0 (the type).
    // Every index must lie in [0, tagCount()). stringAt() decodes as string() does; realAt()/integerAt()
    // give fallback for a value that is not a number.
    int tagCount() const;
    int codeAt(int i) const;
    QString stringAt(int i) const;
    double realAt(int i, double fallback = 0) const;
    qint64 integerAt(int i, qint64 fallback = 0) const;
    // The records of the sequence attached to a POLYLINE or INSERT (its VERTEX or ATTRIB records, in
    // order, without SEQEND and without what a recover left out); empty for every other entity.
    std::vector<Entity> attached() const;

private:
    friend class Document;
    Entity(const detail::DocumentData* d, std::uint32_t record) : d_(d), record_(record) {}
    const detail::DocumentData* d_ = nullptr;
    std::uint32_t record_ = 0;
};

// A save in two steps (Document::startSave): the temporary file is written; commit() keeps the backup,
// makes the temporary file durable and renames it over the drawing. The second step is mostly a wait for
// the disk, which a program that saves many drawings can overlap with the work on the next ones. A save
// dropped before its commit leaves no temporary file and the drawing as it was.
class PendingSave {
public:
    PendingSave();
    ~PendingSave();
    PendingSave(PendingSave&&) noexcept;
    PendingSave& operator=(PendingSave&&) noexcept;
    // Throws DxfError (the drawing then stays as it was); at most once.
    void commit();

private:
    friend class Document;
    std::unique_ptr<QSaveFile> file_;
    QString path_;
    QString backupPath_;
};

class Document {
public:
    // An empty document (no sections); mainly a placeholder before load.
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads a file. Throws DxfError: the file cannot be read or is not a regular file, is binary DXF, is
    // truncated, has a group code line that is not an integer, an absurd count, a section left open, or no
    // EOF. The message names the line. Files of 2 GiB or more are refused.
    static Document load(const QString& path);
    // The same from bytes in memory; sourceName only labels error messages.
    static Document fromBytes(QByteArray bytes, const QString& sourceName = {});

    // Reads a damaged file as a CAD's recover does: the structure is mended (a section closed, a stray
    // ENDSEC or a record outside any section left out, an unreadable stretch skipped up to the next record,
    // a record cut short by the file's end left out, a list of vertices ended, EOF added, a wrong count
    // set to what its record holds) and each repair is noted in repairs(). Everything read intact keeps
    // its bytes. The document counts as modified when anything was repaired. Throws DxfError as load()
    // does for what is not a DXF drawing at all: a file that cannot be read, an empty or binary file, one
    // that does not begin with a group 0, or one without any section.
    static Document recover(const QString& path);
    static Document recoverBytes(QByteArray bytes, const QString& sourceName = {});
    // What recover() repaired, in file order; empty for a drawing read whole.
    const std::vector<Repair>& repairs() const;

    // The file as it would be saved: the bytes as read for everything untouched.
    QByteArray toBytes() const;
    // Writes toBytes() to path through a temporary file in the same folder, renamed over path; a file
    // already at path is first kept as path + ".bak" (replacing an older .bak). On any failure throws
    // DxfError and leaves the file at path as it was. Clears isModified() on success.
    void save(const QString& path);
    // The same, with the file already at path kept as backupPath instead (replacing what is there; it
    // may lie in another folder or file system); an empty backupPath keeps no backup.
    void save(const QString& path, const QString& backupPath);

    // The first step of save(path, backupPath): the temporary file written, nothing renamed yet; the
    // document may go before the commit. Leaves isModified() as it is. Throws DxfError.
    PendingSave startSave(const QString& path, const QString& backupPath) const;

    // Writes toBytes() to path as save() does (a temporary file renamed over it), but keeps no .bak and
    // leaves isModified() as it is: a copy of the drawing, such as a recovery file. Throws DxfError.
    void saveCopy(const QString& path) const;

    // The bytes the document was read from, as read (edits do not change them); valid while it lives.
    QByteArrayView bytesAsRead() const;

    // True after any edit since load or the last successful save.
    bool isModified() const;

    // Undo. Recording is off until startRecording(); from then on every edit notes what it changes.
    void startRecording();
    // What the edits since startRecording() or the last takeChange() changed; recording goes on.
    Change takeChange();
    // Put the records that a change touched back as they were before it, or as they were after it.
    // Changes are taken back newest first and made again oldest first, with every edit since recorded
    // into a change that was taken and taken back first. Either sets isModified().
    void revert(const Change& change);
    void reapply(const Change& change);

    // Header: $ACADVER (e.g. "AC1015"), empty when absent; whether strings are UTF-8; the code page name
    // as in $DWGCODEPAGE ("ANSI_1252" when absent).
    QString version() const;
    bool isUtf8() const;
    QString codePage() const;
    // The longest string value, in bytes of the file's encoding (escapes included, the line ending not),
    // that a DXF reader of this version takes: kMaxStringBytes from R2000 on, kMaxR12StringBytes before.
    static constexpr qsizetype kMaxStringBytes = 2049;
    static constexpr qsizetype kMaxR12StringBytes = 255;
    qsizetype maxStringBytes() const;
    static constexpr qsizetype kMTextChunkBytes = 250;
    // The first value of a header variable (name with its '$'), decoded; nullopt when absent.
    std::optional<QString> headerVariable(const QString& name) const;

    // The entities of the ENTITIES section in drawing order, copies last; erased ones and the records of
    // attached sequences (VERTEX, ATTRIB, SEQEND) are left out.
    std::vector<Entity> entities() const;
    // The same entities one by one, without a list of them all; and how many there are at most.
    void forEachEntity(const std::function<void(const Entity&)>& visit) const;
    std::size_t entityBound() const;
    // The entities of BLOCKS (between BLOCK and ENDBLK), for whoever wants them; not needed to draw.
    std::vector<Entity> blockEntities() const;
    // Every record of the TABLES section in file order (TABLE, its entries, ENDTAB).
    std::vector<Entity> tableRecords() const;
    // Every record of the BLOCKS section in file order: each BLOCK, its members, its ENDBLK; attached
    // records are left out (Entity::attached() reaches them).
    std::vector<Entity> blockSection() const;
    // Every record of the OBJECTS section in file order (dictionaries and the objects they hold).
    std::vector<Entity> objectRecords() const;
    // The live entity of ENTITIES with this handle (case-insensitive), or an invalid Entity.
    Entity findByHandle(const QString& handle) const;

    // Edits of an entity of ENTITIES by handle (an attribute of a block reference of ENTITIES is found
    // by its handle too). Each throws DxfError when no live entity has the handle,
    // when the value cannot be written (a line break or NUL in a string, a text longer than
    // maxStringBytes() once encoded, an empty layer name or one with
    // a character of <>/\":;?*|=`, a coordinate that is not finite), or when the entity is not a TEXT,
    // MTEXT or ATTRIB (text-only edits). A refused edit changes nothing. An MTEXT's contents longer than
    // kMTextChunkBytes are written as group 3 chunks of at most that many bytes, the rest in group 1;
    // an MTEXT takes no alignment code but 0 and no alignment point (its group 11 is its direction).
    // Only the tags concerned change; missing tags are added where a DXF reader expects them.
    void setTextContents(const QString& handle, const QString& contents); // group 1
    // The same for the text that a view of this document shows, found without its handle: for changing
    // many texts of a drawing that is read entity by entity (and the right one where handles repeat).
    void setTextContents(const Entity& text, const QString& contents);
    void setLayer(const QString& handle, const QString& layer);    // group 8 (any entity)
    void setInsertionPoint(const QString& handle, const Point& p); // 10/20/30
    void setAlignmentPoint(const QString& handle, const Point& p); // 11/21/31
    // Alignment code 0-14 as in Entity::textAlignment(); throws DxfError outside 0-14. A code other than
    // 0 on a text without an alignment point adds one equal to the insertion point.
    void setTextAlignment(const QString& handle, int code);

    // Copies an entity of ENTITIES: the copy has a fresh handle (from $HANDSEED, which is advanced, and
    // never one already in use), keeps its owner (330), loses its reactor and extension-dictionary
    // groups, and goes after the last entity of ENTITIES. Returns the new handle. Throws DxfError when
    // no live entity has the handle, when the drawing has no handles, or for an entity with an attached
    // sequence.
    QString copyEntity(const QString& handle);
    // Removes an entity of ENTITIES with its attached sequence, if any, and with the objects it owns:
    // its extension dictionary (the 360 of its {ACAD_XDICTIONARY group) and the objects of OBJECTS that
    // dictionary owns, and so on down. A record is owned when its owner names it (350, 360) and it names
    // its owner (330); structural records (sections, tables and their records, blocks, layouts) are never
    // taken. Throws DxfError when no live entity has the handle or the record is itself structural.
    void erase(const QString& handle);

    // Every edit above leaves a drawing that loads again: an edit whose result the reader would refuse
    // (a file of 2 GiB or more, a count that no longer fits) throws DxfError and changes nothing.

    // Gives every record that repeats a handle of an earlier record a fresh handle (from $HANDSEED, which
    // is advanced), as a CAD's audit does; the first record keeps the handle, and what refers to the
    // handle keeps referring to that first record. Returns how many records got a new handle; the
    // document counts as modified when there were any.
    int repairDuplicateHandles();

private:
    using Impl = detail::DocumentData;
    explicit Document(std::unique_ptr<Impl> impl);
    static QByteArray readFile(const QString& path);
    static Document read(QByteArray bytes, const QString& sourceName, bool recovering);
    void setTextContentsAt(std::uint32_t record, const QString& contents);
    std::unique_ptr<Impl> d_;
};

// A handle as stored (trimmed, such as Entity::handleView() gives) in the upper case of
// Entity::handle(), written into buf so that no string is made: for looking up many handles fast.
// nullopt for a handle longer than buf or with anything but ASCII letters and digits.
std::optional<QStringView> upperHandle(QByteArrayView handle, std::array<char16_t, 16>& buf);

} // namespace dxf
