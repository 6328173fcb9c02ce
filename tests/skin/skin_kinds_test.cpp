#include <gtest/gtest.h>

#include "skin_fixture.h"

namespace merovane::test {
namespace {

class SkinKinds : public SkinTest {
 protected:
  void SetColour(QImage& image, int x, int y, uint32_t c) {
    image.setPixelColor(x, y, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  }
  // Whether every pixel of the area has the colour.
  bool AreaIs(const SkinRect& r, uint32_t colour) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (CanvasAt(x, y) != colour) return false;
    return true;
  }
};

TEST_F(SkinKinds, LatchesToggleOrStaySelectedInTheirGroup) {
  Create({"L1,X,10,10,20,20", "L2,X,40,10,20,20", "T,X,70,10,20,20"});
  skin->MakeLatch({"L1", "L2"}, 1);
  skin->MakeLatch("T", -1, true);
  ClickAt(15, 15);
  EXPECT_TRUE(skin->IsElementSelected("L1"));
  ClickAt(15, 15);  // already selected in its group: no handler call
  EXPECT_TRUE(skin->IsElementSelected("L1"));
  EXPECT_EQ(clicks, std::vector<std::string>{"L1"});
  ClickAt(45, 15);
  EXPECT_TRUE(skin->IsElementSelected("L2"));
  EXPECT_FALSE(skin->IsElementSelected("L1"));
  EXPECT_EQ(CanvasAt(15, 15), kNormalColour);
  EXPECT_EQ(CanvasAt(45, 15), kDownColour);
  skin->SetElementSelected("L1", true);  // selecting by hand also clears the group
  EXPECT_FALSE(skin->IsElementSelected("L2"));
  // a latch without group toggles; with no hover image it stays Normal under the mouse
  skin->HandleMouse(75, 15, false, true);
  EXPECT_EQ(CanvasAt(75, 15), kNormalColour);
  ClickAt(75, 15);
  EXPECT_TRUE(skin->IsElementSelected("T"));
  ClickAt(75, 15);
  EXPECT_FALSE(skin->IsElementSelected("T"));
  EXPECT_EQ(clicks, (std::vector<std::string>{"L1", "L2", "T", "T"}));
}

TEST_F(SkinKinds, SpinnerAreasStepsAndLimits) {
  Create({"Sp,X,10,10,60,20", "Sp2,X,10,50,60,20,10,50,30,20"});
  skin->MakeSpinner("Sp", 0, 5, 5, true, QString());
  skin->MakeSpinner("Sp2", 0, 5, 2, false, QStringLiteral("two"));
  TSkinButton* sp = skin->FindElement("Sp");
  EXPECT_EQ(sp->valueArea.rect, (SkinRect{10, 10, 54, 30}));
  EXPECT_EQ(sp->textArea, sp->valueArea.rect);
  EXPECT_EQ(sp->upArea.rect, (SkinRect{54, 10, 70, 20}));
  EXPECT_EQ(sp->downArea.rect, (SkinRect{54, 20, 70, 30}));
  EXPECT_EQ(sp->caption, QStringLiteral("5"));
  TSkinButton* sp2 = skin->FindElement("Sp2");
  EXPECT_EQ(sp2->valueArea.rect, (SkinRect{10, 50, 40, 70}));
  EXPECT_EQ(sp2->upArea.rect, (SkinRect{40, 50, 70, 60}));
  EXPECT_EQ(sp2->caption, QStringLiteral("two"));

  // hovering the up area: only it shows Over, the value area stays Normal
  skin->HandleMouse(60, 15, false, true);
  EXPECT_EQ(CanvasAt(60, 15), kOverColour);
  EXPECT_EQ(CanvasAt(60, 25), kNormalColour);
  EXPECT_EQ(CanvasAt(12, 12), kNormalColour);
  Screenshot(skin->Canvas(), "skin_spinner");

  ClickAt(60, 15);  // at its maximum: ignored
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(sp->value, 5);
  ClickAt(60, 25);
  EXPECT_EQ(sp->value, 4);
  EXPECT_EQ(sp->caption, QStringLiteral("4"));
  ClickAt(20, 20);
  EXPECT_TRUE(sp->valueAreaClicked);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Sp", "Sp"}));
  // without show number a step empties the caption
  ClickAt(50, 55);
  EXPECT_EQ(sp2->value, 3);
  EXPECT_TRUE(sp2->caption.isEmpty());
  skin->SetSpinnerValue("Sp2", 99, QStringLiteral("max"));
  EXPECT_EQ(sp2->value, 5);
  EXPECT_EQ(sp2->caption, QStringLiteral("max"));
}

TEST_F(SkinKinds, ProgressFillFollowsTheThresholdAndNegativeShowsQuestionMark) {
  Create({"P,X,10,10,100,20", "V,X,150,10,20,80"});
  skin->MakeProgress("P", 0, 100, 51, 50, true, false);
  skin->MakeProgress("V", 0, 100, 25, 50, false, false);
  skin->Redraw();
  TSkinButton* p = skin->FindElement("P");
  EXPECT_EQ(p->caption, QStringLiteral("51%"));
  EXPECT_EQ(CanvasAt(10, 11), kOverColour);
  EXPECT_EQ(CanvasAt(60, 11), kOverColour);
  EXPECT_EQ(CanvasAt(61, 11), kNormalColour);
  Screenshot(skin->Canvas(), "skin_progress");
  skin->SetProgressPosition("P", 50);
  EXPECT_EQ(CanvasAt(59, 11), kDownColour);
  EXPECT_EQ(CanvasAt(60, 11), kNormalColour);
  EXPECT_EQ(p->caption, QStringLiteral("50%"));
  skin->SetProgressPosition("P", -1);
  EXPECT_EQ(p->caption, QStringLiteral("?"));
  EXPECT_EQ(CanvasAt(10, 11), kNormalColour);
  // the caption is drawn in the middle of the bar
  bool ink = false;
  for (int x = 50; x < 70; ++x)
    for (int y = 12; y < 28; ++y) ink |= CanvasAt(x, y) != kNormalColour;
  EXPECT_TRUE(ink);
  // vertical bars fill from the bottom; a click on a bar never reaches the handler
  EXPECT_TRUE(skin->FindElement("V")->caption.isEmpty());
  EXPECT_EQ(CanvasAt(155, 88), kDownColour);
  EXPECT_EQ(CanvasAt(155, 70), kDownColour);
  EXPECT_EQ(CanvasAt(155, 69), kNormalColour);
  ClickAt(155, 50);
  EXPECT_TRUE(clicks.empty());
  // reversed: from the right; the range recomputes the caption even with the same position
  skin->MakeProgress("P", 0, 200, 100, 80, true, true);
  skin->SetProgressRange("P", 0, 200, 100);
  EXPECT_EQ(p->caption, QStringLiteral("50%"));
  EXPECT_EQ(CanvasAt(109, 11), kDownColour);
  EXPECT_EQ(CanvasAt(60, 11), kDownColour);
  EXPECT_EQ(CanvasAt(59, 11), kNormalColour);
}

class SkinSlider : public SkinKinds {
 protected:
  void WriteThumb(int w, int h) {
    QImage thumb = FlatImage(w, h, 0x0000FF);  // the transparent colour sits on the left edge
    for (int y = 0; y < h; ++y)
      for (int x = 1; x < w; ++x) SetColour(thumb, x, y, 0xFFFFFF);
    SaveBmp(thumb, temp.Path() / "scroll_arrow_up.bmp");
  }
};

TEST_F(SkinSlider, ThumbPlacementDragAndTrackClick) {
  WriteThumb(10, 20);
  Create({"S,X,10,10,110,20"});
  skin->MakeSlider("S", 0, 100, 50, false, true, false, 0, 0, 0, 0, false);
  TSkinButton* s = skin->FindElement("S");
  ASSERT_TRUE(s->useThumb);
  EXPECT_EQ(s->thumb.rect, (SkinRect{60, 10, 70, 30}));
  skin->Redraw("S");
  Screenshot(skin->Canvas(), "skin_slider");
  EXPECT_EQ(CanvasAt(60, 15), kDownColour);  // transparent column of the thumb shows the highlight edge
  EXPECT_EQ(CanvasAt(61, 15), 0xFFFFFFu);     // thumb picture
  EXPECT_EQ(CanvasAt(64, 15), 0xFFFFFFu);
  EXPECT_EQ(CanvasAt(10, 15), kDownColour);   // highlight from the track's left to the thumb centre
  EXPECT_EQ(CanvasAt(71, 15), kNormalColour);

  // drag the thumb: every change of position reaches the handler at once
  skin->HandleMouse(65, 20, false, true);
  skin->HandleMouse(65, 20, true, true);
  skin->HandleMouse(85, 20, true, true);
  EXPECT_EQ(s->position, 70);
  EXPECT_EQ(s->thumb.rect.left, 80);
  EXPECT_EQ(clicks.size(), 1u);
  skin->HandleMouse(200, 20, true, true);  // far right: kept inside the track
  EXPECT_EQ(s->position, 100);
  EXPECT_EQ(s->thumb.rect.right, 120);
  skin->HandleMouse(200, 20, false, true);
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_EQ(s->thumb.rect, (SkinRect{110, 10, 120, 30}));
  // a click on the track sets the position from the point
  ClickAt(25, 20);
  EXPECT_EQ(s->position, 10);
  EXPECT_EQ(clicks.size(), 3u);
  ClickAt(25, 20);  // unchanged: no handler
  EXPECT_EQ(clicks.size(), 3u);
  skin->SetSliderPosition("S", 500);
  EXPECT_EQ(s->position, 100);
}

TEST_F(SkinSlider, ThumbFollowsTheCursorBetweenPositions) {
  WriteThumb(10, 20);
  Create({"C,X,10,10,110,20"});
  skin->MakeSlider("C", 0, 10, 5, false, true, false, 0, 0, 0, 0, false);
  TSkinButton* c = skin->FindElement("C");
  EXPECT_EQ(c->thumb.rect.left, 60);
  skin->HandleMouse(65, 20, true, true);
  skin->HandleMouse(67, 20, true, true);  // two pixels: still position 5, but the thumb moves
  EXPECT_EQ(c->position, 5);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(c->thumb.rect.left, 62);
  EXPECT_EQ(Pixel(view.shown, 63, 15), 0xFFFFFFu);
  EXPECT_EQ(Pixel(view.shown, 62, 15), kDownColour);  // its transparent column shows the highlight
  skin->HandleMouse(67, 20, false, true);  // released: the thumb goes back to the position's place
  EXPECT_EQ(c->thumb.rect.left, 60);
  EXPECT_EQ(Pixel(view.shown, 61, 15), 0xFFFFFFu);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(SkinSlider, ThumbLargerThanTheTrackWorksWithoutThumb) {
  WriteThumb(30, 30);
  Create({"S,X,10,10,110,20"});
  skin->MakeSlider("S", 0, 100, 50, false, true, false, 0, 0, 0, 0, false);
  TSkinButton* s = skin->FindElement("S");
  EXPECT_FALSE(s->useThumb);
  EXPECT_EQ(s->thumb.rect, s->track);
  EXPECT_EQ(s->thumbPoint.x(), 65);  // 10 + trunc(50 * 110 / 100 + 0.5)
  skin->Redraw("S");
  EXPECT_EQ(CanvasAt(64, 15), kDownColour);
  EXPECT_EQ(CanvasAt(65, 15), kNormalColour);
  ClickAt(21, 20);
  EXPECT_EQ(s->position, 10);
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(SkinSlider, ReversedAndVerticalPositions) {
  Create({"H,X,10,10,101,20", "V,X,150,10,20,81"});
  skin->MakeSlider("H", 0, 100, 30, true, false, false, 0, 0, 0, 0, false);
  skin->MakeSlider("V", 0, 80, 20, false, false, true, 0, 0, 0, 0, false);
  TSkinButton* h = skin->FindElement("H");
  TSkinButton* v = skin->FindElement("V");
  EXPECT_EQ(h->thumbPoint.x(), 10 + 71);  // reversed: 100 - 30 = 70 of 100, over 101 pixels
  EXPECT_TRUE(v->vertical);
  EXPECT_EQ(v->direction, 3);
  EXPECT_EQ(v->thumbPoint.y(), 91 - 20);  // positions grow upward
  EXPECT_EQ(skin->SliderPositionFromPoint(*h, 10, 15), 100);
  EXPECT_EQ(skin->SliderPositionFromPoint(*h, 111, 15), 0);
  EXPECT_EQ(skin->SliderPositionFromPoint(*v, 155, 91), 0);
  EXPECT_EQ(skin->SliderPositionFromPoint(*v, 155, 11), 79);  // trunc(80 * 80 / 81 + 0.5)
  EXPECT_EQ(skin->SliderPositionFromPoint(*v, 155, 10), 80);
  // a disabled slider shows its disabled groove and draws no highlight
  skin->SetElementEnabled("H", false);
  EXPECT_EQ(CanvasAt(12, 15), kDisableColour);
}

// A disabled slider still shows where it stands: its groove disabled, no highlight, and its thumb
// (the disabled arrow picture, or the enabled one when there is none).
TEST_F(SkinSlider, DisabledSliderKeepsItsThumb) {
  WriteThumb(10, 20);
  Create({"S,X,10,10,110,20"});
  skin->MakeSlider("S", 0, 100, 50, false, true, false, 0, 0, 0, 0, false);
  skin->SetElementEnabled("S", false);
  Screenshot(skin->Canvas(), "skin_slider_disabled");
  EXPECT_EQ(CanvasAt(61, 15), 0xFFFFFFu);     // the thumb picture
  EXPECT_EQ(CanvasAt(10, 15), kDisableColour);  // no highlight left of it
  EXPECT_EQ(CanvasAt(100, 15), kDisableColour);
  skin->SetElementEnabled("S", true);
  EXPECT_EQ(CanvasAt(10, 15), kDownColour);
  EXPECT_EQ(CanvasAt(61, 15), 0xFFFFFFu);
}

TEST_F(SkinKinds, SwatchesPlainPictureAndRainbow) {
  files.paintNormal = [this](QImage& image) {
    for (int x = 100; x < 110; ++x) SetColour(image, x, 15, 0xE6E6E6);  // near white: takes the colour
    SetColour(image, 110, 15, 0xE5FFFF);                                 // one channel below 230
  };
  Create({"W,X,10,10,40,20", "P,X,100,10,20,20", "R,X,10,50,40,20"});
  skin->MakeSwatch("W", false);
  skin->MakeSwatch("P", true);
  skin->MakeSwatch("R", false);
  skin->SetSwatchColour("W", kSkinNoColour, 0, true);
  EXPECT_TRUE(AreaIs(SkinRect{10, 10, 50, 30}, kNormalColour));
  skin->SetSwatchColour("W", 0x123456, 0, true);
  EXPECT_TRUE(AreaIs(SkinRect{10, 10, 50, 30}, 0x123456));
  EXPECT_EQ(Pixel(view.shown, 20, 20), 0x123456u);
  skin->SetSwatchColour("P", 0x00FF00, 0, true);
  EXPECT_EQ(CanvasAt(100, 15), 0x00FF00u);
  EXPECT_EQ(CanvasAt(110, 15), 0xE5FFFFu);
  EXPECT_EQ(CanvasAt(101, 16), kNormalColour);
  skin->SetSwatchRainbow("R", true);
  Screenshot(skin->Canvas(), "skin_swatch");
  // 768 / 40 = 19.2 per column: red, fading to blue, then green, then back to red
  EXPECT_EQ(CanvasAt(10, 50), 0x0000FFu);
  EXPECT_EQ(CanvasAt(11, 50), 236u | (19u << 16));
  const int seg1 = 10 + 14;  // 14 * 19.2 = 268.8 passes 255: segment 1 with e = 13
  EXPECT_EQ(CanvasAt(seg1, 50), (13u << 8) | (242u << 16));
  for (int y = 51; y < 70; ++y) ASSERT_EQ(CanvasAt(30, y), CanvasAt(30, 50));
  skin->SetSwatchColour("R", 0x0000FF, 0, true);  // a colour turns the rainbow off
  EXPECT_TRUE(AreaIs(SkinRect{10, 50, 50, 70}, 0x0000FF));
}

TEST_F(SkinKinds, TintedAreasMixTheColourIntoDarkPixels) {
  files.paintNormal = [this](QImage& image) { SetColour(image, 12, 12, 0x404040 + 0x131313); };  // 0x535353 > 50
  Create({"T,X,10,10,40,20"});
  skin->MakeTinted("T", -1);
  skin->SetSwatchColour("T", 0x0000FF, 200, true);
  // (200 * new + 55 * old) >> 8 per channel where all channels are <= 50
  const uint32_t expected = ((200u * 255 + 55u * 0x10) >> 8) | (((55u * 0x20) >> 8) << 8) | (((55u * 0x30) >> 8) << 16);
  EXPECT_EQ(CanvasAt(20, 20), expected);
  EXPECT_EQ(CanvasAt(12, 12), 0x535353u);
  EXPECT_EQ(CanvasAt(9, 20), kNormalColour);
}

TEST(SkinTintMask, TheColorMaskSaysWhichPixelsChange) {
  TempFolder temp;
  SkinFiles files(temp.Path());
  files.WriteImages();
  QImage mask = FlatImage(200, 100, 0xFFFFFF);
  for (int x = 10; x < 20; ++x) mask.setPixelColor(x, 10, QColor(10, 10, 10));
  SaveBmp(mask, temp.Path() / "mask.bmp");
  files.WriteDefinition({"T,X,10,10,40,20"}, "ColorMask=mask.bmp\n");
  VirtualRuntime runtime;
  SkinContext context(runtime);
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  skin->MakeTinted("T", 100);
  skin->SetSwatchColour("T", 0xFFFFFF, 100, false);
  const uint32_t mixed = ((100u * 255 + 155u * 0x10) >> 8) | (((100u * 255 + 155u * 0x20) >> 8) << 8) |
                         (((100u * 255 + 155u * 0x30) >> 8) << 16);
  EXPECT_EQ(Pixel(skin->Canvas(), 15, 10), mixed);
  EXPECT_EQ(Pixel(skin->Canvas(), 15, 11), kNormalColour);  // dark on the face, but not on the mask
  EXPECT_EQ(Pixel(skin->Canvas(), 25, 10), kNormalColour);
}

TEST_F(SkinKinds, PictureAreaShowsAPictureOnceAndFallsBackToTheFace) {
  QImage pic = FlatImage(30, 20, 0x00AAAA);
  SetColour(pic, 5, 5, 0x112233);
  SaveBmp(pic, temp.Path() / "pic.bmp");
  Create({"Pic,X,10,10,40,30", "Src,X,5,5,20,20"});
  skin->MakePictureArea("Pic", "Src");
  TSkinButton* e = skin->FindElement("Pic");
  EXPECT_FALSE(e->enabled);
  EXPECT_FALSE(skin->FindElement("Src")->visible);
  int presents = view.presents;
  skin->ShowPicture("Pic", temp.Path(), "pic.bmp");
  EXPECT_EQ(view.presents, presents + 1);
  // source (5, 5)-(25, 25) is smaller than the target: a 20 x 20 block lands at the target's corner
  EXPECT_EQ(CanvasAt(10, 10), 0x112233u);
  EXPECT_EQ(CanvasAt(29, 24), 0x00AAAAu);
  EXPECT_EQ(CanvasAt(30, 10), kNormalColour);
  EXPECT_EQ(CanvasAt(10, 30), kNormalColour);
  skin->ShowPicture("Pic", temp.Path(), "pic.bmp");  // the same file again: nothing
  EXPECT_EQ(view.presents, presents + 1);
  skin->ShowPicture("Pic", temp.Path(), "missing.bmp");
  EXPECT_EQ(CanvasAt(10, 10), kNormalColour);
  skin->ShowPicture("Src", temp.Path(), "pic.bmp");  // not a picture area
  EXPECT_EQ(view.presents, presents + 2);
}

TEST_F(SkinKinds, ElementImagesReplaceTheStateImagesForGood) {
  QImage btn = FlatImage(20, 20, 0x445566);
  SaveBmp(btn, temp.Path() / "btn.bmp");
  QImage over = FlatImage(40, 40, 0x000000);
  SetColour(over, 10, 10, 0x778899);
  SaveBmp(over, temp.Path() / "btn_over.bmp");
  Create({"E,X,10,10,20,20"});
  EXPECT_TRUE(skin->SetElementImages("E", temp.Path(), "btn.bmp", "btn_over.bmp", "none.bmp", "", true));
  EXPECT_EQ(CanvasAt(15, 15), 0x445566u);
  EXPECT_EQ(Pixel(skin->StateImage(3), 15, 15), 0x445566u);  // Disable defaults to the normal file
  EXPECT_EQ(Pixel(skin->StateImage(1), 10, 10), 0x778899u);  // own position: taken from (10, 10)
  EXPECT_EQ(Pixel(skin->StateImage(2), 15, 15), kDownColour); // an unreadable file copies nothing
  EXPECT_FALSE(skin->SetElementImages("E", temp.Path(), "btn.bmp", "btn_over.bmp", "none.bmp", "", true));
  skin->HandleMouse(10, 10, false, true);
  EXPECT_EQ(CanvasAt(10, 10), 0x778899u);
}

TEST_F(SkinKinds, CompanionFollowsTheElementAndPassesItsHits) {
  Create({"Main,X,10,10,20,20", "Label,X,40,10,40,20"});
  skin->SetElementText("Label", QStringLiteral("Go"));
  skin->LinkElement("Main", "Label", true, true, false);
  skin->HandleMouse(70, 28, false, true);
  EXPECT_TRUE(skin->FindElement("Main")->main.state.hover);
  EXPECT_EQ(CanvasAt(15, 15), kOverColour);
  EXPECT_EQ(CanvasAt(78, 11), kOverColour);
  ClickAt(70, 28);
  EXPECT_EQ(clicks, std::vector<std::string>{"Main"});
  skin->HandleMouse(150, 80, false, true);
  EXPECT_EQ(CanvasAt(78, 11), kNormalColour);
  skin->SetElementSelected("Main", true);
  EXPECT_EQ(CanvasAt(78, 11), kDownColour);
  // a companion that keeps its own look is not shown selected
  skin->LinkElement("Main", "Label", true, true, true);
  skin->Redraw("Main");
  EXPECT_EQ(CanvasAt(78, 11), kNormalColour);
}

}  // namespace
}  // namespace merovane::test
