// What a dialog may do to the main window's editor: read, set and insert lines, find the caret's line,
// take or restore the undo snapshot. The main window implements it.
#pragma once

#include <QStringList>

#include <optional>

class EditorHost {
public:
    virtual ~EditorHost() = default;
    // The editor's line list (a line break at the very end starts no further line).
    virtual QStringList editorLines() const = 0;
    // Replaces all lines in one step (one repaint, one reset of the editor's own undo).
    virtual void setEditorLines(const QStringList& lines) = 0;
    // Puts lines before the line at index before, or after the last line when before is not given or lies
    // past it, as one edit: every other line, the final break (or its absence) and the caret's place in
    // the text stay; the editor's own undo is reset, as when the whole text is set.
    virtual void insertEditorLines(std::optional<int> before, const QStringList& lines) = 0;
    // 0-based index of the line that holds the selection start.
    virtual int caretLine() const = 0;
    virtual void UndoMark(bool flag) = 0;
};
