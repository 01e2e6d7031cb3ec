// Fuzz target of the DXF reader: any bytes either load or give a DxfError; what loads saves back
// unchanged, survives the text edits, and what the edits produce loads again and saves back unchanged.
#include "cadhost/dxf/DxfDocument.h"

#include <cstdint>
#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        dxf::Document doc = dxf::Document::fromBytes(bytes);
        if (doc.toBytes() != bytes)
            std::abort(); // an untouched drawing must save to the same bytes
        QString text;
        for (const dxf::Entity& e : doc.entities()) {
            touch(e);
            if (text.isEmpty() && e.type() == QLatin1String("TEXT") && !e.handle().isEmpty() &&
                doc.findByHandle(e.handle()).isValid())
                text = e.handle();
        }
        for (const dxf::Entity& e : doc.blockEntities())
            touch(e);
        if (text.isEmpty())
            return 0;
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
        // What the edits wrote must load again and save back unchanged.
        const QByteArray edited = doc.toBytes();
        try {
            const dxf::Document again = dxf::Document::fromBytes(edited);
            if (again.toBytes() != edited)
                std::abort();
            for (const dxf::Entity& e : again.entities())
                touch(e);
        } catch (const dxf::DxfError&) {
            std::abort();
        }
    } catch (const dxf::DxfError&) {
    }
    return 0;
}
