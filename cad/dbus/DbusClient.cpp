// The automation interface over D-Bus (client side): every object is a path on the CAD's connection.
#include "cad/dbus/DbusCad.h"

#include "cad/dbus/ActivationReceiver.h"
#include "cad/dbus/Contract.h"
#include "cad/dbus/Wire.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

namespace cad::dbus {

namespace c = contract;

namespace {

// Bounded wait for every call but the pick (a person may take minutes to pick).
constexpr int kCallTimeoutMs = 25000;
constexpr int kNoTimeout = std::numeric_limits<int>::max();
// A highlight is a courtesy: a CAD that does not answer soon is given up on.
constexpr int kHighlightTimeoutMs = 5000;

const QString kRegisteredName = QStringLiteral("Gcad.Application.23");

// The editor speaks Japanese: what a failure means, with the CAD's or the bus's own words in parentheses
// for whoever looks into it.
QString withDetail(const QString& what, const QString& detail) {
    return detail.isEmpty() ? what : QStringLiteral("%1\n（%2）").arg(what, detail);
}

QString meaningOf(const QString& kind) {
    return failureMeaning(kind);
}

CadError errorOf(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name.startsWith(wire::kErrorPrefix)) {
        const QString kind = name.mid(wire::kErrorPrefix.size());
        return CadError(withDetail(meaningOf(kind), reply.errorMessage()), kind);
    }
    const QString detail = QStringLiteral("%1: %2").arg(name, reply.errorMessage());
    switch (QDBusError(reply).type()) {
    case QDBusError::UnknownObject: // a path that names no object (any more): a set deleted, a text erased
        return CadError(withDetail(meaningOf(QStringLiteral("NotFound")), reply.errorMessage()),
                        QStringLiteral("NotFound"));
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::InvalidArgs:
    case QDBusError::InvalidSignature:
    case QDBusError::NotSupported:
    case QDBusError::AccessDenied:
        return CadError(
            withDetail(QStringLiteral("CAD アプリケーションが呼び出しを受け付けませんでした．"), detail),
            name.mid(name.lastIndexOf(u'.') + 1));
    default:
        // The bus answered for it: the CAD went away or does not answer.
        return CadError(withDetail(QStringLiteral("CAD アプリケーションが応答しません．"), detail),
                        QStringLiteral("Disconnected"));
    }
}

// The failure an error reply of this name and message would stand for.
CadError errorNamed(const QString& name, const QString& message) {
    return errorOf(QDBusMessage::createError(name, message));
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
                          const QVariantList& args = {}, int timeout = kCallTimeoutMs) const {
        return bus.asyncCall(message(path, interface, method, args), timeout);
    }

    // Waits for a call sent earlier; an error reply throws CadError.
    static QDBusMessage awaited(QDBusPendingCall& call) {
        call.waitForFinished();
        return checked(call.reply());
    }

    // Waits for a call sent earlier in a local event loop, so that the caller's timers and painting go on
    // meanwhile (user input is for the caller to hold back); an error reply throws CadError. When the
    // loop is ended from outside (the application quits) before the reply came, the wait ends as a
    // cancelled call.
    static QDBusMessage awaitedInEventLoop(QDBusPendingCall& call) {
        if (!call.isFinished()) {
            if (!QCoreApplication::instance()) {
                call.waitForFinished();
            } else {
                QEventLoop loop;
                QDBusPendingCallWatcher watcher(call);
                QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
                if (!call.isFinished())
                    loop.exec();
            }
        }
        if (!call.isFinished())
            throw CadError(QStringLiteral("The wait for the CAD application was ended."),
                           QStringLiteral("Cancelled"));
        return checked(call.reply());
    }

    static QDBusMessage checked(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw errorOf(reply);
        return reply;
    }

    // The unique bus name of the CAD's process.
    const QString& process() const { return owner; }

private:
    QDBusConnection bus;
    QString owner;
};

using LinkPtr = std::shared_ptr<const Link>;

// Every reply is checked against the D-Bus type its method answers with ("" for none): a reply of
// another type throws CadError naming both.
void requireType(const QDBusMessage& reply, QLatin1String expected) {
    if (reply.signature() == expected)
        return;
    const auto shown = [](QStringView type) {
        return type.isEmpty() ? QStringLiteral("なし") : QStringLiteral("\"%1\"").arg(type);
    };
    throw CadError(
        withDetail(QStringLiteral("CAD アプリケーションから想定外の応答が返りました．"),
                   QStringLiteral("%1 / %2").arg(shown(reply.signature()), shown(QString(expected)))));
}
QVariant first(const QDBusMessage& reply, QLatin1String expected) {
    requireType(reply, expected);
    return reply.arguments().first();
}
void noneOf(const QDBusMessage& reply) {
    requireType(reply, QLatin1String(""));
}
QString stringOf(const QDBusMessage& reply) {
    return first(reply, QLatin1String("s")).toString();
}
int intOf(const QDBusMessage& reply) {
    return first(reply, QLatin1String("i")).toInt();
}
QString pathOf(const QDBusMessage& reply) {
    return qvariant_cast<QDBusObjectPath>(first(reply, QLatin1String("o"))).path();
}
Point pointOf(const QDBusMessage& reply) {
    return wire::fromWire(qdbus_cast<QList<double>>(first(reply, QLatin1String("ad"))));
}

class ClientText final : public cad::Text {
public:
    ClientText(LinkPtr link, QString path) : link(std::move(link)), path(std::move(path)) {}

    QString ClassName() override { return stringOf(call(c::Entity::Interface, c::Entity::ClassName)); }
    QString Handle() override { return stringOf(call(c::Entity::Interface, c::Entity::Handle)); }
    std::shared_ptr<cad::Text> QueryText() override {
        requireText(ClassName());
        return std::make_shared<ClientText>(link, path);
    }
    // The cast's verdict on a class name: throws unless it names a text.
    static void requireText(const QString& className) {
        if (!isTextClass(className))
            throw CadError(withDetail(meaningOf(QStringLiteral("NoInterface")), className),
                           QStringLiteral("NoInterface"));
    }
    QString GetContents() override { return stringOf(text(c::Text::GetContents)); }
    void SetContents(const QString& contents) override { noneOf(text(c::Text::SetContents, {contents})); }
    int GetAlignment() override { return intOf(text(c::Text::GetAlignment)); }
    void SetAlignment(int code) override { noneOf(text(c::Text::SetAlignment, {code})); }
    Point GetInsertionPoint() override { return pointOf(text(c::Text::GetInsertionPoint)); }
    void SetInsertionPoint(const Point& p) override {
        noneOf(text(c::Text::SetInsertionPoint, {QVariant::fromValue(wire::toWire(p))}));
    }
    Point GetAlignmentPoint() override { return pointOf(text(c::Text::GetAlignmentPoint)); }
    void SetAlignmentPoint(const Point& p) override {
        noneOf(text(c::Text::SetAlignmentPoint, {QVariant::fromValue(wire::toWire(p))}));
    }
    QString Layer() override { return stringOf(text(c::Text::Layer)); }
    std::shared_ptr<cad::Text> Copy() override {
        return std::make_shared<ClientText>(link, pathOf(text(c::Text::Copy)));
    }
    void Update() override { noneOf(text(c::Text::Update)); }
    void Erase() override { noneOf(text(c::Text::Erase)); }
    std::vector<std::shared_ptr<cad::Text>> GetAttributes() override {
        const QVariant paths =
            first(call(c::BlockReference::Interface, c::BlockReference::GetAttributes), QLatin1String("ao"));
        std::vector<std::shared_ptr<cad::Text>> out;
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(paths))
            out.push_back(std::make_shared<ClientText>(link, p.path()));
        return out;
    }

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
    void Clear() override { noneOf(call(c::SelectionSet::Clear)); }
    void Delete() override { noneOf(call(c::SelectionSet::Delete)); }
    void PickOnScreen(const QList<qint16>& filterTypes, const QVariantList& filterValues) override {
        QVariantList values;
        for (const QVariant& v : filterValues)
            values << QVariant::fromValue(QDBusVariant(v));
        // A person is picking: no timeout, and the caller's event loop runs while the pick lasts.
        QDBusPendingCall pick =
            link->send(path, c::SelectionSet::Interface, c::SelectionSet::PickOnScreen,
                       {QVariant::fromValue(filterTypes), QVariant::fromValue(values)}, kNoTimeout);
        noneOf(Link::awaitedInEventLoop(pick));
    }
    int Count() override { return intOf(call(c::SelectionSet::Count)); }
    std::shared_ptr<Entity> Item(int index) override {
        return std::make_shared<ClientText>(link, pathOf(call(c::SelectionSet::Item, {index})));
    }
    std::vector<PickedItem> ReadItems(int count) override;

private:
    std::optional<std::vector<PickedItem>> readItemsInBatches(int count);
    std::vector<PickedItem> readItemsCallByCall(int count);

    QDBusMessage call(const char* method, const QVariantList& args = {}) {
        return link->call(path, c::SelectionSet::Interface, method, args);
    }

    LinkPtr link;
    QString path;
};

// Whether an error reply says that the server does not offer the method at all (a CAD that serves only
// the automation interface, without cadhost's Gcad.Scripting).
bool isMissingMethod(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::UnknownMethod || type == QDBusError::UnknownInterface ||
           type == QDBusError::UnknownObject;
}

std::vector<PickedItem> ClientSet::ReadItems(int count) {
    if (count <= 0)
        return {};
    if (auto items = readItemsInBatches(count))
        return std::move(*items);
    return readItemsCallByCall(count);
}

// The reads in batches of Gcad.Scripting.ReadItems, each made by the server item after item as the calls
// one by one would be: a bus message per batch instead of per read. Batches go out a few at a time, so
// that the server reads the next while this side unpacks one; their replies are taken in item order, so
// the first failure thrown is that of the first failing item. Nothing (std::nullopt) when the server
// does not offer the method.
std::optional<std::vector<PickedItem>> ClientSet::readItemsInBatches(int count) {
    constexpr int kBatch = 500;
    constexpr size_t kBatchesInFlight = 4;
    wire::registerTypes();
    const QVariant set = QVariant::fromValue(QDBusObjectPath(path));
    std::vector<PickedItem> items;
    items.reserve(count);
    std::deque<std::pair<int, QDBusPendingCall>> inFlight;
    int next = 0;
    while (next < count || !inFlight.empty()) {
        while (next < count && inFlight.size() < kBatchesInFlight) {
            const int n = std::min(kBatch, count - next);
            inFlight.emplace_back(n, link->send(wire::kApplicationPath, c::Scripting::Interface,
                                                c::Scripting::ReadItems, {set, next, n}));
            next += n;
        }
        auto [n, call] = std::move(inFlight.front());
        inFlight.pop_front();
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        if (items.empty() && isMissingMethod(reply))
            return std::nullopt;
        auto records =
            qdbus_cast<wire::ItemRecords>(first(Link::checked(reply), QLatin1String("a(sssiads)")));
        if (records.size() != n)
            throw CadError(QStringLiteral("CAD アプリケーションから %1 個の図形が返りました（%2 個を要求）．")
                               .arg(records.size())
                               .arg(n));
        for (wire::ItemRecord& r : records)
            items.push_back(wire::fromWire(std::move(r)));
    }
    return items;
}

// The reads of the acquisition, one call each, pipelined: up to kWindow calls are in flight at once, so that
// one round trip serves many reads while no bus refuses the caller for having too many replies pending
// (dbus-daemon allows 128 per connection unless configured otherwise). Replies are taken in the order the
// calls were sent; each item's reads follow its Item reply in the order they would be made one by one, and
// the first failure in that order (items by index, then steps) is thrown. Reads change nothing in the
// drawing, so overlapping the items of different indexes changes no effect.
class CallByCallReads {
public:
    CallByCallReads(const Link& link, const QString& setPath, int count)
        : link(link), setPath(setPath), work(count), lastNeeded(count - 1) {}

    // Sends the reads and takes their replies until every needed read is done; the items, or the first
    // failure.
    std::vector<PickedItem> run() {
        for (;;) {
            refill();
            if (inFlight.empty())
                break;
            takeReply();
        }
        return result();
    }

private:
    static constexpr size_t kWindow = 64;
    enum Step { kItem, kClass, kContents, kHandle, kAlignment, kPoint, kLayer };
    struct Slot {
        QString path;
        PickedItem item;
        int failedAt = std::numeric_limits<int>::max();
        std::optional<CadError> error;
    };
    struct Read {
        int index;
        Step step;
    };

    // Fills the window, only once half of it has come back: calls then go out, and replies are taken, in
    // bursts, which spares the two threads of each connection a wake-up per call.
    void refill() {
        if (inFlight.size() > kWindow / 2)
            return;
        while (inFlight.size() < kWindow) {
            const std::optional<Read> r = nextRead();
            if (!r)
                break;
            inFlight.emplace_back(*r, send(*r));
        }
    }

    // The next read worth sending: follow-ups of listed items first, then the next item; none when all
    // needed reads are sent.
    std::optional<Read> nextRead() {
        while (!ready.empty()) {
            const Read r = ready.front();
            ready.pop_front();
            if (r.index <= lastNeeded && r.step <= work[r.index].failedAt)
                return r;
        }
        if (nextItem <= lastNeeded)
            return Read{nextItem++, kItem};
        return std::nullopt;
    }

    // Sends the call of one read.
    QDBusPendingCall send(const Read& r) const {
        const Slot& s = work[r.index];
        switch (r.step) {
        case kItem:
            return link.send(setPath, c::SelectionSet::Interface, c::SelectionSet::Item, {r.index});
        case kClass:
            return link.send(s.path, c::Entity::Interface, c::Entity::ClassName);
        case kContents:
            return link.send(s.path, c::Text::Interface, c::Text::GetContents);
        case kHandle:
            return link.send(s.path, c::Entity::Interface, c::Entity::Handle);
        case kAlignment:
            return link.send(s.path, c::Text::Interface, c::Text::GetAlignment);
        case kPoint:
            return link.send(s.path, c::Text::Interface,
                             s.item.alignment == kAlignLeft ? c::Text::GetInsertionPoint
                                                            : c::Text::GetAlignmentPoint);
        case kLayer:
            return link.send(s.path, c::Text::Interface, c::Text::Layer);
        }
        Q_UNREACHABLE();
    }

    // Takes the oldest reply: stores it, or keeps the item's earliest failure and needs no later items.
    void takeReply() {
        auto [r, call] = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            store(r, Link::awaited(call));
        } catch (const CadError& e) {
            Slot& s = work[r.index];
            if (r.step < s.failedAt) {
                s.failedAt = r.step;
                s.error = e;
            }
            // Items past the first failed one are not read further: their outcome cannot change what is
            // thrown.
            lastNeeded = std::min(lastNeeded, r.index);
        }
    }

    // Stores the answer of one read and lists the reads it leads to.
    void store(const Read& r, const QDBusMessage& reply) {
        Slot& s = work[r.index];
        switch (r.step) {
        case kItem:
            s.path = pathOf(reply);
            ready.push_back({r.index, kClass});
            break;
        case kClass:
            s.item.className = stringOf(reply);
            s.item.isText = isTextClass(s.item.className);
            if (s.item.isText)
                for (Step next : {kContents, kHandle, kAlignment, kLayer})
                    ready.push_back({r.index, next});
            break;
        case kContents:
            s.item.contents = stringOf(reply);
            break;
        case kHandle:
            s.item.handle = stringOf(reply);
            break;
        case kAlignment:
            s.item.alignment = intOf(reply);
            ready.push_back({r.index, kPoint});
            break;
        case kPoint:
            s.item.point = pointOf(reply);
            break;
        case kLayer:
            s.item.layer = stringOf(reply);
            break;
        }
    }

    // The items in index order; throws the first item's failure.
    std::vector<PickedItem> result() {
        std::vector<PickedItem> items;
        items.reserve(work.size());
        for (auto& s : work) {
            if (s.error)
                throw *s.error;
            items.push_back(std::move(s.item));
        }
        return items;
    }

    const Link& link;
    const QString& setPath;
    std::vector<Slot> work;
    int lastNeeded;         // the last item whose reads are still needed
    std::deque<Read> ready; // follow-up reads of items already listed, sent before new items
    std::deque<std::pair<Read, QDBusPendingCall>> inFlight;
    int nextItem = 0;
};

std::vector<PickedItem> ClientSet::readItemsCallByCall(int count) {
    return CallByCallReads(*link, path, count).run();
}

class ClientSets final : public cad::SelectionSets {
public:
    ClientSets(LinkPtr link, QString path) : link(std::move(link)), path(std::move(path)) {}
    int Count() override { return intOf(call(c::SelectionSets::Count)); }
    std::shared_ptr<SelectionSet> Item(int index) override {
        return std::make_shared<ClientSet>(link, pathOf(call(c::SelectionSets::Item, {index})));
    }
    std::shared_ptr<SelectionSet> Add(const QString& name) override {
        return std::make_shared<ClientSet>(link, pathOf(call(c::SelectionSets::Add, {name})));
    }

private:
    QDBusMessage call(const char* method, const QVariantList& args = {}) {
        return link->call(path, c::SelectionSets::Interface, method, args);
    }
    LinkPtr link;
    QString path;
};

class ClientDrawing final : public cad::Drawing {
public:
    ClientDrawing(LinkPtr link, QString path) : link(std::move(link)), path(std::move(path)) {}
    std::shared_ptr<cad::SelectionSets> SelectionSets() override {
        return std::make_shared<ClientSets>(
            link, pathOf(link->call(path, c::Drawing::Interface, c::Drawing::SelectionSets)));
    }
    std::shared_ptr<Entity> ObjectByHandle(const QString& handle) override {
        return std::make_shared<ClientText>(
            link, pathOf(link->call(path, c::Drawing::Interface, c::Drawing::ObjectByHandle, {handle})));
    }
    void Regenerate() override { noneOf(link->call(path, c::Drawing::Interface, c::Drawing::Regenerate)); }
    // A CAD without undo groups answers that it has no such method: then there is no group.
    bool StartUndoMark() override {
        QDBusPendingCall call = link->send(path, c::Drawing::Interface, c::Drawing::StartUndoMark);
        call.waitForFinished();
        if (isMissingMethod(call.reply()))
            return false;
        noneOf(Link::checked(call.reply()));
        return true;
    }
    void EndUndoMark() override { noneOf(link->call(path, c::Drawing::Interface, c::Drawing::EndUndoMark)); }
    QString FullName() override {
        return stringOf(link->call(path, c::Drawing::Interface, c::Drawing::FullName));
    }
    QString Name() override { return stringOf(link->call(path, c::Drawing::Interface, c::Drawing::Name)); }
    // A document is its path in the process that serves it: a CAD started anew is another document.
    QString Identity() const override { return link->process() + QLatin1Char(' ') + path; }

    // The reads go out together, addressed to the entity's path as the contract forms it from the
    // handle, and their replies are taken in order; should the lookup name another path, the reads are
    // made again, one by one, on that one. Reads change nothing, so only their answers matter.
    TextLookup LookUpText(const QString& handle, bool withContents) override {
        if (!wire::isPathElement(handle)) // no entity can bear it: the lookup alone answers
            return Drawing::LookUpText(handle, withContents);
        const QString assumed = wire::entityPath(path, handle);
        QDBusPendingCall lookup =
            link->send(path, c::Drawing::Interface, c::Drawing::ObjectByHandle, {handle});
        QDBusPendingCall cls = link->send(assumed, c::Entity::Interface, c::Entity::ClassName);
        std::optional<QDBusPendingCall> contents;
        if (withContents)
            contents = link->send(assumed, c::Text::Interface, c::Text::GetContents);
        const QString found = pathOf(Link::awaited(lookup));
        if (found != assumed) {
            ClientText entity(link, found);
            return readTextOf(entity, withContents);
        }
        ClientText::requireText(stringOf(Link::awaited(cls)));
        TextLookup out;
        out.text = std::make_shared<ClientText>(link, found);
        if (contents) {
            try {
                out.contents = stringOf(Link::awaited(*contents));
            } catch (const CadError& e) {
                out.contentsError = e;
            }
        }
        return out;
    }

    TextWriteResult WriteTexts(const std::vector<TextWrite>& items) override;
    int WriteBatchSize() override { return batchWrites ? batchSize : 1; }
    std::vector<bool> FindTexts(const QStringList& handles) override;

    void Highlight(const QStringList& handles) override {
        noneOf(
            link->call(path, c::Drawing::Interface, c::Drawing::Highlight, {handles}, kHighlightTimeoutMs));
    }
    // The reply is taken by the event loop; done runs there.
    void HighlightAsync(const QStringList& handles,
                        std::function<void(std::optional<CadError>)> done) override {
        QDBusPendingCall call =
            link->send(path, c::Drawing::Interface, c::Drawing::Highlight, {handles}, kHighlightTimeoutMs);
        auto* watcher = new QDBusPendingCallWatcher(call);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher* w) {
                             std::optional<CadError> failure;
                             try {
                                 noneOf(Link::checked(w->reply()));
                             } catch (const CadError& e) {
                                 failure = e;
                             }
                             w->deleteLater();
                             done(failure);
                         });
    }

private:
    LinkPtr link;
    QString path;
    // Whether the server offers Gcad.Scripting.WriteItems, until it answers that it does not.
    bool batchWrites = true;
    // Items for the next batch, sized after the time the last ones took.
    int batchSize = 32;
};

// The writes in one call of Gcad.Scripting.WriteItems, which the server makes item after item as the
// calls one by one would be; the calls one by one where the server does not offer it. Each batch sizes
// the next so that one takes about kBatchMs: the editor's event loop, and with it "中止", waits for no
// longer than a batch.
TextWriteResult ClientDrawing::WriteTexts(const std::vector<TextWrite>& items) {
    constexpr double kBatchMs = 20;
    constexpr int kMaxBatch = 5000;
    if (!batchWrites || items.empty())
        return Drawing::WriteTexts(items);
    wire::registerTypes();
    wire::WriteRecords records;
    records.reserve(qsizetype(items.size()));
    for (const TextWrite& item : items)
        records.push_back({item.handle, item.erase, item.contents, item.place ? item.place->alignment : -1,
                           item.place ? wire::toWire(item.place->point) : QList<double>()});
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall call =
        link->send(wire::kApplicationPath, c::Scripting::Interface, c::Scripting::WriteItems,
                   {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(records)});
    call.waitForFinished();
    const QDBusMessage reply = call.reply();
    if (isMissingMethod(reply)) {
        batchWrites = false;
        return Drawing::WriteTexts(items);
    }
    const QDBusMessage checked = Link::checked(reply);
    requireType(checked, QLatin1String("iiss"));
    const QVariantList out = checked.arguments();
    TextWriteResult result;
    result.applied = out[0].toInt();
    const int step = out[1].toInt();
    const int count = int(items.size());
    if (result.applied < 0 || result.applied > count || step < 0 || step > int(WriteStep::Write))
        throw CadError(
            withDetail(QStringLiteral("CAD アプリケーションから想定外の応答が返りました．"),
                       QStringLiteral("WriteItems: %1 / %2 (%3)").arg(result.applied).arg(count).arg(step)));
    if (result.applied < count) {
        result.error = errorNamed(out[2].toString(), out[3].toString());
        result.failedStep = WriteStep(step);
    }
    for (int k = result.applied - 1; k >= 0; --k) {
        if (!items[k].erase) {
            result.lastWritten = std::make_shared<ClientText>(link, wire::entityPath(path, items[k].handle));
            break;
        }
    }
    const double perItem = double(clock.nsecsElapsed()) / 1e6 / (result.applied + 1);
    batchSize = std::clamp(int(kBatchMs / std::max(perItem, 1e-3)), 1, std::min(kMaxBatch, batchSize * 4));
    return result;
}

// The lookups in one call of Gcad.Scripting.FindItems; one by one where the server does not offer it.
std::vector<bool> ClientDrawing::FindTexts(const QStringList& handles) {
    if (handles.isEmpty())
        return {};
    QDBusPendingCall call =
        link->send(wire::kApplicationPath, c::Scripting::Interface, c::Scripting::FindItems,
                   {QVariant::fromValue(QDBusObjectPath(path)), handles});
    call.waitForFinished();
    const QDBusMessage reply = call.reply();
    if (isMissingMethod(reply))
        return Drawing::FindTexts(handles);
    const auto found = qdbus_cast<QList<bool>>(first(Link::checked(reply), QLatin1String("ab")));
    if (found.size() != handles.size())
        throw CadError(QStringLiteral("CAD アプリケーションから %1 個の答えが返りました（%2 個を要求）．")
                           .arg(found.size())
                           .arg(handles.size()));
    return std::vector<bool>(found.begin(), found.end());
}

class ClientApplication final : public cad::Application {
public:
    explicit ClientApplication(LinkPtr link) : link(std::move(link)) {}
    quint64 MainWindowHandle() override {
        return first(call(c::Application::MainWindowHandle), QLatin1String("t")).toULongLong();
    }
    int GetWindowState() override { return intOf(call(c::Application::GetWindowState)); }
    void SetWindowState(int state) override { noneOf(call(c::Application::SetWindowState, {state})); }
    std::shared_ptr<Drawing> ActiveDrawing() override {
        return std::make_shared<ClientDrawing>(link, pathOf(call(c::Application::ActiveDrawing)));
    }
    void Activate() override { noneOf(call(c::Application::Activate)); }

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
            throw CadError(
                withDetail(QStringLiteral("D-Bus セッションバスが応答しません．"), owned.error().message()));
        if (owned.value())
            return true;
        const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
        if (activatable.isValid() && activatable.value().contains(name))
            return false;
        throw CadError(withDetail(QStringLiteral("CAD アプリケーション %1 が登録されていません．"
                                                 "インストールして起動してください．")
                                      .arg(kRegisteredName),
                                  QStringLiteral("D-Bus: %1").arg(name)),
                       QStringLiteral("NotRegistered"));
    }

    std::shared_ptr<Application> GetApplication() override {
        const QDBusReply<QString> owner = connectedInterface()->serviceOwner(name);
        if (!owner.isValid() || owner.value().isEmpty())
            throw CadError(
                withDetail(
                    QStringLiteral("CAD アプリケーション %1 が起動していません．").arg(kRegisteredName),
                    QStringLiteral("D-Bus: %1").arg(name)),
                QStringLiteral("NotRunning"));
        return std::make_shared<ClientApplication>(std::make_shared<const Link>(bus, owner.value()));
    }

    // An identity is the serving process's unique name and the drawing's path.
    std::shared_ptr<Drawing> DrawingOf(const QString& identity) override {
        const qsizetype space = identity.indexOf(QLatin1Char(' '));
        if (space <= 0 || !identity.startsWith(QLatin1Char(':')))
            return nullptr;
        return std::make_shared<ClientDrawing>(std::make_shared<const Link>(bus, identity.left(space)),
                                               identity.mid(space + 1));
    }

    // Only signals of the process that owns the CAD's name reach here (the bus follows the owner).
    void WatchActivations(std::function<void(const QString&, const QString&)> activated) override {
        if (!receiver) {
            if (!activated)
                return;
            receiver = std::make_unique<ActivationReceiver>();
            bus.connect(name, wire::kApplicationPath, QLatin1String(c::Application::Interface),
                        QLatin1String(c::Application::ObjectActivated), receiver.get(),
                        SLOT(received(QDBusMessage)));
        }
        receiver->activated = std::move(activated);
    }

private:
    QDBusConnectionInterface* connectedInterface() {
        if (!bus.isConnected() || !bus.interface())
            throw CadError(withDetail(QStringLiteral("D-Bus セッションバスに接続できません．"),
                                      bus.lastError().message()),
                           QStringLiteral("Disconnected"));
        return bus.interface();
    }

    QDBusConnection bus;
    QString name;
    std::unique_ptr<ActivationReceiver> receiver;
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
