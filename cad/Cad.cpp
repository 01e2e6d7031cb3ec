// The parts of the automation interface that every implementation shares.
#include "cad/Cad.h"

#include "cad/TextRecords.h"

#include <utility>

namespace cad {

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
    items.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i)
        items.push_back(readPickedItem(*this, i));
    return items;
}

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

TextWriteResult Drawing::WriteTexts(const std::vector<TextWrite>& items) {
    TextWriteResult result;
    for (const TextWrite& item : items) {
        WriteStep step = WriteStep::Lookup;
        try {
            TextLookup found = LookUpText(item.handle, !item.erase);
            if (item.erase) {
                step = WriteStep::Write;
                found.text->Erase();
            } else {
                step = WriteStep::GetContents;
                if (found.contentsError)
                    throw *found.contentsError;
                step = WriteStep::Write;
                if (found.contents != item.contents)
                    found.text->SetContents(item.contents);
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

UndoGroup::UndoGroup(Drawing& drawing) : drawing(drawing) {
    try {
        open = drawing.StartUndoMark();
    } catch (const CadError&) {
    }
}

bool UndoGroup::close() {
    if (!std::exchange(open, false))
        return true;
    try {
        drawing.EndUndoMark();
        return true;
    } catch (const CadError&) {
        return false;
    }
}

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

void Drawing::HighlightAsync(const QStringList& handles, std::function<void(std::optional<CadError>)> done) {
    std::optional<CadError> failure;
    try {
        Highlight(handles);
    } catch (const CadError& e) {
        failure = e;
    }
    done(failure);
}

std::shared_ptr<Drawing> Connector::DrawingOf(const QString& identity) {
    Q_UNUSED(identity);
    return nullptr;
}

void Connector::WatchActivations(std::function<void(const QString&, const QString&)> activated) {
    Q_UNUSED(activated);
}

} // namespace cad
