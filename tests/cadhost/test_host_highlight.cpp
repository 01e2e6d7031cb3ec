// The editor's highlight in cadhost's view (drawn framed, brought into view, zoom kept unless the text
// would be too small to see) and the double click that tells which entity the user means.
#include "ViewOfTexts.h"
#include "cadhost/DrawingView.h"
#include "cadhost/Scene.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace cadhost;

namespace {

class ViewHighlight : public testing::Test {
protected:
    // The far text lies outside the view.
    hosttest::ViewOfTexts shown{QPointF(5000, 0)};
    Scene& scene = shown.scene;
    DrawingView& view = shown.view;

    QPointF at(double x, double y) const { return view.worldToView().map(QPointF(x, y)); }
    QImage picture() {
        QImage image(view.size(), QImage::Format_RGB32);
        QPainter p(&image);
        view.render(p);
        return image;
    }
};

} // namespace

TEST_F(ViewHighlight, InViewItStaysWhereItIsAndIsDrawnFramed) {
    const QImage plain = picture();
    EXPECT_TRUE(view.setHighlighted({QStringLiteral("A1"), QStringLiteral("NONE")}));
    EXPECT_EQ(view.center(), QPointF(0, 50));
    EXPECT_EQ(view.scale(), 2.0);
    EXPECT_EQ(view.highlighted(), (QStringList{QStringLiteral("A1"), QStringLiteral("NONE")}));
    const QImage lit = picture();
    EXPECT_NE(lit, plain);
    view.setHighlighted({});
    EXPECT_EQ(picture(), plain);
}

TEST_F(ViewHighlight, OutsideTheViewItIsPannedToWithTheZoomKept) {
    EXPECT_TRUE(view.setHighlighted({QStringLiteral("A2")}));
    EXPECT_EQ(view.scale(), 2.0);
    EXPECT_TRUE(QRectF(view.rect()).contains(at(5010, 5)));
    EXPECT_FALSE(view.setHighlighted({QStringLiteral("NONE")}));
}

TEST_F(ViewHighlight, ATextTooSmallToSeeIsZoomedTo) {
    view.setView({0, 50}, 0.1); // the text would be one pixel high
    view.setHighlighted({QStringLiteral("A1")});
    EXPECT_GT(view.scale(), 0.1);
    EXPECT_GE(scene.items()[std::size_t(scene.indexOf(QStringLiteral("A1")))].bounds().height() *
                  view.scale(),
              DrawingView::kMinShownPixels);
}

TEST_F(ViewHighlight, ADoubleClickOutsideAPickTellsTheEntity) {
    QSignalSpy activated(&view, &DrawingView::entityActivated);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at(5, 5).toPoint());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("A1"));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at(60, 60).toPoint()); // empty space
    EXPECT_EQ(activated.size(), 1);
    // During a pick a double click picks, and tells nothing.
    view.beginPick();
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at(5, 5).toPoint());
    EXPECT_EQ(activated.size(), 1);
    view.cancelPick();
    // The scripted double click pans to the entity first.
    EXPECT_TRUE(view.doubleClickEntity(QStringLiteral("A2")));
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated[1][0].toString(), QStringLiteral("A2"));
    EXPECT_FALSE(view.doubleClickEntity(QStringLiteral("NONE")));
}
