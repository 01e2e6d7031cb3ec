// The editor's main window for a test: built on a given connection to the CAD, with its INI file in a
// folder of the test's, its message boxes recorded and no text records left over from another test.
#pragma once

#include "app/IJcad23_ZeltoUnit.h"
#include "transform/MessageSink.h"

#include <QDir>
#include <QLocale>

#include <memory>

namespace apptest {

class EditorFixture {
protected:
    // Dates and numbers in the C locale; the window is shown.
    void openEditor(const QString& iniFolder, std::shared_ptr<cad::Connector> connector) {
        QLocale::setDefault(QLocale::c());
        setIniFilePathOverride(QDir(iniFolder).filePath(QStringLiteral("zeltoedit.ini")));
        xform::setMessageSink(&sink);
        textRecs = cad::TextRecs();
        form = std::make_unique<TZeltoMainForm>(std::move(connector));
        form->show();
    }
    // Also after an openEditor that did not run.
    void closeEditor() {
        form.reset();
        textRecs = cad::TextRecs();
        setIniFilePathOverride({});
        xform::setMessageSink(nullptr);
    }

    xform::RecordingSink sink;
    std::unique_ptr<TZeltoMainForm> form;
};

} // namespace apptest
