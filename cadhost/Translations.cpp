// cadhost's translations (built from translations/*.ts into the program's resources) and Qt's own
// (Debian's Qt translations package).
#include "cadhost/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace cadhost {

Translations::Translations(const QLocale& locale) {
    const auto install = [&](const QString& name, const QString& folder) {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(locale, name, QStringLiteral("_"), folder))
            return false;
        QCoreApplication::installTranslator(t.get());
        installed.push_back(std::move(t));
        return true;
    };
    install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    own = install(QStringLiteral("cadhost"), QStringLiteral(":/i18n"));
}

Translations::~Translations() {
    for (const auto& t : installed)
        QCoreApplication::removeTranslator(t.get());
}

} // namespace cadhost
