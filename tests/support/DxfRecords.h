// What a reader finds in a DXF document, for comparing two readings of a drawing (the tests and the fuzz
// target): its version and code page, then every tag of every entity (with its attached records),
// table record and block record, in order, one string a record.
#pragma once

#include "cadhost/dxf/DxfDocument.h"

#include <QStringList>

#include <functional>

namespace testsupport {

inline QStringList dxfRecords(const dxf::Document& doc) {
    QStringList out{doc.version(), doc.codePage()};
    const std::function<void(const dxf::Entity&)> add = [&](const dxf::Entity& e) {
        QString record;
        for (int i = 0; i < e.tagCount(); ++i)
            record += QString::number(e.codeAt(i)) + u'=' + e.stringAt(i) + u'|';
        out << record;
        for (const dxf::Entity& a : e.attached())
            add(a);
    };
    for (const dxf::Entity& e : doc.entities())
        add(e);
    for (const dxf::Entity& e : doc.tableRecords())
        add(e);
    for (const dxf::Entity& e : doc.blockSection())
        add(e);
    return out;
}

} // namespace testsupport
