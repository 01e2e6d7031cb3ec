// Fuzz target of the DXF reader: any bytes either load or give a DxfError; what loads saves back
// unchanged and survives the text edits; what the edits produce loads again, saves back unchanged, holds
// the same entities and keeps every structural record. The same holds after repairing repeated handles,
// and a repaired drawing has no repeated handle left. What the reader refuses goes through the recover.
#include "cadhost/dxf/DxfDocument.h"
#include "tests/support/DxfRecords.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

namespace {

void touch(const dxf::Entity& e) {
    (void)e.type();
    (void)e.layer();
    (void)e.point(10);
    (void)e.string(1);
    (void)e.reals(40);
    (void)e.lwVertices();
    (void)e.textAlignment();
}

void require(bool ok) {
    if (!ok)
        std::abort();
}

// How many records of each structural type the bytes hold (read as code/value line pairs).
std::map<QByteArray, int> structure(const QByteArray& bytes) {
    static const QByteArrayView kTypes[] = {"SECTION", "ENDSEC", "EOF",          "TABLE",  "ENDTAB",
                                            "BLOCK",   "ENDBLK", "BLOCK_RECORD", "LAYOUT", "CLASS"};
    std::map<QByteArray, int> out;
    QByteArrayView code;
    bool isValue = false;
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype to = bytes.indexOf('\n', from);
        if (to < 0)
            to = bytes.size();
        const QByteArrayView line = QByteArrayView(bytes).sliced(from, to - from).trimmed();
        if (isValue && code == "0" &&
            std::find(std::begin(kTypes), std::end(kTypes), line) != std::end(kTypes))
            ++out[line.toByteArray()];
        code = line;
        isValue = !isValue;
        from = to + 1;
    }
    return out;
}

std::vector<std::pair<QString, QString>> entityList(const dxf::Document& doc) {
    std::vector<std::pair<QString, QString>> out;
    for (const dxf::Entity& e : doc.entities())
        out.emplace_back(e.type(), e.handle());
    std::sort(out.begin(), out.end());
    return out;
}

// The editor's edits on the first TEXT, then the checks on what they wrote.
void editAndCheck(dxf::Document& doc, const QByteArray& original) {
    QString text;
    for (const dxf::Entity& e : doc.entities())
        if (e.type() == QLatin1String("TEXT") && !e.handle().isEmpty() &&
            doc.findByHandle(e.handle()).isValid()) {
            text = e.handle();
            break;
        }
    if (text.isEmpty())
        return;
    try {
        doc.setTextContents(text, QStringLiteral("Zelto ｱｲｳ 日本 €"));
        doc.setTextAlignment(text, 10);
        doc.setAlignmentPoint(text, {1.5, 2.5, 0});
        doc.setInsertionPoint(text, {-1, -2, 3});
        doc.setLayer(text, QStringLiteral("ANNO"));
        const QString copy = doc.copyEntity(text);
        doc.setTextAlignment(copy, 0);
        doc.erase(text);
    } catch (const dxf::DxfError&) {
        // Refused edits (no handles, a handle in use twice) are fine; the document must stay sound.
    }
    const QByteArray edited = doc.toBytes();
    try {
        const dxf::Document again = dxf::Document::fromBytes(edited);
        require(again.toBytes() == edited);
        require(entityList(again) == entityList(doc));
        for (const dxf::Entity& e : again.entities())
            touch(e);
    } catch (const dxf::DxfError&) {
        std::abort();
    }
    require(structure(edited) == structure(original));
}

// A file the reader refuses is either refused by the recover as well or recovers into a drawing that
// saves to bytes the reader takes whole, reads back with the same records and survives the edits.
void recoverAndCheck(const QByteArray& bytes) {
    std::optional<dxf::Document> doc;
    try {
        doc.emplace(dxf::Document::recoverBytes(bytes));
    } catch (const dxf::DxfError&) {
        return;
    }
    require(!doc->repairs().empty());
    for (const dxf::Entity& e : doc->entities())
        touch(e);
    // As cadhost opens it: repeated handles repaired.
    doc->repairDuplicateHandles();
    const QByteArray saved = doc->toBytes();
    try {
        dxf::Document again = dxf::Document::fromBytes(saved);
        require(again.toBytes() == saved);
        require(testsupport::dxfRecords(again) == testsupport::dxfRecords(*doc));
        editAndCheck(again, saved);
    } catch (const dxf::DxfError&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        dxf::Document doc = dxf::Document::fromBytes(bytes);
        require(doc.toBytes() == bytes); // an untouched drawing must save to the same bytes
        for (const dxf::Entity& e : doc.entities())
            touch(e);
        for (const dxf::Entity& e : doc.blockEntities())
            touch(e);
        // Most drawings repeat no handle: the repair then changes nothing, and the same document goes
        // on to the edits without being read a second time.
        if (doc.repairDuplicateHandles() == 0) {
            require(!doc.isModified());
            editAndCheck(doc, bytes);
            return 0;
        }
        try {
            require(dxf::Document::fromBytes(doc.toBytes()).repairDuplicateHandles() == 0);
        } catch (const dxf::DxfError&) {
            std::abort();
        }
        editAndCheck(doc, bytes);
        dxf::Document unrepaired = dxf::Document::fromBytes(bytes);
        editAndCheck(unrepaired, bytes);
    } catch (const dxf::DxfError&) {
        recoverAndCheck(bytes);
    }
    return 0;
}
