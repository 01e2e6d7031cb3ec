// The automation interface over D-Bus (client side): every object is a path on the CAD's connection.
#include "cad/dbus/DbusCad.h"

#include "cad/dbus/Contract.h"
#include "cad/dbus/Wire.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <limits>

namespace cad::dbus {

namespace c = contract;

namespace {

// Bounded wait for every call but the pick (a person may take minutes to pick).
constexpr int kCallTimeoutMs = 25000;
constexpr int kNoTimeout = std::numeric_limits<int>::max();

const QString kRegisteredName = QStringLiteral("Gcad.Application.23");

CadError errorOf(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name.startsWith(wire::kErrorPrefix))
        return CadError(reply.errorMessage().isEmpty() ? name : reply.errorMessage(),
                        name.mid(wire::kErrorPrefix.size()));
    // Anything else comes from the bus: the CAD went away, does not answer, or refused the message.
    return CadError(
        QStringLiteral("The CAD application did not answer (%1: %2).").arg(name, reply.errorMessage()),
        QStringLiteral("Disconnected"));
}

// One CAD session: the bus connection and the unique name of the process that served the name when the
// session began, so that calls never start or reach another process.
class Link {
public:
    Link(QDBusConnection bus, QString owner) : bus(std::move(bus)), owner(std::move(owner)) {}

    QDBusMessage message(const QString& path, const char* interface, const char* method,
                         const QVariantList& args = {}) const {
        QDBusMessage m =
            QDBusMessage::createMethodCall(owner, path, QLatin1String(interface), QLatin1String(method));
        m.setAutoStartService(false);
        if (!args.isEmpty())
            m.setArguments(args);
        return m;
    }

    // Sends and waits; an error reply (a lost connection included) throws CadError.
    QDBusMessage call(const QString& path, const char* interface, const char* method,
                      const QVariantList& args = {}, int timeout = kCallTimeoutMs) const {
        return checked(bus.call(message(path, interface, method, args), QDBus::Block, timeout));
    }

    QDBusPendingCall send(const QString& path, const char* interface, const char* method,
                          const QVariantList& args = {}) const {
        return bus.asyncCall(message(path, interface, method, args), kCallTimeoutMs);
    }

    static QDBusMessage checked(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw errorOf(reply);
        return reply;
    }

private:
    QDBusConnection bus;
    QString owner;
};

using LinkPtr = std::shared_ptr<const Link>;

QVariant first(const QDBusMessage& reply) {
    const QVariantList args = reply.arguments();
    if (args.isEmpty())
        throw CadError(QStringLiteral("The CAD application sent an empty reply."));
    return args.first();
}
QString stringOf(const QDBusMessage& reply) {
    return first(reply).toString();
}
int intOf(const QDBusMessage& reply) {
    return first(reply).toInt();
}
QString pathOf(const QDBusMessage& reply) {
    const QVariant v = first(reply);
    if (v.userType() != qMetaTypeId<QDBusObjectPath>())
        throw CadError(QStringLiteral("The CAD application sent something that is not an object."));
    return qvariant_cast<QDBusObjectPath>(v).path();
}
Point pointOf(const QDBusMessage& reply) {
    return wire::fromWire(qdbus_cast<QList<double>>(first(reply)));
}

class ClientText final : public cad::Text {
public:
    ClientText(LinkPtr link, QString path) : link(std::move(link)), path(std::move(path)) {}

    QString ClassName() override { return stringOf(call(c::Entity::Interface, c::Entity::ClassName)); }
    QString Handle() override { return stringOf(call(c::Entity::Interface, c::Entity::Handle)); }
    std::shared_ptr<cad::Text> QueryText() override {
        const QString cls = ClassName();
        if (cls != QLatin1String("AcDbText"))
            throw CadError(QStringLiteral("The entity is a %1, not a single-line text.").arg(cls),
                           QStringLiteral("NoInterface"));
        return std::make_shared<ClientText>(link, path);
    }
    QString GetContents() override { return stringOf(text(c::Text::GetContents)); }
    void SetContents(const QString& contents) override { text(c::Text::SetContents, {contents}); }
    int GetAlignment() override { return intOf(text(c::Text::GetAlignment)); }
    void SetAlignment(int code) override { text(c::Text::SetAlignment, {code}); }
    Point GetInsertionPoint() override { return pointOf(text(c::Text::GetInsertionPoint)); }
    void SetInsertionPoint(const Point& p) override {
        text(c::Text::SetInsertionPoint, {QVariant::fromValue(wire::toWire(p))});
    }
    Point GetAlignmentPoint() override { return pointOf(text(c::Text::GetAlignmentPoint)); }
    void SetAlignmentPoint(const Point& p) override {
        text(c::Text::SetAlignmentPoint, {QVariant::fromValue(wire::toWire(p))});
    }
    QString Layer() override { return stringOf(text(c::Text::Layer)); }
    std::shared_ptr<cad::Text> Copy() override {
        return std::make_shared<ClientText>(link, pathOf(text(c::Text::Copy)));
    }
    void Update() override { text(c::Text::Update); }
    void Erase() override { text(c::Text::Erase); }

private:
    QDBusMessage call(const char* interface, const char* method, const QVariantList& args = {}) {
        return link->call(path, interface, method, args);
    }
    QDBusMessage text(const char* method, const QVariantList& args = {}) {
        return call(c::Text::Interface, method, args);
    }

    LinkPtr link;
    QString path;
};

class ClientSet final : public cad::SelectionSet {
public:
    ClientSet(LinkPtr link, QString path) : link(std::move(link)), path(std::move(path)) {}

    QString Name() override { return stringOf(call(c::SelectionSet::Name)); }
    void Clear() override { call(c::SelectionSet::Clear); }
    void Delete() override { call(c::SelectionSet::Delete); }
    void PickOnScreen(const QList<qint16>& filterTypes, const QVariantList& filterValues) override {
        QVariantList values;
        for (const QVariant& v : filterValues)
            values << QVariant::fromValue(QDBusVariant(v));
        link->call(path, c::SelectionSet::Interface, c::SelectionSet::PickOnScreen,
                   {QVariant::fromValue(filterTypes), QVariant::fromValue(values)}, kNoTimeout);
    }
    int Count() override { return intOf(call(c::SelectionSet::Count)); }
    std::shared_ptr<Entity> Item(int index) override {
        return std::make_shared<ClientText>(link, pathOf(call(c::SelectionSet::Item, {index})));
    }
    std::vector<PickedItem> ReadItems(int count) override;

private:
    QDBusMessage call(const char* method, const QVariantList& args = {}) {
        return link->call(path, c::SelectionSet::Interface, method, args);
    }

    LinkPtr link;
    QString path;
};

// The reads of the acquisition, sent in four waves (items, class names, text properties, points) so that
// one round trip serves all items; the first failure in the order the reads would be made one by one
// is thrown.
std::vector<PickedItem> ClientSet::ReadItems(int count) {
    count = std::max(count, 0);
    enum Step { kItem, kClass, kContents, kHandle, kAlignment, kPoint, kLayer };
    struct Slot {
        QString path;
        PickedItem item;
        int failedAt = std::numeric_limits<int>::max();
        std::optional<CadError> error;
        bool alive() const { return !error; }
        void fail(int step, CadError e) {
            if (step < failedAt) {
                failedAt = step;
                error = std::move(e);
            }
        }
    };
    std::vector<Slot> work(count);
    const auto await = [](QDBusPendingCall& p) {
        p.waitForFinished();
        return Link::checked(p.reply());
    };
    const auto read = [&](int i, std::optional<QDBusPendingCall>& call, int step, auto&& store) {
        if (!call)
            return;
        try {
            store(await(*call));
        } catch (const CadError& e) {
            work[i].fail(step, e);
        }
    };

    std::vector<std::optional<QDBusPendingCall>> calls(count);
    for (int i = 0; i < count; ++i)
        calls[i] = link->send(path, c::SelectionSet::Interface, c::SelectionSet::Item, {i});
    for (int i = 0; i < count; ++i)
        read(i, calls[i], kItem, [&](const QDBusMessage& r) { work[i].path = pathOf(r); });

    for (int i = 0; i < count; ++i)
        calls[i] = work[i].alive()
                       ? std::optional(link->send(work[i].path, c::Entity::Interface, c::Entity::ClassName))
                       : std::nullopt;
    for (int i = 0; i < count; ++i)
        read(i, calls[i], kClass, [&](const QDBusMessage& r) {
            work[i].item.className = stringOf(r);
            work[i].item.isText = work[i].item.className == QLatin1String("AcDbText");
        });

    // Text properties.
    struct Props {
        std::optional<QDBusPendingCall> contents, handle, alignment, layer;
    };
    std::vector<Props> props(count);
    for (int i = 0; i < count; ++i) {
        if (!work[i].alive() || !work[i].item.isText)
            continue;
        const QString& p = work[i].path;
        props[i].contents = link->send(p, c::Text::Interface, c::Text::GetContents);
        props[i].handle = link->send(p, c::Entity::Interface, c::Entity::Handle);
        props[i].alignment = link->send(p, c::Text::Interface, c::Text::GetAlignment);
        props[i].layer = link->send(p, c::Text::Interface, c::Text::Layer);
    }
    std::vector<std::optional<QDBusPendingCall>> points(count);
    for (int i = 0; i < count; ++i) {
        PickedItem& item = work[i].item;
        read(i, props[i].contents, kContents, [&](const QDBusMessage& r) { item.contents = stringOf(r); });
        read(i, props[i].handle, kHandle, [&](const QDBusMessage& r) { item.handle = stringOf(r); });
        bool aligned = false;
        read(i, props[i].alignment, kAlignment, [&](const QDBusMessage& r) {
            item.alignment = intOf(r);
            aligned = true;
        });
        read(i, props[i].layer, kLayer, [&](const QDBusMessage& r) { item.layer = stringOf(r); });
        if (aligned)
            points[i] = link->send(work[i].path, c::Text::Interface,
                                   item.alignment == kAlignLeft ? c::Text::GetInsertionPoint
                                                                : c::Text::GetAlignmentPoint);
    }
    // Points.
    for (int i = 0; i < count; ++i)
        read(i, points[i], kPoint, [&](const QDBusMessage& r) { work[i].item.point = pointOf(r); });

    std::vector<PickedItem> items;
    items.reserve(count);
    for (auto& s : work) {
        if (s.error)
            throw *s.error;
        items.push_back(std::move(s.item));
    }
    return items;
}

class ClientSets final : public cad::SelectionSets {
public:
    explicit ClientSets(LinkPtr link) : link(std::move(link)) {}
    int Count() override { return intOf(call(c::SelectionSets::Count)); }
    std::shared_ptr<SelectionSet> Item(int index) override {
        return std::make_shared<ClientSet>(link, pathOf(call(c::SelectionSets::Item, {index})));
    }
    std::shared_ptr<SelectionSet> Add(const QString& name) override {
        return std::make_shared<ClientSet>(link, pathOf(call(c::SelectionSets::Add, {name})));
    }

private:
    QDBusMessage call(const char* method, const QVariantList& args = {}) {
        return link->call(wire::kSelectionSetsPath, c::SelectionSets::Interface, method, args);
    }
    LinkPtr link;
};

class ClientDrawing final : public cad::Drawing {
public:
    ClientDrawing(LinkPtr link, QString path) : link(std::move(link)), path(std::move(path)) {}
    std::shared_ptr<cad::SelectionSets> SelectionSets() override {
        pathOf(link->call(path, c::Drawing::Interface, c::Drawing::SelectionSets));
        return std::make_shared<ClientSets>(link);
    }
    std::shared_ptr<Entity> ObjectByHandle(const QString& handle) override {
        return std::make_shared<ClientText>(
            link, pathOf(link->call(path, c::Drawing::Interface, c::Drawing::ObjectByHandle, {handle})));
    }
    void Regenerate() override { link->call(path, c::Drawing::Interface, c::Drawing::Regenerate); }

private:
    LinkPtr link;
    QString path;
};

class ClientApplication final : public cad::Application {
public:
    explicit ClientApplication(LinkPtr link) : link(std::move(link)) {}
    quint64 MainWindowHandle() override {
        return first(call(c::Application::MainWindowHandle)).toULongLong();
    }
    int GetWindowState() override { return intOf(call(c::Application::GetWindowState)); }
    void SetWindowState(int state) override { call(c::Application::SetWindowState, {state}); }
    std::shared_ptr<Drawing> ActiveDrawing() override {
        return std::make_shared<ClientDrawing>(link, pathOf(call(c::Application::ActiveDrawing)));
    }

private:
    QDBusMessage call(const char* method, const QVariantList& args = {}) {
        return link->call(wire::kApplicationPath, c::Application::Interface, method, args);
    }
    LinkPtr link;
};

class BusConnector final : public cad::Connector {
public:
    BusConnector(QDBusConnection bus, QString name) : bus(std::move(bus)), name(std::move(name)) {}

    bool IsCadRunning() override {
        QDBusConnectionInterface* iface = connectedInterface();
        const QDBusReply<bool> owned = iface->isServiceRegistered(name); // NameHasOwner: starts nothing
        if (!owned.isValid())
            throw CadError(QStringLiteral("The session bus did not answer: %1").arg(owned.error().message()));
        if (owned.value())
            return true;
        const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
        if (activatable.isValid() && activatable.value().contains(name))
            return false;
        throw CadError(QStringLiteral("The CAD application \"%1\" is not registered: no D-Bus service \"%2\" "
                                      "is installed or running.")
                           .arg(kRegisteredName, name),
                       QStringLiteral("NotRegistered"));
    }

    std::shared_ptr<Application> GetApplication() override {
        const QDBusReply<QString> owner = connectedInterface()->serviceOwner(name);
        if (!owner.isValid() || owner.value().isEmpty())
            throw CadError(QStringLiteral("The CAD application \"%1\" is not running.").arg(kRegisteredName),
                           QStringLiteral("NotRunning"));
        return std::make_shared<ClientApplication>(std::make_shared<const Link>(bus, owner.value()));
    }

private:
    QDBusConnectionInterface* connectedInterface() {
        if (!bus.isConnected() || !bus.interface())
            throw CadError(QStringLiteral("No D-Bus session bus: %1").arg(bus.lastError().message()),
                           QStringLiteral("Disconnected"));
        return bus.interface();
    }

    QDBusConnection bus;
    QString name;
};

} // namespace

std::shared_ptr<cad::Connector> makeConnector(const QDBusConnection& bus, const QString& serviceName) {
    return std::make_shared<BusConnector>(bus, serviceName.isEmpty() ? QString::fromLatin1(kServiceName)
                                                                     : serviceName);
}

std::shared_ptr<cad::Connector> makeSessionConnector() {
    return makeConnector(QDBusConnection::sessionBus());
}

} // namespace cad::dbus
