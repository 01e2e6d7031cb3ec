// The text records that tie editor lines to text entities, and the helpers of the three CAD commands.
#pragma once

#include "cad/Cad.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace cad {

// One editor line's text entity. A record with an empty sHnd has no entity; a record without insPt
// holds no point (it was added empty). isAttribute: the entity is a block reference's attribute, which
// is emptied where a text would be erased and never serves as the template of a new text.
struct Zelto {
    QString sHnd;
    QString text;
    std::optional<Point> insPt;
    qint32 txtAli = 0;
    QString lay;
    bool isAttribute = false;
};

// The drawing a list of records was read from.
struct SourceDrawing {
    QString identity; // Drawing::Identity(); empty when it is not known
    QString fullName; // Drawing::FullName(), for messages; empty when the CAD did not tell
};

// The records, and the drawing they belong to: the acquisition sets it, and write-back and align
// write only into that drawing. Records made otherwise have no source, and are not checked.
class TextRecs : public std::vector<Zelto> {
public:
    using std::vector<Zelto>::vector;
    SourceDrawing source;
};

// Whether drawing is the one recs were read from; true when either side cannot tell.
bool isSourceDrawing(const TextRecs& recs, const Drawing& drawing);

// One editor line per text, whatever the text holds. A character that the editor would take for a line
// break (LF, CR, U+2028, U+2029, the text document's frame marks U+FDD0 and U+FDD1), and the other
// breaks a CAD may hold (VT, FF, U+0085), is shown by a sign of its own followed by the invisible mark
// U+FE00; the same sign without the mark is an ordinary character, as typed or pasted by the user.
//   LF ↵ U+21B5   CR ⏎ U+23CE   VT ⇣ U+21E3   FF ↡ U+21A1   U+0085 ↲ U+21B2
//   U+2028 ↩ U+21A9   U+2029 ⁋ U+204B   U+FDD0 ↥ U+21A5   U+FDD1 ↧ U+21A7
// A sign in the text itself that the text follows with U+FE00 or U+FE01 is shown with U+FE01 in
// between, so that every text reads back as it was.
QString editorLineOf(const QString& contents);
// The inverse of editorLineOf: contentsOfEditorLine(editorLineOf(t)) == t for every t. Only a marked
// sign goes back as its break; every other character, a sign without the mark among them, stays.
QString contentsOfEditorLine(const QString& line);

// True when nothing is left of the line once every character of code 32 or less is stripped from both
// ends (U+3000 is text).
bool isBlankLine(const QString& line);

// The index of the last non-blank line plus one; 0 when every line is blank or there is none.
int DataLineCount(const QStringList& lines);

// The orders SortTextRecs knows. Any other mode (2, or a negative one) leaves the list as it is; a mode
// above kSortReadingOrder sorts as that one.
enum SortMode : int {
    kSortLeftToRight = 0, // X ascending
    kSortTopToBottom = 1, // Y descending
    // top to bottom when the points spread at least as far in Y as in X, else left to right: the order
    // a person reads a column or a row of labels in
    kSortReadingOrder = 3,
};

// Reorders recs in place with the exchange sort over all pairs, in the order of mode (a SortMode).
// Equal keys are never exchanged, so their order is the one this exact sort leaves. Throws CadError
// when a record it reads has no point; the list is then left as far as the sort got.
void SortTextRecs(TextRecs& recs, int mode);
// The order SortTextRecs leaves records with these points in, without the records: result[k] is the
// index in points of the one that ends at position k. Its cost grows as n log n (plus the moves within
// runs of equal keys), so it serves drawings with hundreds of thousands of texts.
std::vector<std::size_t> SortOrder(const std::vector<Point>& points, int mode);

// Whether the CAD is running; throws CadError when it is not even registered.
bool IsCadRunning(Connector& connector);

// The selection set "ssTemp" of the drawing, emptied: the first one of that exact name, or a new one.
// Every failing call throws.
std::shared_ptr<SelectionSet> GetTempSelectionSet(Drawing& drawing);

// The text of the last record (searching from the end) whose handle still names a text of drawing (the
// records' own, looked up when the command began: never another drawing opened meanwhile); nullptr
// when none does; records without handle, and attributes' records, cost no call: an attribute is never a
// template. Swallows the failures of single records; a
// failure that ends every call (kinds "Disconnected" and "OtherDrawing": the CAD gone, the drawing
// closed) throws, so that no caller takes it for "no text left".
std::shared_ptr<Text> FindTemplateText(const TextRecs& recs, Drawing& drawing);

// Whether a failure concerns the CAD or the drawing as a whole rather than one text: the CAD gone, or
// the drawing no longer open.
bool endsEveryCall(const CadError& error);

// The placement rule: code 0 places a text by its insertion point, any other code by its alignment point.
Point placementPoint(Text& text, int alignment);
void placeText(Text& text, int alignment, const Point& p);

} // namespace cad
