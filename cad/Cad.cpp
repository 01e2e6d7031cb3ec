// The parts of the automation interface that every implementation shares.
#include "cad/Cad.h"

#include "cad/TextRecords.h"

#include <utility>

namespace cad {

// Kinds with no sentence of their own, "Failed" among them (the kind CadError reports when none
// was named), get the general sentence at the end.
QString failureMeaning(const QString& kind) {
    if (kind == QLatin1String("NotFound"))
        return QStringLiteral("CAD の図形または選択セットが見つかりません．");
    if (kind == QLatin1String("NoInterface"))
        return QStringLiteral("CAD の図形が一行文字（TEXT）ではありません．");
    if (kind == QLatin1String("InvalidArgs"))
        return QStringLiteral("CAD が渡された値を受け付けませんでした．");
    if (kind == QLatin1String("Cancelled"))
        return QStringLiteral("CAD での選択が取り消されました．");
    if (kind == QLatin1String("NotSupported"))
        return QStringLiteral("CAD はこの操作に対応していません．");
    if (kind == QLatin1String("OtherDrawing"))
        return QStringLiteral("CAD で別の図面が開かれています．");
    if (kind == QLatin1String("Disconnected"))
        return QStringLiteral("CAD アプリケーションが応答しません．");
    return QStringLiteral("CAD の操作が失敗しました．");
}

// Line breaks are removed so the cause stays on one line; a message starting at U+3000 or above is
// returned alone. Otherwise the kind's meaning leads: kind "NotFound" with message "bad handle"
// gives the not-found sentence followed by "（bad handle）", and an empty message gives the meaning
// alone.
QString causeOf(const CadError& error) {
    QString message = error.message();
    message.replace(QLatin1Char('\n'), QString());
    const QString meaning = failureMeaning(error.kind());
    // The client's messages lead with a meaning of their own; others get the kind's.
    if (!message.isEmpty() && message.front().unicode() >= 0x3000)
        return message;
    return message.isEmpty() ? meaning : QStringLiteral("%1（%2）").arg(meaning, message);
}

// Only text classes are read beyond the class name. Any CadError from these calls propagates, so
// ReadItems ends with the first failing item's error.
PickedItem readPickedItem(SelectionSet& set, int index) {
    PickedItem item;
    auto entity = set.Item(index);
    item.className = entity->ClassName();
    if (isTextClass(item.className)) {
        item.isText = true;
        auto text = entity->QueryText();
        item.contents = text->GetContents();
        item.handle = text->Handle();
        item.alignment = text->GetAlignment();
        item.point = placementPoint(*text, item.alignment);
        item.layer = text->Layer();
    }
    return item;
}

std::vector<PickedItem> SelectionSet::ReadItems(int count) {
    std::vector<PickedItem> items;
    // A zero or negative count reserves nothing and yields an empty vector.
    items.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i)
        items.push_back(readPickedItem(*this, i));
    return items;
}

// A failing QueryText throws to the caller; only a GetContents failure is caught and kept in
// contentsError.
TextLookup readTextOf(Entity& entity, bool withContents) {
    TextLookup found;
    found.text = entity.QueryText();
    if (withContents) {
        try {
            found.contents = found.text->GetContents();
        } catch (const CadError& e) {
            found.contentsError = e;
        }
    }
    return found;
}

TextLookup Drawing::LookUpText(const QString& handle, bool withContents) {
    return readTextOf(*ObjectByHandle(handle), withContents);
}

// step records how far the current item got, so the catch can report where it failed. The first
// failure returns at once, and applied then counts only the earlier items.
TextWriteResult Drawing::WriteTexts(const std::vector<TextWrite>& items) {
    TextWriteResult result;
    for (const TextWrite& item : items) {
        WriteStep step = WriteStep::Lookup;
        try {
            TextLookup found = LookUpText(item.handle, !item.erase);
            if (item.place) {
                step = WriteStep::Place;
                placeText(*found.text, item.place->alignment, item.place->point);
            }
            if (item.erase) {
                step = WriteStep::Write;
                found.text->Erase();
            } else {
                step = WriteStep::GetContents;
                // A failed contents read is rethrown only here, after any placing, so it is
                // reported as the GetContents step.
                if (found.contentsError)
                    throw *found.contentsError;
                step = WriteStep::Write;
                // Equal contents are not written again.
                if (found.contents != item.contents)
                    found.text->SetContents(item.contents);
                // Only a placed text is redisplayed.
                if (item.place)
                    found.text->Update();
                // Set only for items that are not erased, so an erase leaves the previous value in
                // place.
                result.lastWritten = found.text;
            }
        } catch (const CadError& e) {
            result.error = e;
            result.failedStep = step;
            return result;
        }
        ++result.applied;
    }
    return result;
}

// Returns one flag per handle, in the same order as the handles.
std::vector<bool> Drawing::FindTexts(const QStringList& handles) {
    std::vector<bool> found;
    found.reserve(size_t(handles.size()));
    for (const QString& handle : handles) {
        try {
            ObjectByHandle(handle)->QueryText();
            found.push_back(true);
        } catch (const CadError& e) {
            // Only "NotFound" and "NoInterface" count as missing; any other kind is rethrown, and
            // the flags gathered so far are discarded.
            if (e.kind() != QLatin1String("NotFound") && e.kind() != QLatin1String("NoInterface"))
                throw;
            found.push_back(false);
        }
    }
    return found;
}

// If StartUndoMark throws, open stays false, and close() and the destructor then do nothing.
UndoGroup::UndoGroup(Drawing& drawing) : drawing(drawing) {
    try {
        open = drawing.StartUndoMark();
    } catch (const CadError&) {
    }
}

std::optional<CadError> UndoGroup::close() {
    // Clearing open first lets close() run a second time, for example from the destructor after an
    // early call, without calling EndUndoMark again.
    if (!std::exchange(open, false))
        return std::nullopt;
    try {
        drawing.EndUndoMark();
    } catch (const CadError& e) {
        // The failure is returned rather than thrown, so the destructor can call close() without
        // throwing.
        return e;
    }
    return std::nullopt;
}

// The base class has no attributes, so every call fails with NoInterface.
std::vector<std::shared_ptr<Text>> Entity::GetAttributes() {
    throw CadError(QStringLiteral("The entity is not a block reference."), QStringLiteral("NoInterface"));
}

void Application::Activate() {
    throw CadError(QStringLiteral("The CAD does not bring itself to the front."),
                   QStringLiteral("NotSupported"));
}

QString Drawing::FullName() {
    throw CadError(QStringLiteral("The CAD does not tell a drawing's file."), QStringLiteral("NotSupported"));
}

QString Drawing::Name() {
    throw CadError(QStringLiteral("The CAD does not tell a drawing's file."), QStringLiteral("NotSupported"));
}

void Drawing::Highlight(const QStringList& handles) {
    Q_UNUSED(handles);
    throw CadError(QStringLiteral("The CAD does not highlight entities."), QStringLiteral("NotSupported"));
}

// done is always called exactly once, before this method returns, with the failure if Highlight
// threw.
void Drawing::HighlightAsync(const QStringList& handles, std::function<void(std::optional<CadError>)> done) {
    std::optional<CadError> failure;
    try {
        Highlight(handles);
    } catch (const CadError& e) {
        failure = e;
    }
    done(failure);
}

// nullptr means the connector cannot name the drawing.
std::shared_ptr<Drawing> Connector::DrawingOf(const QString& identity) {
    Q_UNUSED(identity);
    return nullptr;
}

// The callback is discarded, so no activations are ever reported.
void Connector::WatchActivations(std::function<void(const QString&, const QString&)> activated) {
    Q_UNUSED(activated);
}

} // namespace cad
