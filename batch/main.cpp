// zeltoedit-batch: the editor's text commands over many DXF drawings, from the command line.
#include "batch/Cli.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTranslator messages;
    if (messages.load(QLocale::system(), QStringLiteral("zeltoedit-batch"), QStringLiteral("_"),
                      QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&messages);
    return batch::runCommandLine(QCoreApplication::arguments(), stdout, stderr);
}
