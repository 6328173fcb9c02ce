/*
 * Checks that a SkinWidget handed to TSkin::CreateSkin takes the size of the skin picture and is
 * frameless when it is a top-level window. It also checks that the widget takes its window shape
 * from the mask bitmap and repaints a button's states from mouse events. Clicks are reported
 * through the callback, and an element's hint appears as a balloon anchored on that element. A
 * second test embeds the widget as a child at a given offset and destroys the skin before the
 * widget. SendMouse feeds events straight to the widget, so each effect can be checked on the next
 * line without running an event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "skin_fixture.h"
#include "ui/skin_widget.h"

namespace merovane::test {
namespace {

// sendEvent delivers synchronously, so the widget has handled the event before this returns; the
// causing button is always reported as left, and `buttons` gives only the held state.
void SendMouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

TEST(SkinWidgetTest, PresentsTheCanvasFeedsTheMouseAndShapesTheWindow) {
  TempFolder temp;
  SkinFiles files(temp.Path());
  files.WriteImages();
  // The mask is white except columns 10 to 189, which are black; the expected shape is therefore
  // 180 pixels wide starting at x 10.
  QImage mask = FlatImage(200, 100, 0xFFFFFF);
  for (int y = 0; y < 100; ++y)
    for (int x = 10; x < 190; ++x) mask.setPixelColor(x, y, Qt::black);
  SaveBmp(mask, temp.Path() / "mask.bmp");
  // Btn occupies x 10 to 49 and y 10 to 29, so the point (20,20) used below lies inside it and
  // (100,80) and (150,80) lie outside.
  files.WriteDefinition({"Btn,X,10,10,40,20"}, "Mask=mask.bmp\n");
  VirtualRuntime runtime;
  SkinContext context(runtime);
  SkinWidget widget;
  std::vector<std::string> clicks;
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &widget,
                                [&](TSkin&, TSkinButton* e) { clicks.push_back(e ? e->name : "<none>"); }, 0, 0);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(widget.Skin(), skin.get());
  EXPECT_EQ(widget.size(), QSize(200, 100));
  EXPECT_TRUE(widget.windowFlags() & Qt::FramelessWindowHint);
  widget.show();
  widget.activateWindow();
  QApplication::processEvents();
  // Everything after this assumes the window really became active on the display used by the test.
  ASSERT_TRUE(widget.IsForeground());
  // The shape is compared only after the skin has placed its window.
  skin->PlaceWindow(0, 0, 0, 0, false);
  EXPECT_EQ(widget.Shape(), QRegion(10, 0, 180, 100));
  EXPECT_EQ(widget.mask(), QRegion(10, 0, 180, 100));

  // A move without buttons over Btn gives the hover colour and the pointing-hand cursor.
  SendMouse(widget, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton);
  EXPECT_EQ(Pixel(widget.Shown(), 20, 20), kOverColour);
  EXPECT_EQ(widget.cursor().shape(), Qt::PointingHandCursor);
  SendMouse(widget, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
  EXPECT_EQ(Pixel(widget.Shown(), 20, 20), kDownColour);
  SendMouse(widget, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::NoButton);
  EXPECT_EQ(clicks, std::vector<std::string>{"Btn"});
  QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_RGB888);
  Screenshot(grabbed, "skin_widget");
  EXPECT_EQ(Pixel(grabbed, 20, 20), kOverColour);
  EXPECT_EQ(Pixel(grabbed, 100, 80), kNormalColour);

  // a hint shows as our balloon with its arrow on the anchor
  skin->SetElementHint("Btn", QStringLiteral("Press me"), true, false);
  // The pointer first leaves Btn and then comes back, so the hint appears on entering the element.
  SendMouse(widget, QEvent::MouseMove, QPoint(150, 80), Qt::NoButton);
  SendMouse(widget, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton);
  ASSERT_TRUE(widget.HintVisible());
  EXPECT_EQ(widget.Balloon().Text(), QStringLiteral("Press me"));
  // The anchor lies at Btn's horizontal centre (10 + 40 / 2 = 30), at its bottom edge (10 + 20 =
  // 30) when the balloon sits below it, or at its top edge (10) otherwise.
  QPoint anchor = widget.mapToGlobal(QPoint(30, widget.Balloon().Below() ? 30 : 10));
  EXPECT_EQ(widget.Balloon().pos().x(), anchor.x() - SkinBalloon::kArrowInset);
  Screenshot(widget.Balloon().grab().toImage(), "skin_balloon");
  // Leaving the element hides the hint again.
  SendMouse(widget, QEvent::MouseMove, QPoint(150, 80), Qt::NoButton);
  EXPECT_FALSE(widget.HintVisible());
}

TEST(SkinWidgetTest, ChildPictureSitsAtTheGivenPlaceInItsParent) {
  TempFolder temp;
  SkinFiles files(temp.Path());
  files.WriteImages();
  files.WriteDefinition({"Btn,X,10,10,40,20"});
  VirtualRuntime runtime;
  SkinContext context(runtime);
  QWidget parent;
  parent.resize(400, 300);
  auto* picture = new SkinWidget(&parent);
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", picture, nullptr, 30, 40);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(picture->geometry(), QRect(30, 40, 200, 100));
  EXPECT_FALSE(picture->isWindow());
  // After the skin is gone, the widget reports no skin, and a later press on it carries no
  // expectation beyond being handled.
  skin.reset();  // the picture stops feeding a destroyed skin
  EXPECT_EQ(picture->Skin(), nullptr);
  SendMouse(*picture, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
}

}  // namespace
}  // namespace merovane::test
