// Picking in view coordinates (click, window, crossing), text layout by alignment code, and the view's
// pick protocol driven by mouse and keys (offscreen).
#include "ViewOfTexts.h"
#include "cadhost/DrawingView.h"
#include "cadhost/PickGeometry.h"
#include "cadhost/Scene.h"
#include "tests/support/Cases.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace cadhost;

namespace {

using testsupport::PrintTo;

// World y runs up, view y down: world (x, y) shows at view (x, 200 - y).
const QTransform kView = QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 200);

// The values are positions in the list shapes() returns, in the same order, because pickAt and
// pickInBox answer with positions in the list they are given.
enum Shape { Line = 0, Text = 1, Strike = 2, Circle = 3 };

// Coordinates are world units that kView flips. The line lies at view y 100, the strike at view y
// 140 across the text's view box, and the circle's ring 30 pixels around view (250, 100). The
// line, strike and circle have only an outline and the text only an area, so the cases can tell a
// hit inside an area from one near a stroke.
QList<PickShape> shapes() {
    PickShape line, text, strike, circle;
    line.outline.moveTo(10, 100);
    line.outline.lineTo(90, 100);
    text.area = QPolygonF(QRectF(100, 50, 60, 20)); // view x 100-160, y 130-150
    strike.outline.moveTo(95, 60);                  // through the middle of the text, a little longer
    strike.outline.lineTo(165, 60);
    circle.outline.addEllipse(QPointF(250, 100), 30, 30);
    return {line, text, strike, circle};
}

// One click: its view position and the index of the shape it should pick, or none.
struct ClickCase {
    const char* name;
    QPointF at;
    std::optional<int> expected;
};

class ClickPick : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickPick, PicksTheExpectedShape) {
    const ClickCase& c = GetParam();
    // The tolerance is the one the view itself uses. A click 2 pixels off the line hits and one 6
    // pixels off misses, so the tolerance must reach 2 pixels but not 6.
    EXPECT_EQ(pickAt(shapes(), kView, c.at, DrawingView::kClickTolerance), c.expected);
}

// InsideATextOverALine is 1 pixel from the strike yet picks the text. OnALineJustOutsideAText lies
// at x 163, past the text's right edge at 160 but short of the strike's end at 165.
// CentreOfACircle is 30 pixels from the ring, so a circle is picked by its outline only, never by
// its inside.
INSTANTIATE_TEST_SUITE_P(Cases, ClickPick,
                         testing::Values(ClickCase{"OnALine", {50, 102}, Line},
                                         ClickCase{"BesideALineBeyondTolerance", {50, 106}, {}},
                                         ClickCase{"PastALinesEnd", {95, 100}, {}},
                                         ClickCase{"InsideATextOverALine", {130, 141}, Text},
                                         ClickCase{"OnALineJustOutsideAText", {163, 140}, Strike},
                                         ClickCase{"OnACircle", {280, 100}, Circle},
                                         ClickCase{"CentreOfACircle", {250, 100}, {}},
                                         ClickCase{"EmptySpace", {200, 20}, {}}),
                         testsupport::caseName);

// A box in view coordinates, the mode it is picked in, and the indexes expected, compared as an
// ordered list.
struct BoxCase {
    const char* name;
    QRectF box;
    BoxMode mode;
    QList<int> expected;
};

class BoxPick : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxPick, PicksTheExpectedShapes) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(pickInBox(shapes(), kView, c.box, c.mode), c.expected);
}

// A window takes only what lies wholly inside it: the first box, x 98 to 162, holds the text (100
// to 160) but not the strike (95 to 165). A crossing takes whatever it touches. A crossing wholly
// inside the text's area still takes the text, while one inside the circle meets no part of the
// ring and takes nothing. The last box, 2 pixels high, holds a stretch of the line at y 100 with
// neither of its ends inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxPick,
    testing::Values(
        BoxCase{
            "WindowAroundTheTextOnly", QRectF(QPointF(98, 125), QPointF(162, 155)), BoxMode::Window, {Text}},
        BoxCase{"WindowAroundTextAndStrike",
                QRectF(QPointF(90, 120), QPointF(170, 160)),
                BoxMode::Window,
                {Text, Strike}},
        BoxCase{"WindowOverHalfTheText", QRectF(QPointF(90, 120), QPointF(130, 160)), BoxMode::Window, {}},
        BoxCase{"CrossingOverHalfTheText",
                QRectF(QPointF(90, 120), QPointF(130, 160)),
                BoxMode::Crossing,
                {Text, Strike}},
        BoxCase{"CrossingWhollyInsideTheText",
                QRectF(QPointF(120, 131), QPointF(125, 136)),
                BoxMode::Crossing,
                {Text}},
        BoxCase{"CrossingInsideACircleTouchingNothing",
                QRectF(QPointF(245, 95), QPointF(255, 105)),
                BoxMode::Crossing,
                {}},
        BoxCase{"CrossingThroughACircle",
                QRectF(QPointF(270, 95), QPointF(290, 105)),
                BoxMode::Crossing,
                {Circle}},
        BoxCase{
            "WindowAroundACircle", QRectF(QPointF(215, 65), QPointF(285, 135)), BoxMode::Window, {Circle}},
        BoxCase{"CrossingAlongAHorizontalLine",
                QRectF(QPointF(40, 99), QPointF(60, 101)),
                BoxMode::Crossing,
                {Line}}),
    testsupport::caseName);

// The two drags move y in opposite directions, so only the horizontal direction decides the mode.
TEST(BoxMode, LeftToRightIsAWindowRightToLeftACrossing) {
    EXPECT_EQ(boxModeFor({10, 10}, {50, 5}), BoxMode::Window);
    EXPECT_EQ(boxModeFor({50, 10}, {10, 50}), BoxMode::Crossing);
}

// The rectangle spans 0 to 10 both ways. The third segment lies on y = x + 10 and meets it only at
// the corner (0, 10), so a touch on the border counts. The two misses stay at y 11 and beyond, and
// at x 11.
TEST(SegmentTouchesRect, ClipsAgainstEveryBorder) {
    const QRectF r(0, 0, 10, 10);
    EXPECT_TRUE(segmentTouchesRect({-5, 5}, {15, 5}, r)); // straight through
    EXPECT_TRUE(segmentTouchesRect({2, 2}, {3, 3}, r));   // wholly inside
    EXPECT_TRUE(segmentTouchesRect({-5, 5}, {5, 15}, r)); // touches a corner
    EXPECT_FALSE(segmentTouchesRect({-5, 11}, {5, 21}, r));
    EXPECT_FALSE(segmentTouchesRect({11, -5}, {11, 15}, r));
}

// --- text layout: the box is baseline start, baseline end, top end, top start ---

struct LayoutCase {
    const char* name;
    // The alignment code handed to TextLayout; rotation is in degrees, 90 turning the baseline a
    // quarter.
    int alignment;
    double rotation;
    // Which point of the box lands where: a corner index (0-3), or -1 for the box centre, -2 for the
    // middle of the baseline.
    int corner;
    // Where that point of the box must land, in the same coordinates as the insertion and
    // alignment points.
    QPointF expected;
};

// Index -1 takes the middle of the diagonal from corner 0 to corner 2, which is the centre of any
// parallelogram, rotated or not. Index -2 takes the middle of corners 0 and 1, which is the
// baseline.
QPointF boxPoint(const TextBox& box, int corner) {
    if (corner == -1)
        return (box[0] + box[2]) / 2;
    if (corner == -2)
        return (box[0] + box[1]) / 2;
    return box[corner];
}

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PlacesTheTextByItsAlignment) {
    const LayoutCase& c = GetParam();
    TextLayout t;
    t.contents = QStringLiteral("ABC 部品");
    t.height = 10;
    t.rotation = c.rotation;
    t.alignment = c.alignment;
    // The two points differ, so each case shows which one the code follows: cases expecting (100,
    // 50) follow the insertion point, those expecting (200, 80) the alignment point.
    t.insertion = {100, 50};
    t.alignmentPoint = {200, 80};
    const SceneText item = layoutText(t);
    ASSERT_GE(item.box.size(), 4);
    const QPointF p = boxPoint(item.box, c.corner);
    EXPECT_NEAR(p.x(), c.expected.x(), 1e-6) << c.name;
    EXPECT_NEAR(p.y(), c.expected.y(), 1e-6) << c.name;
    EXPECT_EQ(item.text, t.contents);
    // A capital's height, whatever the rotation (aligned text scales its height with its width).
    if (c.alignment != 3) {
        // Corners 0 and 3 are the baseline start and the top start, so this measures the box's
        // upright side.
        EXPECT_NEAR(QLineF(item.box[0], item.box[3]).length(), 10.0, 1e-6);
    }
}

// Codes 0 and 5 start at the insertion point. Codes 1, 2, 10, 6 and 8 put the baseline middle,
// baseline end, centre, top start and top end on the alignment point. Codes 5 and 3 end at the
// alignment point, so both points fix their width. Rotated by 90, code 0 still keeps its insertion
// point.
INSTANTIATE_TEST_SUITE_P(Cases, Layout,
                         testing::Values(LayoutCase{"LeftByInsertionPoint", 0, 0, 0, {100, 50}},
                                         LayoutCase{"CentreOnTheBaseline", 1, 0, -2, {200, 80}},
                                         LayoutCase{"RightOnTheBaseline", 2, 0, 1, {200, 80}},
                                         LayoutCase{"MiddleCentre", 10, 0, -1, {200, 80}},
                                         LayoutCase{"TopLeft", 6, 0, 3, {200, 80}},
                                         LayoutCase{"TopRight", 8, 0, 2, {200, 80}},
                                         LayoutCase{"FitStartsAtTheInsertionPoint", 5, 0, 0, {100, 50}},
                                         LayoutCase{"FitEndsAtTheAlignmentPoint", 5, 0, 1, {200, 80}},
                                         LayoutCase{"AlignedEndsAtTheAlignmentPoint", 3, 0, 1, {200, 80}},
                                         LayoutCase{"RotatedStaysOnItsInsertionPoint", 0, 90, 0, {100, 50}}),
                         testsupport::caseName);

// Three letters of height 10, turned by 90 degrees: the baseline end keeps x 0 and climbs past y
// 10. So the baseline points up, not down, and runs longer than one letter height.
TEST(Layout, RotationTurnsTheBaselineCounterClockwise) {
    TextLayout t;
    t.contents = QStringLiteral("ABC");
    t.height = 10;
    t.rotation = 90;
    const SceneText item = layoutText(t);
    EXPECT_NEAR(item.box[1].x(), 0, 1e-6);
    EXPECT_GT(item.box[1].y(), 10);
}

// %%d, %%p and %%c become the degree, plus-minus and diameter signs, %%% becomes a single percent,
// and each %%u vanishes. A lone % with no code after it stays as it is.
TEST(DisplayedText, ReplacesControlCodes) {
    EXPECT_EQ(displayedText(QStringLiteral("45%%d %%p0.5 %%c20 100%%% %%uA%%u")),
              QStringLiteral("45° ±0.5 ⌀20 100% A"));
    EXPECT_EQ(displayedText(QStringLiteral("50%")), QStringLiteral("50%"));
}

// --- the view: mouse and keys ---

class ViewPick : public testing::Test {
protected:
    // Every test starts inside a pick; tests that need no pick cancel it first.
    void SetUp() override { view.beginPick(); }
    // A world point as the view shows it, rounded to a whole pixel for the mouse events.
    QPoint at(double x, double y) const { return view.worldToView().map(QPointF(x, y)).toPoint(); }

    // The tests below find the text handled A1 under world (5, 5) and A2 under (5, 45); L1 is
    // among what a crossing from (10, 110) to (5, 3) touches.
    hosttest::ViewOfTexts shown{QPointF(0, 40)};
    Scene& scene = shown.scene;
    DrawingView& view = shown.view;
};

TEST_F(ViewPick, ClickBoxesAndEnterReturnWhatWasPicked) {
    QSignalSpy finished(&view, &DrawingView::pickFinished);
    // A plain click on the lower text adds it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(5, 5));
    EXPECT_EQ(view.pickedHandles(), QStringList{QStringLiteral("A1")});
    // A window from left to right around the upper text, then the same text again: picked once.
    QTest::mousePress(&view, Qt::LeftButton, {}, at(-5, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(60, 35));
    // Clicking A2 again leaves it picked once rather than toggling it off.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(5, 45));
    EXPECT_EQ(view.pickedHandles(), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));
    // Shift takes one out again.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, at(5, 5));
    // Return ends the pick, sending the picked handles once and leaving pick mode.
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toStringList(), QStringList{QStringLiteral("A2")});
    EXPECT_FALSE(view.picking());
}

TEST_F(ViewPick, CrossingFromRightToLeftTakesWhatItTouches) {
    QSignalSpy finished(&view, &DrawingView::pickFinished);
    // Dragging from world x 10 to 5 goes right to left on screen, so the box is a crossing.
    QTest::mousePress(&view, Qt::LeftButton, {}, at(10, 110));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(5, 3));
    // A right click finishes the pick just as Return does.
    QTest::mouseClick(&view, Qt::RightButton, {}, at(0, 0));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toStringList(),
              (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("L1")}));
}

// Escape ends the pick with pickCancelled instead of pickFinished and drops the text picked before
// it.
TEST_F(ViewPick, EscapeCancels) {
    QSignalSpy finished(&view, &DrawingView::pickFinished);
    QSignalSpy cancelled(&view, &DrawingView::pickCancelled);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(5, 5));
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_EQ(finished.size(), 0);
    EXPECT_TRUE(view.pickedHandles().isEmpty());
}

TEST_F(ViewPick, OutsideAPickClicksPickNothing) {
    view.cancelPick();
    // Outside a pick the left button is not a pick click, so this takes nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(5, 5));
    EXPECT_TRUE(view.pickedHandles().isEmpty());
}

TEST_F(ViewPick, TheWheelZoomsKeepingThePointUnderTheCursor) {
    const QPointF cursor(100, 80);
    // The world point under the cursor before the zoom; the zoom must leave it there.
    const QPointF before = view.worldToView().inverted().map(cursor);
    // Two notches towards the user: in twice by 1.25.
    QWheelEvent wheel(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    const QPointF after = view.worldToView().inverted().map(cursor);
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
    // The view starts at scale 2, which the pan cases confirm. An angle delta of 240 is two steps
    // of 120, each multiplying the scale by 1.25, so the result is 2 × 1.5625 = 3.125.
    EXPECT_NEAR(view.scale(), 2.0 * 1.5625, 1e-12);
}

// A drag with the middle button pans, in a pick too; outside a pick the left button pans as well.
struct PanCase {
    const char* name;
    Qt::MouseButton button;
    bool inAPick;
};

// Pan reuses ViewPick's set-up, so every case begins in a pick and cancels it when inAPick is
// false.
class Pan : public ViewPick, public testing::WithParamInterface<PanCase> {};

TEST_P(Pan, TheDrawingFollowsTheMouse) {
    const PanCase& c = GetParam();
    if (!c.inAPick)
        view.cancelPick();
    const QPoint from(100, 100), to(160, 70);
    const QPointF grabbed = view.worldToView().inverted().map(QPointF(from));
    QTest::mousePress(&view, c.button, {}, from);
    // The drag arrives in two moves, through (130, 90), and the world point grabbed under (100,
    // 100) must end under (160, 70).
    QTest::mouseMove(&view, QPoint(130, 90));
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, c.button, {}, to);
    const QPointF under = view.worldToView().inverted().map(QPointF(to));
    EXPECT_NEAR(under.x(), grabbed.x(), 1e-9);
    EXPECT_NEAR(under.y(), grabbed.y(), 1e-9);
    // Panning changes neither the scale, what is picked, nor whether a pick is running.
    EXPECT_EQ(view.scale(), 2.0);
    EXPECT_TRUE(view.pickedHandles().isEmpty());
    EXPECT_EQ(view.picking(), c.inAPick);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pan,
                         testing::Values(PanCase{"MiddleButtonInAPick", Qt::MiddleButton, true},
                                         PanCase{"MiddleButtonOutsideAPick", Qt::MiddleButton, false},
                                         PanCase{"LeftButtonOutsideAPick", Qt::LeftButton, false}),
                         testsupport::caseName);

TEST_F(ViewPick, ZoomExtentsShowsTheWholeDrawing) {
    // All the extents must fit in the view's rect and use more than 80% of its width, so a fit
    // that shrinks the drawing too far would fail.
    view.zoomExtents();
    const QRectF shown = view.worldToView().mapRect(scene.extents());
    EXPECT_TRUE(QRectF(view.rect()).contains(shown));
    EXPECT_GT(shown.width(), view.width() * 0.8);
}

} // namespace

// --- painting ---

TEST(PointStore, EveryRunReadsBackWholeWhateverItsLength) {
    PointStore store;
    std::vector<std::pair<std::uint32_t, std::vector<QPointF>>> runs;
    // Run lengths mix small and large, some past 65536, in no particular order. Each point holds
    // its run's number and its own position, so a read that starts in the wrong place or runs into
    // another run fails the comparison.
    for (std::size_t n : {3u, 65530u, 10u, 70000u, 1u, 65536u, 2u}) {
        std::vector<QPointF> run(n);
        for (std::size_t k = 0; k < n; ++k)
            run[k] = QPointF(double(runs.size()), double(k));
        // add returns a value that at() turns back into a pointer to the run's first point, from
        // which n points are read.
        runs.emplace_back(store.add(run.data(), n), run);
    }
    for (const auto& [first, run] : runs)
        EXPECT_TRUE(std::equal(run.begin(), run.end(), store.at(first))) << run.size();
}

// A view crowded with short lines (drawn straight into the image the painter paints on), painted
// through painters that place it elsewhere in their image or clip it: the same pixels where the view
// lies, nothing anywhere else.
TEST(ViewPaint, ACrowdedViewLandsWhereThePainterPutsItAndNowhereElse) {
    Scene scene;
    const Primitive style;
    // 3100 items, 62 to a row over 50 rows, each a short slanted stroke, with handles of i + 1 in
    // upper-case hex.
    for (int i = 0; i < 3100; ++i) {
        scene.beginItem(QString::number(i + 1, 16).toUpper());
        const double x = i % 62, y = i / 62;
        scene.addPolyline(QPolygonF{QPointF(x, y), QPointF(x + 0.8, y + 0.3)}, false, style);
        scene.endItem();
    }
    scene.finish();
    DrawingView view;
    view.resize(200, 150);
    view.setScene(&scene);
    // Centred on the grid's middle at 3 pixels a unit, the 200 by 150 view spans about 67 by 50
    // units and holds the whole grid.
    view.setView({31, 25}, 3.0);
    QImage plain(view.size(), QImage::Format_RGB32);
    {
        QPainter p(&plain);
        view.render(p);
    }
    // The lines are there: a good share of the view is ink.
    int ink = 0;
    // Ink is every pixel unlike the one at (0, 0), which at this view lies left of the grid.
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            ink += plain.pixel(x, y) != plain.pixel(0, 0);
    EXPECT_GT(ink, 3000);
    // Each image is filled with this colour first, so any pixel that no longer holds it was
    // painted.
    constexpr QRgb kMarker = 0xff123456;
    struct Case {
        const char* name;
        QSize image;
        QPoint at;  // where the view's (0, 0) goes
        QRect clip; // in the view's pixels; empty: none
    };
    const Case cases[] = {
        {"inside a larger image", {300, 250}, {40, 30}, {}},
        {"partly off the image", {200, 150}, {-50, -20}, {}},
        {"clipped", {200, 150}, {0, 0}, {20, 10, 100, 60}},
    };
    for (const Case& c : cases) {
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(kMarker);
        {
            QPainter p(&image);
            p.translate(c.at);
            if (!c.clip.isEmpty())
                p.setClipRect(c.clip);
            view.render(p);
        }
        // The view pixels the painter may reach: the view's own rect cut by the clip. With no
        // clip, a rect far bigger than the 200 by 150 view leaves it whole.
        const QRect shown =
            QRect(QPoint(0, 0), view.size()) & (c.clip.isEmpty() ? QRect(0, 0, 1000, 1000) : c.clip);
        int differ = 0, spilled = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // v is the view pixel that this image pixel shows. Inside shown it must equal the
                // plain rendering; anywhere else it must keep the marker. View pixels that fall
                // off the image are never visited.
                const QPoint v = QPoint(x, y) - c.at;
                if (shown.contains(v))
                    differ += image.pixel(x, y) != plain.pixel(v);
                else
                    spilled += image.pixel(x, y) != kMarker;
            }
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_EQ(spilled, 0) << c.name;
    }
    // A painter that scales draws through a picture of the view's own, scaled as a whole.
    QImage doubled(view.size() * 2, QImage::Format_RGB32);
    {
        QPainter p(&doubled);
        p.scale(2, 2);
        view.render(p);
    }
    int differ = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differ += doubled.pixel(2 * x + 1, 2 * y + 1) != plain.pixel(x, y);
    EXPECT_EQ(differ, 0) << "scaled";
}

// An entity redrawn while it is picked stays picked (in its new item); one that is gone leaves the pick.
TEST_F(ViewPick, RedrawnEntitiesStayPickedAndErasedOnesLeave) {
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(5, 5));
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(5, 45));
    ASSERT_EQ(view.pickedHandles(), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));
    // Redrawing A1 through beginItem with its handle gives it a new item index, checked below,
    // while A2 is removed outright.
    const int before = scene.indexOf(QStringLiteral("A1"));
    scene.beginItem(QStringLiteral("A1"));
    scene.addPolyline(QPolygonF{QPointF(0, 0), QPointF(30, 0)}, false, Primitive());
    scene.endItem();
    scene.remove(QStringLiteral("A2"));
    QSignalSpy changed(&view, &DrawingView::selectionChanged);
    // sceneChanged makes the view reconcile its pick with the changed scene and emit
    // selectionChanged once, with 1 as its first argument.
    view.sceneChanged();
    EXPECT_NE(scene.indexOf(QStringLiteral("A1")), before);
    EXPECT_LT(scene.indexOf(QStringLiteral("A2")), 0);
    EXPECT_EQ(view.pickedHandles(), QStringList{QStringLiteral("A1")});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.front().front().toInt(), 1);
    // The new item is the one a click takes out again.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, at(15, 0));
    EXPECT_TRUE(view.pickedHandles().isEmpty());
}
