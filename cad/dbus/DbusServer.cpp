// Serves a drawing over D-Bus: one virtual object below /Gcad dispatches every call by path.
#include "cad/dbus/DbusServer.h"

#include "cad/TextRecords.h"
#include "cad/dbus/Contract.h"
#include "cad/dbus/DbusCad.h"
#include "cad/dbus/Wire.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>

#include <algorithm>
#include <limits>

namespace cad::dbus {

namespace c = contract;

namespace {

// What a path names. Paths below another document than the open one name objects that are gone.
struct Target {
    // None stays for any path that names nothing served, including a well-numbered path with an
    // unknown tail.
    enum Kind { None, Application, Drawing, Sets, Set, Entity } kind = None;
    bool closed = false;  // below another document than the open one
    bool earlier = false; // below a document opened before the open one
    // Set only when the path parses as Set; -1 otherwise.
    int setId = -1;
    // Filled only for Entity paths, with the last element as the path carried it.
    QString handle;
};

// Resolves a path against the open document number. It reads the number between the drawings
// prefix and the next slash, then compares the whole path with the paths wire builds from that
// number. A path of another number keeps its kind but is marked closed. It is also marked earlier
// if the number is lower: with document 3 open, a set path under drawing 2 comes back as Set,
// closed and earlier, and one under drawing 4 comes back as closed only.
Target parsePath(const QString& path, int document) {
    Target t;
    // The application path is matched exactly, so it never carries a document number or a closed
    // mark.
    if (path == wire::kApplicationPath) {
        t.kind = Target::Application;
        return t;
    }
    const QString drawings = wire::kDrawingsPath + QLatin1Char('/');
    if (!path.startsWith(drawings))
        return t;
    // The segment runs to the next slash, or to the end when there is none; mid with -1 then takes
    // the rest.
    const qsizetype slash = path.indexOf(QLatin1Char('/'), drawings.size());
    bool numbered = false;
    // toInt fails on an empty or non-numeric segment, and such a path is left as None with closed
    // false.
    const int n = path.mid(drawings.size(), slash < 0 ? -1 : slash - drawings.size()).toInt(&numbered);
    if (!numbered)
        return t;
    const QString drawing = wire::drawingPath(n);
    const QString sets = wire::selectionSetsPath(drawing);
    // An entity path with an empty handle is the prefix that every entity path of that drawing
    // starts with.
    const QString entities = wire::entityPath(drawing, QString());
    if (path == drawing) {
        t.kind = Target::Drawing;
    } else if (path == sets) {
        t.kind = Target::Sets;
    } else if (path.startsWith(sets + QLatin1Char('/'))) {
        bool ok = false;
        // The whole rest must be an integer: a tail such as "5/x" fails toInt and the path falls
        // back to None.
        t.setId = path.mid(sets.size() + 1).toInt(&ok);
        t.kind = ok ? Target::Set : Target::None;
    } else if (path.startsWith(entities)) {
        t.handle = path.mid(entities.size());
        // A handle that is not a valid path element cannot name an entity, so the path names
        // nothing.
        t.kind = wire::isPathElement(t.handle) ? Target::Entity : Target::None;
    }
    // These are set for every numbered path, whatever the kind, so the caller decides what a
    // closed None means.
    t.closed = n != document;
    t.earlier = n < document;
    return t;
}

// Each entity path advertises the entity, block reference and text interfaces alike, whatever the
// entity's class; None offers nothing.
QStringList interfacesOf(Target::Kind kind) {
    switch (kind) {
    case Target::Application:
        return {c::Application::Interface, c::Scripting::Interface};
    case Target::Drawing:
        return {c::Drawing::Interface};
    case Target::Sets:
        return {c::SelectionSets::Interface};
    case Target::Set:
        return {c::SelectionSet::Interface};
    case Target::Entity:
        return {c::Entity::Interface, c::BlockReference::Interface, c::Text::Interface};
    case Target::None:
        break;
    }
    return {};
}

// The in-signatures of the contract's methods that offered lets through, by "interface.method".
QHash<QString, const char*> offeredSignatures(const DbusServer::MethodFilter& offered) {
    QHash<QString, const char*> signatures;
    for (const auto& m : c::kMethods) {
        const QString interface = QLatin1String(m.interface);
        const QString method = QLatin1String(m.method);
        if (!offered || offered(interface, method))
            signatures.insert(interface + QLatin1Char('.') + method, m.in);
    }
    return signatures;
}

// Linear scan of the contract's interfaces; an unknown name gives an empty string, which adds
// nothing to an introspection document.
QString interfaceXml(const QString& interface) {
    for (const auto& i : c::kInterfaces)
        if (interface == QLatin1String(i.interface))
            return QString::fromUtf8(i.xml);
    return {};
}

// Elements that arrived wrapped as QDBusVariant are replaced by the value inside them; all other
// elements are kept as they came.
QVariantList unwrapVariants(const QVariant& arg) {
    QVariantList list = qdbus_cast<QVariantList>(arg);
    for (QVariant& v : list)
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
            v = qvariant_cast<QDBusVariant>(v).variant();
    return list;
}

QDBusObjectPath objectPath(const QString& path) {
    return QDBusObjectPath(path);
}

} // namespace

// Registered with SubPath at /Gcad, so every call to any path below it arrives here. The calls are
// then resolved against the document number the model holds at that moment.
class ServerObject final : public QDBusVirtualObject {
public:
    ServerObject(ServedDrawing& model, ScriptingHost* host) : model(model), host(host) {
        // Registered before any message reaches handleMessage, so the wire record types can be
        // demarshalled from the first call on.
        wire::registerTypes();
    }

    // The methods served, with their in-signatures; every other is answered as unknown.
    QHash<QString, const char*> signatures = offeredSignatures(nullptr);
    // When set, it runs before each dispatched call, inside the same try. An exception it throws
    // becomes the call's error reply, and the call itself is not run.
    std::function<void(const QString&, const QString&)> callHook;

    // Closes the undo groups that client left open in the open drawing (those of a drawing closed since
    // ended with it).
    void clientGone(const QString& client) {
        // take removes the entry, so a second report for the same client finds default Marks with
        // a zero count. Example: Marks {3, 2} with document 3 open ends two groups; with document
        // 4 open it ends none.
        const Marks marks = openMarks.take(client);
        for (int open = marks.document == model.documentNumber() ? marks.count : 0; open > 0; --open) {
            try {
                model.drawing()->EndUndoMark();
            } catch (const CadError&) {
                // an injected fault: the group stays as the model has it
            }
        }
        // Without this the client would stay watched after leaving. A later StartUndoMark from the
        // same name adds it back through watch().
        if (watcher)
            watcher->removeWatchedService(client);
    }

    // Gives only the interface XML for the path, without child nodes. A path under another
    // document gives nothing, so old paths look empty.
    QString introspect(const QString& path) const override {
        QString out;
        const Target t = parse(path);
        if (!t.closed)
            for (const QString& i : interfacesOf(t.kind))
                out += interfaceXml(i);
        return out;
    }

    Target parse(const QString& path) const { return parsePath(path, model.documentNumber()); }
    QString drawingPath() const { return wire::drawingPath(model.documentNumber()); }

    // Child nodes are listed only for /Gcad, the drawings path and the open drawing. Selection
    // sets and entities are reachable but never listed as children.
    QString introspectDocument(const QString& path) const {
        QString doc = QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                                     "introspect.dtd\">\n<node>\n");
        doc += introspect(path);
        // "/Gcad" is spelled here as in start(), so both must change together.
        if (path == QLatin1String("/Gcad"))
            doc += QStringLiteral("<node name=\"Application\"/><node name=\"Drawings\"/>\n");
        else if (path == wire::kDrawingsPath)
            doc += QStringLiteral("<node name=\"%1\"/>\n").arg(model.documentNumber());
        else if (path == drawingPath())
            doc += QStringLiteral("<node name=\"SelectionSets\"/>\n");
        return doc + QStringLiteral("</node>\n");
    }

    // The checks run in a fixed order: introspection, earlier drawing, existence, interface,
    // method, signature, and only then dispatch. Each failing check sends its own error reply and
    // returns true, so Qt treats the message as handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Only method calls are answered; returning false leaves signals and replies to Qt.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const Target target = parse(message.path());
        const QString interface = message.interface();
        const QString member = message.member();
        // Introspection is answered before the existence check, so any path, even one naming
        // nothing, gets a document.
        if (interface == QLatin1String("org.freedesktop.DBus.Introspectable") &&
            member == QLatin1String("Introspect")) {
            connection.send(message.createReply(introspectDocument(message.path())));
            return true;
        }
        // A path of a later-numbered drawing is closed but not earlier, so it fails as an unknown
        // object below. An earlier path of kind None does the same.
        if (target.earlier && target.kind != Target::None) {
            // Handles repeat from drawing to drawing: a call for a closed one must fail as such, never
            // look like a text merely gone.
            connection.send(message.createErrorReply(wire::kErrorPrefix + QStringLiteral("OtherDrawing"),
                                                     otherDrawing(message.path()).message()));
            return true;
        }
        if (!exists(target)) {
            connection.send(message.createErrorReply(
                QDBusError::UnknownObject, QStringLiteral("No object at \"%1\".").arg(message.path())));
            return true;
        }
        // The interface must be one of those interfacesOf lists for the kind. Example: a Text call
        // on a selection set path is refused here.
        if (!interfacesOf(target.kind).contains(interface)) {
            connection.send(message.createErrorReply(
                QDBusError::UnknownInterface,
                QStringLiteral("No interface \"%1\" at \"%2\".").arg(interface, message.path())));
            return true;
        }
        // value() gives nullptr for a missing key, which covers both methods not in the contract
        // and those removed by offerOnly.
        const char* in = signatures.value(interface + QLatin1Char('.') + member);
        if (!in) {
            connection.send(message.createErrorReply(
                QDBusError::UnknownMethod,
                QStringLiteral("No method \"%1\" in \"%2\".").arg(member, interface)));
            return true;
        }
        // The exact match against the contract's in-signature is what lets every handler below
        // index args without checking their count or types.
        if (message.signature() != QLatin1String(in)) {
            connection.send(message.createErrorReply(
                wire::kErrorPrefix + QStringLiteral("InvalidArgs"),
                QStringLiteral("%1.%2 takes \"%3\", not \"%4\".")
                    .arg(interface, member, QLatin1String(in), message.signature())));
            return true;
        }
        try {
            if (callHook)
                callHook(interface, member);
            QVariantList out;
            // A false return means the handler took the reply into its own hands, so nothing may
            // be sent here.
            if (!dispatch(target, interface, member, message, connection, out))
                return true; // the reply comes later
            connection.send(message.createReply(out));
        } catch (const CadError& e) {
            // The error name is the wire prefix plus the CadError's kind, so clients can tell the
            // failures apart by name.
            connection.send(message.createErrorReply(wire::kErrorPrefix + e.kind(), e.message()));
        } catch (const std::exception& e) {
            connection.send(message.createErrorReply(wire::kErrorPrefix + QStringLiteral("Failed"),
                                                     QString::fromUtf8(e.what())));
        }
        return true;
    }

private:
    // Whether the object a path names is there: in the open drawing, a set not deleted, an entity not
    // erased.
    bool exists(const Target& t) const {
        // Closed paths fail first, so a set or handle that exists in the open drawing is never
        // reached through another drawing's number.
        if (t.closed)
            return false;
        switch (t.kind) {
        case Target::None:
            return false;
        case Target::Set:
            return model.hasSelectionSet(t.setId);
        case Target::Entity:
            return model.contains(t.handle);
        // Application, Drawing and Sets always exist while their path is the open one.
        default:
            return true;
        }
    }

    // Fills out and returns true, or returns false when it will send the reply itself later.
    bool dispatch(const Target& t, const QString& interface, const QString& m, const QDBusMessage& msg,
                  const QDBusConnection& connection, QVariantList& out) {
        // Copied once from the message; the handlers that need the message itself for a delayed
        // reply or for the sender take msg instead.
        const QVariantList args = msg.arguments();
        switch (t.kind) {
        case Target::Application:
            if (interface == QLatin1String(c::Scripting::Interface))
                return scripting(m, args, out);
            return application(m, args, out);
        case Target::Drawing:
            return drawing(m, msg, connection, out);
        case Target::Sets:
            return sets(m, args, out);
        case Target::Set:
            return set(t.setId, m, msg, connection, out);
        case Target::Entity:
            // The interface already passed the check in handleMessage, so anything neither Entity
            // nor BlockReference is Text.
            if (interface == QLatin1String(c::Entity::Interface))
                return entity(t.handle, m, out);
            if (interface == QLatin1String(c::BlockReference::Interface))
                return blockReference(t.handle, m, out);
            return text(t.handle, m, args, out);
        case Target::None:
            break;
        }
        // Unreached in practice, since exists() rejects None before dispatch.
        return true;
    }

    // A contract member not matched here still succeeds, with an empty reply.
    bool application(const QString& m, const QVariantList& args, QVariantList& out) {
        auto app = model.application();
        if (m == QLatin1String(c::Application::MainWindowHandle))
            out << QVariant::fromValue<quint64>(app->MainWindowHandle());
        else if (m == QLatin1String(c::Application::GetWindowState))
            out << app->GetWindowState();
        else if (m == QLatin1String(c::Application::SetWindowState))
            app->SetWindowState(args[0].toInt());
        else if (m == QLatin1String(c::Application::Activate))
            app->Activate();
        else if (m == QLatin1String(c::Application::ActiveDrawing)) {
            // ActiveDrawing is called for its effect and for any failure it throws. The returned
            // path is always built from the open document number.
            app->ActiveDrawing();
            out << QVariant::fromValue(objectPath(drawingPath()));
        }
        return true;
    }

    // The five batch and queue methods work on the model alone. Every other Scripting method needs
    // a host and fails as NotSupported without one.
    bool scripting(const QString& m, const QVariantList& args, QVariantList& out) {
        if (m == QLatin1String(c::Scripting::ReadItems)) {
            readItems(args, out);
            return true;
        }
        if (m == QLatin1String(c::Scripting::WriteItems)) {
            writeItems(args, out);
            return true;
        }
        if (m == QLatin1String(c::Scripting::FindItems)) {
            findItems(args, out);
            return true;
        }
        if (m == QLatin1String(c::Scripting::QueuePick)) {
            model.queuePick(args[0].toStringList());
            return true;
        }
        if (m == QLatin1String(c::Scripting::QueueCancel)) {
            model.queueCancel();
            return true;
        }
        if (!host)
            throw CadError(QStringLiteral("%1 is not supported by this server.").arg(m),
                           QStringLiteral("NotSupported"));
        if (m == QLatin1String(c::Scripting::Open))
            host->open(args[0].toString());
        else if (m == QLatin1String(c::Scripting::Save))
            host->save();
        else if (m == QLatin1String(c::Scripting::SaveAs))
            host->saveAs(args[0].toString());
        else if (m == QLatin1String(c::Scripting::Undo))
            out << host->undo();
        else if (m == QLatin1String(c::Scripting::Redo))
            out << host->redo();
        else if (m == QLatin1String(c::Scripting::DoubleClick))
            host->doubleClick(args[0].toString());
        return true;
    }

    // The reads one by one, on this side of the bus: the model sees the calls it would see from them.
    void readItems(const QVariantList& args, QVariantList& out) {
        // The set is named by path in the arguments, not by the call's own path, so it is parsed
        // and checked here.
        const QString setPath = qvariant_cast<QDBusObjectPath>(args[0]).path();
        const Target t = parse(setPath);
        if (t.kind != Target::Set)
            throw CadError(QStringLiteral("\"%1\" is not a selection set.").arg(setPath),
                           QStringLiteral("NotFound"));
        if (t.closed)
            throw otherDrawing(setPath);
        const int first = args[1].toInt();
        const int count = args[2].toInt();
        // The sum first + count must fit in an int so that first + i never overflows. Example:
        // first 2147483600 and count 100 are refused, and the message computes the last index in
        // 64 bits.
        if (first < 0 || count < 0 || first > std::numeric_limits<int>::max() - count)
            throw CadError(QStringLiteral("No items %1 to %2.").arg(first).arg(qint64(first) + count - 1),
                           QStringLiteral("InvalidArgs"));
        auto s = model.selectionSetById(t.setId);
        wire::ItemRecords records;
        // Reserving at most 65536 keeps a huge count from allocating before any item has been
        // read.
        records.reserve(std::min(count, 1 << 16)); // the set may hold fewer: Item then fails
        for (int i = 0; i < count; ++i)
            records << wire::toWire(readPickedItem(*s, first + i));
        out << QVariant::fromValue(records);
    }

    // The failure of a batch addressed to a drawing that is no longer open.
    CadError otherDrawing(const QString& path) const {
        return CadError(QStringLiteral("\"%1\" belongs to a drawing that is no longer open; the open drawing "
                                       "is \"%2\".")
                            .arg(path, drawingPath()),
                        QStringLiteral("OtherDrawing"));
    }

    // The open drawing, when path (a batch's drawing argument) names it; else the batch fails.
    std::shared_ptr<cad::Drawing> addressedDrawing(const QVariant& arg) const {
        const QString path = qvariant_cast<QDBusObjectPath>(arg).path();
        const Target t = parse(path);
        // The kind is checked before closed, so a set or entity path fails as InvalidArgs even
        // when it belongs to another drawing.
        if (t.kind != Target::Drawing)
            throw CadError(QStringLiteral("\"%1\" is not a drawing.").arg(path),
                           QStringLiteral("InvalidArgs"));
        if (t.closed)
            throw otherDrawing(path);
        return model.drawing();
    }

    // The writes one by one, on this side of the bus, as the calls of each item would reach the model, in
    // one undo group of their own (nested in the one the client may hold open).
    void writeItems(const QVariantList& args, QVariantList& out) {
        auto dwg = addressedDrawing(args[0]);
        const auto items = qdbus_cast<wire::WriteRecords>(args[1]);
        const UndoGroup group(*dwg); // one step however the client batches its writes
        int applied = 0;
        // Items are applied in order and stop at the first failure. Items already applied stay
        // applied inside the same group.
        for (const wire::WriteRecord& item : items) {
            // step records the last stage reached, and that stage is what the failure reply
            // reports.
            WriteStep step = WriteStep::Lookup;
            QString failure;
            QString message;
            try {
                lookUp(*dwg, item.handle);
                step = WriteStep::Cast;
                auto entity = model.entityObject(item.handle);
                wire::requireText(entity->ClassName());
                auto text = std::static_pointer_cast<cad::Text>(entity);
                // A negative place means no placement for this item.
                if (item.place >= 0) {
                    step = WriteStep::Place;
                    placeText(*text, item.place, wire::fromWire(item.point));
                }
                if (item.erase) {
                    step = WriteStep::Write;
                    text->Erase();
                } else {
                    step = WriteStep::GetContents;
                    const QString contents = text->GetContents();
                    step = WriteStep::Write;
                    // Contents are written only when they differ, so an unchanged item makes no
                    // write.
                    if (contents != item.contents)
                        text->SetContents(item.contents);
                    // Update runs only after a placement, not after a contents change alone.
                    if (item.place >= 0)
                        text->Update();
                }
                ++applied;
                // Skips the failure reply below; only a failing item reaches it.
                continue;
            } catch (const CadError& e) {
                failure = e.kind();
                message = e.message();
            } catch (const std::exception& e) {
                failure = QStringLiteral("Failed");
                message = QString::fromUtf8(e.what());
            }
            // The failure reply is the count applied so far, the failing step, the error name and
            // its message. Example: with three items and the second failing at Cast, the reply is
            // 1, int(Cast), the prefix plus the kind, and the message.
            out << applied << int(step) << wire::kErrorPrefix + failure << message;
            return;
        }
        // On success, applied equals the number of items, step is 0 and both strings are empty.
        out << applied << 0 << QString() << QString();
    }

    // The lookups and casts one by one: whether each handle names a text of the open drawing.
    void findItems(const QVariantList& args, QVariantList& out) {
        auto dwg = addressedDrawing(args[0]);
        const QStringList handles = args[1].toStringList();
        QList<bool> found;
        found.reserve(handles.size());
        for (const QString& handle : handles) {
            bool text = false;
            try {
                lookUp(*dwg, handle);
                text = isTextClass(model.entityObject(handle)->ClassName());
            } catch (const CadError& e) {
                if (e.kind() != QLatin1String("NotFound"))
                    throw;
            }
            found << text;
        }
        out << QVariant::fromValue(found);
    }

    // Drawing.ObjectByHandle as the bus serves it: a handle that no path can carry names no entity.
    static void lookUp(cad::Drawing& dwg, const QString& handle) {
        if (!wire::isPathElement(handle))
            throw CadError(QStringLiteral("No entity bears the handle \"%1\".").arg(handle),
                           QStringLiteral("NotFound"));
        dwg.ObjectByHandle(handle);
    }

    bool drawing(const QString& m, const QDBusMessage& msg, const QDBusConnection& connection,
                 QVariantList& out) {
        const QVariantList args = msg.arguments();
        auto dwg = model.drawing();
        if (m == QLatin1String(c::Drawing::SelectionSets)) {
            dwg->SelectionSets();
            out << QVariant::fromValue(objectPath(wire::selectionSetsPath(drawingPath())));
        } else if (m == QLatin1String(c::Drawing::ObjectByHandle)) {
            const QString handle = args[0].toString();
            lookUp(*dwg, handle);
            out << QVariant::fromValue(entityPath(handle));
        } else if (m == QLatin1String(c::Drawing::Regenerate)) {
            dwg->Regenerate();
        } else if (m == QLatin1String(c::Drawing::StartUndoMark)) {
            // A drawing without undo groups fails here, before anything is counted for the client.
            if (!dwg->StartUndoMark())
                throw CadError(QStringLiteral("This drawing has no undo groups."),
                               QStringLiteral("NotSupported"));
            // Groups are counted per sender's unique name; operator[] creates a zeroed entry for a
            // new client.
            Marks& marks = openMarks[msg.service()];
            // A count left from an earlier document is dropped rather than carried over into this
            // one.
            if (marks.document != model.documentNumber())
                marks = {model.documentNumber(), 0}; // those of a closed drawing ended with it
            ++marks.count;
            // Watching starts at the first group, so a client that leaves with groups open has
            // them closed for it.
            watch(msg.service(), connection);
        } else if (m == QLatin1String(c::Drawing::EndUndoMark)) {
            // Only the groups a client opened in this drawing are its to close.
            auto open = openMarks.find(msg.service());
            // An EndUndoMark with no group open by this client in this drawing is ignored and
            // still answered as a success. Example: one group opened in document 3, ended after
            // document 4 opened, ends nothing.
            if (open != openMarks.end() && open->document == model.documentNumber()) {
                dwg->EndUndoMark();
                // The entry goes at zero, so clientGone finds nothing to close for that client.
                if (--open->count == 0)
                    openMarks.erase(open);
            }
        } else if (m == QLatin1String(c::Drawing::FullName)) {
            out << dwg->FullName();
        } else if (m == QLatin1String(c::Drawing::Name)) {
            out << dwg->Name();
        } else if (m == QLatin1String(c::Drawing::Highlight)) {
            dwg->Highlight(args[0].toStringList());
        }
        return true;
    }

    // The single watcher is created on first use on the calling connection. Its lambda captures
    // this, and the object owns the watcher, so the lambda cannot outlive the object.
    void watch(const QString& client, const QDBusConnection& connection) {
        if (!watcher) {
            watcher = std::make_unique<QDBusServiceWatcher>();
            watcher->setConnection(connection);
            watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
            QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceUnregistered, watcher.get(),
                             [this](const QString& name) { clientGone(name); });
        }
        // An already watched client needs no second registration check.
        if (watcher->watchedServices().contains(client))
            return;
        watcher->addWatchedService(client);
        // A client that left before the watch began is never reported: look once.
        QDBusConnectionInterface* bus = connection.interface();
        // The check is a blocking bus call. Without a bus interface the check is skipped and the
        // watcher alone must report the client.
        if (bus && !bus->isServiceRegistered(client).value())
            clientGone(client);
    }

    bool sets(const QString& m, const QVariantList& args, QVariantList& out) {
        // SelectionSets is called on every call, so its failures surface for Count, Item and Add
        // alike.
        auto all = model.drawing()->SelectionSets();
        if (m == QLatin1String(c::SelectionSets::Count))
            out << all->Count();
        else if (m == QLatin1String(c::SelectionSets::Item))
            out << setPath(*all->Item(args[0].toInt()));
        else if (m == QLatin1String(c::SelectionSets::Add))
            out << setPath(*all->Add(args[0].toString()));
        return true;
    }

    // The set's id comes from the model, so the returned path is one that parsePath and
    // hasSelectionSet will resolve.
    QVariant setPath(const cad::SelectionSet& s) {
        return QVariant::fromValue(
            objectPath(wire::selectionSetPath(drawingPath(), model.selectionSetId(s))));
    }

    QVariant entityPath(const QString& handle) const {
        return QVariant::fromValue(objectPath(wire::entityPath(drawingPath(), handle)));
    }

    bool set(int id, const QString& m, const QDBusMessage& msg, const QDBusConnection& connection,
             QVariantList& out) {
        const QVariantList args = msg.arguments();
        auto s = model.selectionSetById(id);
        if (m == QLatin1String(c::SelectionSet::Name)) {
            out << s->Name();
        } else if (m == QLatin1String(c::SelectionSet::Clear)) {
            s->Clear();
        } else if (m == QLatin1String(c::SelectionSet::Delete)) {
            s->Delete();
        } else if (m == QLatin1String(c::SelectionSet::Count)) {
            out << s->Count();
        } else if (m == QLatin1String(c::SelectionSet::Item)) {
            auto e = s->Item(args[0].toInt());
            // The entity's path is built from the handle the model reports for it, in the open
            // drawing.
            out << entityPath(model.handleOf(*e));
        } else if (m == QLatin1String(c::SelectionSet::PickOnScreen)) {
            // The filter values arrive as variants; unwrapVariants turns them into plain values to
            // pair with the types.
            const QList<qint16> types = qdbus_cast<QList<qint16>>(args[0]);
            const QVariantList values = unwrapVariants(args[1]);
            // The reply is left to the callback, which sends exactly one: an error with the
            // CadError's kind, or an empty success.
            msg.setDelayedReply(true);
            QDBusConnection bus = connection;
            // msg and a copy of the connection are captured by value, so the callback does not
            // depend on this call's frame.
            model.pickAsync(s, types, values, [msg, bus](std::optional<CadError> error) {
                bus.send(error ? msg.createErrorReply(wire::kErrorPrefix + error->kind(), error->message())
                               : msg.createReply());
            });
            return false;
        }
        return true;
    }

    bool entity(const QString& handle, const QString& m, QVariantList& out) {
        auto e = model.entityObject(handle);
        if (m == QLatin1String(c::Entity::ClassName))
            out << e->ClassName();
        else if (m == QLatin1String(c::Entity::Handle))
            out << e->Handle();
        return true;
    }

    bool blockReference(const QString& handle, const QString& m, QVariantList& out) {
        if (m != QLatin1String(c::BlockReference::GetAttributes))
            return true;
        QList<QDBusObjectPath> paths;
        // Each attribute becomes an entity path of the open drawing, built from the handle the
        // model reports for it.
        for (const auto& a : model.entityObject(handle)->GetAttributes())
            paths << objectPath(wire::entityPath(drawingPath(), model.handleOf(*a)));
        out << QVariant::fromValue(paths);
        return true;
    }

    // The point arrives as a list of doubles that wire converts into a Point.
    static Point pointArg(const QVariant& arg) { return wire::fromWire(qdbus_cast<QList<double>>(arg)); }

    bool text(const QString& handle, const QString& m, const QVariantList& args, QVariantList& out) {
        // Every Text call on an entity path comes here with the path's handle, after the signature
        // check has fixed the argument types.
        auto t = std::static_pointer_cast<cad::Text>(model.entityObject(handle));
        if (m == QLatin1String(c::Text::GetContents))
            out << t->GetContents();
        else if (m == QLatin1String(c::Text::SetContents))
            t->SetContents(args[0].toString());
        else if (m == QLatin1String(c::Text::GetAlignment))
            out << t->GetAlignment();
        else if (m == QLatin1String(c::Text::SetAlignment))
            t->SetAlignment(args[0].toInt());
        else if (m == QLatin1String(c::Text::GetInsertionPoint))
            out << QVariant::fromValue(wire::toWire(t->GetInsertionPoint()));
        else if (m == QLatin1String(c::Text::SetInsertionPoint))
            t->SetInsertionPoint(pointArg(args[0]));
        else if (m == QLatin1String(c::Text::GetAlignmentPoint))
            out << QVariant::fromValue(wire::toWire(t->GetAlignmentPoint()));
        else if (m == QLatin1String(c::Text::SetAlignmentPoint))
            t->SetAlignmentPoint(pointArg(args[0]));
        else if (m == QLatin1String(c::Text::Layer))
            out << t->Layer();
        else if (m == QLatin1String(c::Text::Copy))
            out << entityPath(model.handleOf(*t->Copy()));
        else if (m == QLatin1String(c::Text::Update))
            t->Update();
        else if (m == QLatin1String(c::Text::Erase))
            t->Erase();
        return true;
    }

    ServedDrawing& model;
    ScriptingHost* host;
    // Undo groups open per client (its unique name) and the drawing they were opened in, closed for it
    // when it leaves the bus.
    struct Marks {
        // The document number in which the groups were opened; groups counted for any other
        // document are never ended.
        int document = 0;
        int count = 0;
    };
    QHash<QString, Marks> openMarks;
    // Created on the first StartUndoMark and kept until the object is destroyed.
    std::unique_ptr<QDBusServiceWatcher> watcher;
};

struct DbusServer::Impl {
    ServedDrawing& model;
    QDBusConnection connection;
    ServerObject object;
    QString serviceName; // asked for, held or waited for
    // Whether this connection owns the name now; with a queued request it stays false until the
    // bus hands the name over.
    bool holding = false;
    // Set once the virtual object is registered, so stop() unregisters it only once.
    bool registered = false;

    Impl(ServedDrawing& model, QDBusConnection connection, ScriptingHost* host)
        : model(model), connection(std::move(connection)), object(model, host) {}
};

DbusServer::DbusServer(ServedDrawing& model, QDBusConnection connection, ScriptingHost* host, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(model, std::move(connection), host)) {}

// Releases the name and the objects before the connection and the object go.
DbusServer::~DbusServer() {
    stop();
}

// Registers the objects first, then asks for the name with queueing. It returns whether the name
// is already held; a later handover is reported through nameAcquired.
bool DbusServer::start(const QString& serviceName) {
    // A restart first drops the previous name, signal connections and registration.
    stop();
    if (!d->connection.isConnected())
        throw CadError(
            QStringLiteral("Not connected to the bus: %1").arg(d->connection.lastError().message()));
    if (!d->connection.registerVirtualObject(QStringLiteral("/Gcad"), &d->object, QDBusConnection::SubPath))
        throw CadError(QStringLiteral("The objects below /Gcad could not be registered on the bus."));
    d->registered = true;
    const QString name = serviceName.isEmpty() ? QString::fromLatin1(kServiceName) : serviceName;
    d->serviceName = name;
    // The bus tells each change of the name's owner to this connection (NameAcquired, NameLost).
    QDBusConnectionInterface* bus = d->connection.interface();
    // The lambdas react only to this server's own name and only on a change of state. A signal and
    // the registration reply that arrive for the same handover therefore emit once between them.
    connect(bus, &QDBusConnectionInterface::serviceRegistered, this, [this](const QString& taken) {
        if (taken == d->serviceName && !d->holding) {
            d->holding = true;
            emit nameAcquired();
        }
    });
    connect(bus, &QDBusConnectionInterface::serviceUnregistered, this, [this](const QString& lost) {
        if (lost == d->serviceName && d->holding) {
            d->holding = false;
            emit nameLost();
        }
    });
    // QueueService leaves the request waiting while another connection owns the name.
    // DontAllowReplacement keeps later requests from taking it away once held.
    auto reply = bus->registerService(name, QDBusConnectionInterface::QueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        const QString why = reply.error().message();
        // stop() undoes the registration and the connections made above before the error is
        // thrown.
        stop();
        throw CadError(QStringLiteral("The bus name \"%1\" could not be asked for: %2").arg(name, why));
    }
    // The guard covers a serviceRegistered signal that was handled before this reply.
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered && !d->holding) {
        d->holding = true;
        emit nameAcquired();
    }
    return d->holding;
}

bool DbusServer::serving() const {
    return d->holding;
}

void DbusServer::offerOnly(const MethodFilter& offered) {
    // The table is replaced for later calls only. Introspection still shows every contract method,
    // since its XML comes from the contract.
    d->object.signatures = offeredSignatures(offered);
}

void DbusServer::setCallHook(std::function<void(const QString&, const QString&)> hook) {
    d->object.callHook = std::move(hook);
}

void DbusServer::objectActivated(const QString& handle) {
    // No signal is sent while the name is not held, including while waiting in the queue.
    if (!d->holding)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(wire::kApplicationPath, QLatin1String(c::Application::Interface),
                                   QLatin1String(c::Application::ObjectActivated));
    // The signal carries the open drawing's path and the handle exactly as given.
    signal << QVariant::fromValue(QDBusObjectPath(wire::drawingPath(d->model.documentNumber()))) << handle;
    d->connection.send(signal);
}

// Safe to call twice: both parts are guarded by state they clear.
void DbusServer::stop() {
    if (!d->serviceName.isEmpty()) {
        // The name lambdas are disconnected before the name is released, so stop() itself never
        // emits nameLost.
        disconnect(d->connection.interface(), nullptr, this, nullptr);
        d->connection.interface()->unregisterService(d->serviceName);
        d->serviceName.clear();
        d->holding = false;
    }
    if (d->registered) {
        // UnregisterTree removes /Gcad together with every path below it.
        d->connection.unregisterObject(QStringLiteral("/Gcad"), QDBusConnection::UnregisterTree);
        d->registered = false;
    }
}

} // namespace cad::dbus
