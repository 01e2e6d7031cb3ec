// Keeps the CAD's highlight on the texts of the lines the editor's caret rests on.
#pragma once

#include "cad/Cad.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace cad {

// What the CAD should show highlighted: these handles in the drawing of that identity.
struct HighlightWish {
    QString drawing;     // Drawing::Identity() of the records' drawing; empty: no drawing
    QStringList handles; // empty: nothing highlighted
    bool operator==(const HighlightWish&) const = default;
};

// Asks the CAD to highlight what the editor wishes once the caret has rested, never slowing the editor:
// requests are made without waiting for the CAD, at most one is on its way at a time, and a wish that
// changes meanwhile is sent once that one is answered (only the latest). Failures are never shown: a CAD
// that has gone is passed over, and one that cannot highlight (NotSupported) is not asked again.
// Only the drawing the wish names is asked; when the wish moves to another drawing, the highlight of the
// drawing before is cleared first.
class HighlightLink {
public:
    // wish: what should be highlighted now, or nothing while the editor must not ask (a pick or a long
    // command runs), in which case it is asked again after another rest.
    HighlightLink(std::shared_ptr<Connector> connector, std::function<std::optional<HighlightWish>()> wish,
                  int restMs = 150);
    ~HighlightLink();
    HighlightLink(const HighlightLink&) = delete;
    HighlightLink& operator=(const HighlightLink&) = delete;

    // The caret, the selection or the text changed: the wish is taken once they have rested.
    void moved();
    // On (the default) or off: off clears the highlight shown and asks nothing more.
    void setEnabled(bool on);
    bool enabled() const;
    // Whether a request waits for the CAD's answer.
    bool waiting() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace cad
