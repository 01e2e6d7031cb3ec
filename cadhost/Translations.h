// cadhost speaks the user's language: its own texts and Qt's (the buttons and the standard dialogs).
#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace cadhost {

// The translations for a locale, installed on the application while this object lives. English needs
// none: cadhost's texts are written in English and Qt's own are English too.
class Translations {
public:
    // locale: the user's (QLocale::system(), which follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG).
    explicit Translations(const QLocale& locale = QLocale::system());
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Whether cadhost's own texts are translated for the locale.
    bool translated() const { return own; }

private:
    std::vector<std::unique_ptr<QTranslator>> installed;
    bool own = false;
};

} // namespace cadhost
