// One way out for every message and error box, so that tests record them instead of blocking.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <utility>

namespace xform {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A message box centred on the primary screen (an information box with OK).
    virtual void information(const QString& text) = 0;
    // The standard error box: a critical message box with the failure's message.
    virtual void critical(const QString& text) = 0;
};

// The sink in use: the real message boxes unless a test installed its own.
MessageSink& messages();
// Installs a sink (nullptr restores the real boxes). The caller keeps ownership.
void setMessageSink(MessageSink* sink);

// Records instead of showing; for tests.
class RecordingSink : public MessageSink {
public:
    QStringList informations;
    QStringList errors;
    void information(const QString& text) override { informations << text; }
    void critical(const QString& text) override { errors << text; }
    void clear() {
        informations.clear();
        errors.clear();
    }
};

// Runs a handler's body; an exception that escapes it is shown in the standard error box instead of
// reaching Qt's event loop.
template <class F> void guarded(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (const std::exception& e) {
        messages().critical(QString::fromUtf8(e.what()));
    } catch (...) {
        messages().critical(QStringLiteral("不明なエラーが発生しました．"));
    }
}

} // namespace xform
