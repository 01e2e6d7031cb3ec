// cad_test_server [--contract-only] [--slow-pick <ms>] <fixture>: serves the drawing of a fixture file on
// the session bus until terminated; --contract-only leaves out Gcad.Scripting.ReadItems and WriteItems and
// Gcad.Drawing's undo groups, as a CAD without them would; --slow-pick makes a pick that no QueuePick serves
// last <ms> milliseconds, as a person picking does, and then take every entity of the drawing (the pick's
// filter applies). Without it such a pick is cancelled at once. Save and SaveAs write the drawing back in the
// fixture format; Open loads another fixture.
#include "cad/dbus/DbusCad.h"
#include "cad/dbus/DbusServer.h"
#include "tests/support/ContractOnly.h"
#include "tests/support/Fixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

class FixtureHost final : public cad::ScriptingHost {
public:
    FixtureHost(cad::memory::MemoryModel& model, QString path) : model(model), path(std::move(path)) {}
    void open(const QString& file) override {
        cad::memory::MemoryModel probe; // a broken file leaves the served drawing as it was
        cad::fixture::load(probe, file);
        model.clear();
        cad::fixture::load(model, file);
        path = file;
    }
    void save() override { cad::fixture::save(model, path); }
    void saveAs(const QString& file) override {
        cad::fixture::save(model, file);
        path = file;
    }

private:
    cad::memory::MemoryModel& model;
    QString path;
};

// A person who takes their time and then picks everything.
class SlowPicker final : public cad::memory::PickHandler {
public:
    SlowPicker(cad::memory::MemoryModel& model, int ms) : model(model), ms(ms) {}
    void startPick(std::function<bool(const QString&)>,
                   std::function<void(std::optional<QStringList>)> done) override {
        QTimer::singleShot(ms, [this, done] { done(model.handles()); });
    }

private:
    cad::memory::MemoryModel& model;
    int ms;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool contractOnly = args.removeAll(QStringLiteral("--contract-only")) > 0;
    int slowPickMs = -1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--slow-pick")); at >= 0 && at + 1 < args.size()) {
        slowPickMs = args[at + 1].toInt();
        args.remove(at, 2);
    }
    if (args.size() != 1 || args[0].startsWith(QStringLiteral("--"))) {
        std::fprintf(stderr, "usage: cad_test_server [--contract-only] [--slow-pick <ms>] <fixture>\n");
        return 2;
    }
    cad::memory::MemoryModel model;
    const QString path = args[0];
    SlowPicker picker(model, slowPickMs);
    if (slowPickMs >= 0)
        model.setPickHandler(&picker);
    try {
        cad::fixture::load(model, path);
        FixtureHost host(model, path);
        cad::dbus::DbusServer server(model, QDBusConnection::sessionBus(), &host);
        if (contractOnly)
            server.offerOnly(cadtest::contractOnly);
        if (!server.start())
            throw cad::CadError(QStringLiteral("another process serves %1").arg(cad::dbus::kServiceName));
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    } catch (const cad::CadError& e) {
        std::fprintf(stderr, "cad_test_server: %s\n", e.what());
        return 1;
    }
}
