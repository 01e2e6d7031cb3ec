// The editor's highlight requests: a rest timer, one request in flight, the latest wish sent next.
#include "app/HighlightLink.h"

namespace cad {

struct HighlightLink::State : std::enable_shared_from_this<HighlightLink::State> {
    std::shared_ptr<Connector> connector;
    std::function<std::optional<HighlightWish>()> wish;
    QTimer rest;
    bool on = true;
    bool inFlight = false;
    HighlightWish wanted;
    HighlightWish shown;   // as far as the CAD was asked (a failed request counts as asked)
    QSet<QString> refused; // CADs that answered that they cannot highlight

    // The CAD a drawing's identity belongs to: the process, where the identity names one.
    static QString cadOf(const QString& drawing) { return drawing.section(QLatin1Char(' '), 0, 0); }

    void rested() {
        if (!on)
            return;
        std::optional<HighlightWish> w = wish();
        if (!w) {
            rest.start(); // not now: ask again after another rest
            return;
        }
        wanted = std::move(*w);
        send();
    }

    void send() {
        if (inFlight || !connector)
            return;
        // A highlight left in another drawing goes first.
        HighlightWish next = wanted;
        if (shown.drawing != wanted.drawing && !shown.handles.isEmpty())
            next = {shown.drawing, {}};
        if (next == shown)
            return;
        shown = next;
        if (next.drawing.isEmpty() || refused.contains(cadOf(next.drawing)))
            return send();
        std::shared_ptr<Drawing> drawing;
        try {
            drawing = connector->DrawingOf(next.drawing);
        } catch (const CadError&) {
        }
        if (!drawing)
            return send();
        inFlight = true;
        std::weak_ptr<State> self = weak_from_this();
        drawing->HighlightAsync(next.handles,
                                [self, cad = cadOf(next.drawing)](std::optional<CadError> error) {
                                    const std::shared_ptr<State> s = self.lock();
                                    if (!s)
                                        return;
                                    s->inFlight = false;
                                    if (error && error->kind() == QLatin1String("NotSupported"))
                                        s->refused.insert(cad);
                                    s->send();
                                });
    }
};

HighlightLink::HighlightLink(std::shared_ptr<Connector> connector,
                             std::function<std::optional<HighlightWish>()> wish, int restMs)
    : state(std::make_shared<State>()) {
    state->connector = std::move(connector);
    state->wish = std::move(wish);
    state->rest.setSingleShot(true);
    state->rest.setInterval(restMs);
    State* s = state.get();
    QObject::connect(&state->rest, &QTimer::timeout, [s] { s->rested(); });
}

HighlightLink::~HighlightLink() = default;

void HighlightLink::moved() {
    if (state->on)
        state->rest.start();
}

void HighlightLink::setEnabled(bool on) {
    if (state->on == on)
        return;
    state->on = on;
    if (on) {
        moved();
        return;
    }
    state->rest.stop();
    state->wanted = {state->shown.drawing, {}};
    state->send();
}

bool HighlightLink::enabled() const {
    return state->on;
}

bool HighlightLink::waiting() const {
    return state->inFlight;
}

} // namespace cad
