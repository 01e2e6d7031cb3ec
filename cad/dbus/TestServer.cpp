// cad_test_server [--contract-only] <fixture>: serves the drawing of a fixture file on the session bus
// until terminated; --contract-only leaves out Gcad.Scripting.ReadItems, as a CAD without it would.
// Save and SaveAs write the drawing back in the fixture format; Open loads another fixture.
#include "cad/dbus/DbusServer.h"
#include "cad/dbus/Fixture.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstring>

namespace {

class FixtureHost final : public cad::dbus::ScriptingHost {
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool contractOnly = argc == 3 && std::strcmp(argv[1], "--contract-only") == 0;
    if (argc != (contractOnly ? 3 : 2)) {
        std::fprintf(stderr, "usage: cad_test_server [--contract-only] <fixture>\n");
        return 2;
    }
    cad::memory::MemoryModel model;
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);
    try {
        cad::fixture::load(model, path);
        FixtureHost host(model, path);
        cad::dbus::DbusServer server(model, QDBusConnection::sessionBus(), &host);
        server.setBatchReads(!contractOnly);
        server.start();
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    } catch (const cad::CadError& e) {
        std::fprintf(stderr, "cad_test_server: %s\n", e.what());
        return 1;
    }
}
