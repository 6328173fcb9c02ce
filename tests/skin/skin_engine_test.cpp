/*
 * Tests of the skin engine. A skin is built from a definition file and its state images, then
 * checked for element layout, state-driven drawing, captions, mouse handling (clicks, latches,
 * window drags, rubber-band selection, hover expiry, hints), presenting and window placement. Most
 * tests use the SkinTest fixture: Create writes the element lines and builds a skin over a
 * FakeView. The mouse is driven through HandleMouse, and results are read back from canvas pixels,
 * the view's recorded state and the recorded clicks. Time runs on the VirtualRuntime, so the timer
 * tests advance it with RunFor instead of sleeping.
 */
#include <gtest/gtest.h>

#include "skin_fixture.h"

namespace merovane::test {
namespace {

// ------------------------------------------------------------------ creation

TEST(SkinCreation, FailsCleanlyWithoutDefinitionOrNormalImage) {
  // Each failure case below must return nullptr rather than a half-built skin; the same folder and
  // view are reused while the files change between calls.
  TempFolder temp;
  VirtualRuntime runtime;
  SkinContext context(runtime);
  FakeView view;
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "missing.ini", &view, nullptr, 0, 0), nullptr);

  SkinFiles files(temp.Path());
  files.WriteDefinition({"A,X,1,1,10,10"});
  // The definition names images that do not exist yet, so loading the Normal picture fails.
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, nullptr, 0, 0), nullptr);  // no images
  WriteText(temp.Path() / "normal.bmp", "BM garbage");
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, nullptr, 0, 0), nullptr);
  // a bitmap header that declares 0 x 0 pixels
  std::string zero = std::string("BM") + std::string(4, '\0') + std::string(4, '\0') + std::string("\x36\0\0\0", 4) +
                     std::string("\x28\0\0\0", 4) + std::string(8, '\0') + std::string("\x01\0\x18\0", 4) +
                     std::string(24, '\0');
  // A header that parses but yields no pixels must be refused like a missing image.
  WriteText(temp.Path() / "zero.bmp", zero);
  WriteText(temp.Path() / "skin_test.ini", "[SCREEN]\nNormal=zero.bmp\n");
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, nullptr, 0, 0), nullptr);
  // Elements alone are not enough: with no Normal key under the screen section there is nothing to
  // draw them on.
  WriteText(temp.Path() / "skin_test.ini", "[BUTTONPOS]\na=A,X,1,1,10,10\n");
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, nullptr, 0, 0), nullptr);

  // Only Normal is required; the other state images may be missing.
  SaveBmp(FlatImage(50, 40, kNormalColour), temp.Path() / "normal.bmp");
  WriteText(temp.Path() / "skin_test.ini", "[SCREEN]\nNormal=normal.bmp\n[BUTTONPOS]\na=A,X,1,1,10,10\n");
  // The last two arguments are where the picture is placed in the view, checked through pictureAt
  // below.
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, nullptr, 12, 34);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(view.pictureAt, QPoint(12, 34));
  EXPECT_EQ(view.pictureSize, QSize(50, 40));
  EXPECT_EQ(Pixel(view.shown, 5, 5), kNormalColour);
}

class SkinLayout : public SkinTest {};

TEST_F(SkinLayout, ElementRectanglesTakeOffsetsAreClippedAndKeepFileOrder) {
  Create({"Apply,ONCE,10,20,80,24", "Apply,10,20,80,24", "Edge,X,150,80,100,100", "Dup,X,1,1,5,5",
          "Dup,ONCE,9,9,5,5"},
         "OffsetX=3\nOffsetY=4\n");
  // Five lines but four elements: "Apply,10,20,80,24" has no flags field and is dropped by the
  // line parser.
  ASSERT_EQ(skin->Elements().size(), 4u);
  TSkinButton* apply = skin->FindElement("Apply");
  ASSERT_NE(apply, nullptr);
  EXPECT_TRUE(apply->oneShot);
  // Offsets are added to the position: left 10+3=13, top 20+4=24, right 13+80=93, bottom 24+24=48.
  EXPECT_EQ(apply->elementRect, (SkinRect{13, 24, 93, 48}));
  EXPECT_EQ(apply->main.rect, apply->elementRect);
  EXPECT_EQ(apply->textArea, apply->elementRect);
  // the image is 200 x 100: right and bottom stop at its last column and row
  EXPECT_EQ(skin->FindElement("Edge")->elementRect, (SkinRect{153, 84, 199, 99}));
  // FindElement returns the first "Dup": left is 1+3=4, and its flags lack ONCE, unlike the
  // second.
  EXPECT_EQ(skin->FindElement("Dup")->elementRect.left, 4);
  EXPECT_FALSE(skin->FindElement("Dup")->oneShot);
  EXPECT_EQ(skin->FindElement("Nothing"), nullptr);
  // back colour sampled from Normal, text colour its complement
  EXPECT_EQ(apply->backColour, kNormalColour);
  // XOR with 0xFFFFFF flips each of the three colour bytes, giving the complement of the sampled
  // back colour.
  for (const auto& s : apply->styles) EXPECT_EQ(s.colour, kNormalColour ^ 0xFFFFFFu);
}

TEST_F(SkinLayout, TextAreaFormsPlainSlantedAndExplicit) {
  Create({"Tab1,X,0,0,100,30,10,-10", "Tab2,X,0,0,100,30,10", "Box,X,20,40,100,40,30,50,60,20",
          "Wide,X,20,40,100,40,10,50,200,20", "Neg,X,20,40,100,40,-5,-3"});
  // Two extra numbers are slants: the text area's left becomes max(left+p5, left) and its right
  // min(right+p6, right).
  TSkinButton* tab1 = skin->FindElement("Tab1");
  EXPECT_EQ(tab1->slantLeft, 10);
  EXPECT_EQ(tab1->slantRight, -10);
  // Left 0+10=10 and right 100+(-10)=90.
  EXPECT_EQ(tab1->textArea, (SkinRect{10, 0, 90, 30}));
  TSkinButton* tab2 = skin->FindElement("Tab2");
  EXPECT_EQ(tab2->slantLeft, 10);
  EXPECT_EQ(tab2->slantRight, 10);
  // With p6 absent the right slant copies the left one, so the right is 100+10=110, held at the
  // element's 100.
  EXPECT_EQ(tab2->textArea, (SkinRect{10, 0, 100, 30}));
  // Four extra numbers give an explicit area: left 30, top 50, right 30+60=90, bottom 50+20=70.
  EXPECT_EQ(skin->FindElement("Box")->textArea, (SkinRect{30, 50, 90, 70}));
  // the horizontal extent does not fit and keeps the element's; the vertical one fits
  EXPECT_EQ(skin->FindElement("Wide")->textArea, (SkinRect{20, 50, 120, 70}));
  // Left 20-5=15 is held at the element's 20, and the right is 120-3=117.
  EXPECT_EQ(skin->FindElement("Neg")->textArea, (SkinRect{20, 40, 117, 80}));
}

TEST(SkinArrows, TransparentColoursComeFromTheEdgeOppositeTheArrow) {
  TempFolder temp;
  SkinFiles files(temp.Path());
  files.WriteImages();
  files.WriteDefinition({"A,X,1,1,10,10"});
  // Each arrow picture is black with one marked pixel per edge middle; only the right one counts.
  auto arrow = [](uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
    // Only the middle pixel of each edge is marked, so a result of 0 means the corner or body
    // pixel was read instead.
    QImage pic = FlatImage(9, 7, 0);
    // Colours are packed with red in the low byte, so r=0x00F200 sets green to 0xF2.
    auto set = [&pic](int x, int y, uint32_t c) { pic.setPixelColor(x, y, QColor(c & 0xFF, (c >> 8) & 0xFF, c >> 16)); };
    set(0, 3, left);
    set(8, 3, right);
    set(4, 0, top);
    set(4, 6, bottom);
    return pic;
  };
  // Four distinct values make each result identify exactly which edge pixel was sampled.
  const uint32_t l = 0x0000F1, r = 0x00F200, t = 0xF30000, b = 0x0F0F0F;
  SaveBmp(arrow(l, r, t, b), temp.Path() / "scroll_arrow_up.bmp");
  SaveBmp(arrow(l, r, t, b), temp.Path() / "scroll_arrow_down.bmp");
  SaveBmp(arrow(l, r, t, b), temp.Path() / "scroll_arrow_left.bmp");
  SaveBmp(arrow(l, r, t, b), temp.Path() / "scroll_arrow_right_dis.bmp");
  VirtualRuntime runtime;
  SkinContext context(runtime);
  // No view is given; creation and arrow lookup must work without one.
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", nullptr, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->ArrowTransparent(0, false), l);
  EXPECT_EQ(skin->ArrowTransparent(1, false), r);
  EXPECT_EQ(skin->ArrowTransparent(2, false), t);
  EXPECT_EQ(skin->ArrowTransparent(3, true), b);
  // No plain picture was written for index 3, only the disabled one, so its colour is 0 and its
  // picture null.
  EXPECT_EQ(skin->ArrowTransparent(3, false), 0u);  // missing
  EXPECT_TRUE(skin->ArrowPicture(3, false).isNull());
  EXPECT_EQ(skin->ArrowPicture(0, false).size(), QSize(9, 7));
}

TEST(SkinLargestSize, StateImagesAreCutFromTheTopLeft) {
  TempFolder temp;
  SkinFiles files(temp.Path());
  files.WriteImages();
  files.WriteDefinition({"A,X,1,1,500,500"});
  VirtualRuntime runtime;
  SkinContext context(runtime);
  // The last two arguments cap the image size; the canvas and each state image are cut to 120 x
  // 60.
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", nullptr, nullptr, 0, 0, 120, 60);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->Canvas().size(), QSize(120, 60));
  EXPECT_EQ(skin->StateImage(1).size(), QSize(120, 60));
  // The 500 x 500 element is clipped to the cut image's last column 119 and row 59.
  EXPECT_EQ(skin->FindElement("A")->elementRect, (SkinRect{1, 1, 119, 59}));
}

// ------------------------------------------------------------------ drawing

class SkinDrawing : public SkinTest {};

TEST_F(SkinDrawing, SlantedElementCopiesOnlyBetweenItsEdges) {
  Create({"Tab1,X,0,0,100,30,10,-10", "Tab2,X,0,50,100,30,10"});
  // Tab2 spans rows 50 to 80 and its slant defaults to 10 on both sides.
  skin->HandleMouse(50, 65, false, true);  // hover Tab2: both edges 10 to the right at its top row
  EXPECT_EQ(CanvasAt(9, 50), kNormalColour);
  // At row 50, (80-50)*(10/30)+0.5 = 10.5, which truncates to 10, so both edges shift by 10.
  EXPECT_EQ(CanvasAt(10, 50), kOverColour);
  EXPECT_EQ(CanvasAt(99, 50), kOverColour);  // the shifted right edge is cut at the rectangle
  EXPECT_EQ(CanvasAt(0, 79), kOverColour);
  skin->HandleMouse(50, 15, false, true);  // hover Tab1; Tab2 goes back to Normal
  EXPECT_EQ(CanvasAt(10, 50), kNormalColour);
  Screenshot(skin->Canvas(), "skin_slant");
  // Edges: left + trunc((bottom - y) * (10 / 30) + 0.5), right + trunc((bottom - y) * (-10 / 30) + 0.5),
  // in single precision; the truncation goes towards zero on the negative side.
  struct Row { int y, firstOver, endOver; };
  // endOver is the exclusive end. For example row 0 gives right edge 100 + trunc(30*(-1/3)+0.5) =
  // 100 + trunc(-9.5) = 91, and row 14 gives 100 + trunc(-4.83) = 96.
  const Row rows[] = {{0, 10, 91}, {1, 10, 91}, {2, 9, 92}, {14, 5, 96}, {15, 5, 96}, {28, 1, 100}, {29, 0, 100}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.y);
    if (r.firstOver > 0) {
      EXPECT_EQ(CanvasAt(r.firstOver - 1, r.y), kNormalColour);
    }
    EXPECT_EQ(CanvasAt(r.firstOver, r.y), kOverColour);
    EXPECT_EQ(CanvasAt(r.endOver - 1, r.y), kOverColour);
    EXPECT_EQ(CanvasAt(r.endOver, r.y), kNormalColour);
  }
  // Hit testing follows the same edges: (5, 0) lies left of Tab1's top-row edge.
  skin->HandleMouse(5, 0, false, true);
  // Hovering uses the same slanted edges: at row 0 the left edge is 10, so x=5 misses.
  EXPECT_FALSE(skin->FindElement("Tab1")->main.state.hover);
  skin->HandleMouse(10, 0, false, true);
  EXPECT_TRUE(skin->FindElement("Tab1")->main.state.hover);
  // 91 is the exclusive right edge at row 0, so it misses too.
  skin->HandleMouse(91, 0, false, true);
  EXPECT_FALSE(skin->FindElement("Tab1")->main.state.hover);
}

TEST_F(SkinDrawing, BitmapChoiceFollowsState) {
  Create({"A,X,10,10,20,20", "B,X,40,10,20,20", "C,X,70,10,20,20", "D,X,100,10,20,20"});
  skin->SetElementEnabled("B", false);
  skin->SetElementVisible("C", false);
  skin->SetElementSelected("D", true);
  // Each element shows the image for its state: enabled shows Normal, disabled Disable, invisible
  // Hide and selected Down.
  EXPECT_EQ(CanvasAt(15, 15), kNormalColour);
  EXPECT_EQ(CanvasAt(45, 15), kDisableColour);
  EXPECT_EQ(CanvasAt(75, 15), kHideColour);
  EXPECT_EQ(CanvasAt(105, 15), kDownColour);
  skin->HandleMouse(15, 15, false, true);
  EXPECT_EQ(CanvasAt(15, 15), kOverColour);
  skin->HandleMouse(15, 15, true, true);
  EXPECT_EQ(CanvasAt(15, 15), kDownColour);
  // view.shown is what was last presented, so this proves the press was drawn and also handed to
  // the view.
  EXPECT_EQ(Pixel(view.shown, 15, 15), kDownColour);  // presented
  // a disabled element can be hovered but not pressed
  skin->HandleMouse(45, 15, false, true);
  skin->HandleMouse(45, 15, true, true);
  // The hover is recorded on the disabled element, while the press is refused and the Disable
  // image stays.
  EXPECT_TRUE(skin->FindElement("B")->main.state.hover);
  EXPECT_FALSE(skin->FindElement("B")->main.state.pressed);
  EXPECT_EQ(CanvasAt(45, 15), kDisableColour);
  // an invisible element ignores the mouse
  skin->HandleMouse(75, 15, false, true);
  EXPECT_FALSE(skin->FindElement("C")->main.state.hover);
}

TEST(SkinMissingImages, OverAndDownMissingKeepThePictureHideAndDisableFallBackToNormal) {
  TempFolder temp;
  SkinFiles files(temp.Path());
  // The two flags leave state images out; every check below then expects Normal pixels.
  files.WriteImages(false, false);
  files.WriteDefinition({"A,X,10,10,20,20", "B,X,40,10,20,20"});
  VirtualRuntime runtime;
  SkinContext context(runtime);
  FakeView view;
  auto skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, nullptr, 0, 0);
  ASSERT_NE(skin, nullptr);
  skin->SetElementEnabled("B", false);
  skin->SetElementVisible("A", false);
  // Both the disabled B and the hidden A paint Normal here.
  EXPECT_EQ(Pixel(skin->Canvas(), 45, 15), kNormalColour);
  EXPECT_EQ(Pixel(skin->Canvas(), 15, 15), kNormalColour);
  skin->SetElementVisible("A", true);
  skin->HandleMouse(15, 15, false, true);
  // Hovering over A with its Over image absent leaves the Normal picture in place.
  EXPECT_EQ(Pixel(skin->Canvas(), 15, 15), kNormalColour);
}

// Columns of the text area where the caption left pixels different from the face.
std::pair<int, int> InkColumns(const QImage& canvas, const SkinRect& r, uint32_t face) {
  int first = -1, last = -1;
  // Right and bottom are exclusive, and a column counts once any row in it differs, so first and
  // last stay -1 for an area with no ink.
  for (int x = r.left; x < r.right; ++x) {
    for (int y = r.top; y < r.bottom; ++y) {
      if (PixelColour(canvas, x, y) != face) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

TEST_F(SkinDrawing, CaptionsAlignClipAndUseTheStateStyle) {
  // Clip's text area is x 150 to 180 and y 12 to 22, so the long caption has to be cut.
  Create({"L,X,10,10,120,20", "R,X,10,40,120,20", "C,X,10,70,120,20", "Clip,X,140,10,50,20,150,12,30,10"});
  skin->SetElementText("L", QStringLiteral("Ab"));
  TSkinButton* r = skin->FindElement("R");
  TSkinTextStyle styles[4];
  for (auto& s : styles) s.colour = 0x0000FF;
  styles[kSkinStyleHover].colour = 0x00FF00;
  skin->SetTextStyle("R", QStringLiteral("Ab"), 1, styles, false, false, false);
  skin->SetTextStyle("C", QStringLiteral("Ab"), 0, styles, false, false, false);
  skin->SetElementText("Clip", QStringLiteral("A long caption that will not fit"));
  Screenshot(skin->Canvas(), "skin_captions");

  auto [lFirst, lLast] = InkColumns(skin->Canvas(), skin->FindElement("L")->elementRect, kNormalColour);
  // SetElementText keeps the default alignment, and the ink starts a few pixels in from the left
  // edge at 10.
  EXPECT_GE(lFirst, 14);
  EXPECT_LE(lFirst, 16);
  auto [rFirst, rLast] = InkColumns(skin->Canvas(), r->elementRect, kNormalColour);
  // Alignment 1 puts the ink against the right edge at 130.
  EXPECT_LE(rLast, 125);
  EXPECT_GE(rLast, 123);
  auto [cFirst, cLast] = InkColumns(skin->Canvas(), skin->FindElement("C")->elementRect, kNormalColour);
  // Alignment 0 centres the ink on (10+130)/2 = 70.
  EXPECT_NEAR((cFirst + cLast) / 2.0, 70.0, 2.0);
  // The centred caption is the same text, so its ink width must match the left-aligned one within
  // a pixel.
  EXPECT_NEAR(cLast - cFirst, lLast - lFirst, 1);
  // the caption never paints outside its text area
  const SkinRect clipRect = skin->FindElement("Clip")->elementRect;
  for (int y = clipRect.top; y < clipRect.bottom; ++y) {
    for (int x = clipRect.left; x < clipRect.right; ++x) {
      // This matches the text area from Clip's explicit numbers 150,12,30,10; pixels outside it
      // must keep the face colour.
      bool inText = x >= 150 && x < 180 && y >= 12 && y < 22;
      if (!inText) {
        ASSERT_EQ(CanvasAt(x, y), kNormalColour) << x << "," << y;
      }
    }
  }
  // the text colour follows the hover style
  auto hasColour = [this](const SkinRect& area, uint32_t colour) {
    // Exclusive bounds again; the scan returns on the first pixel of the wanted colour.
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (CanvasAt(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(hasColour(r->elementRect, 0x0000FF));
  // (100, 50) lies inside R (x 10 to 130, y 40 to 60), so its caption is redrawn in the hover
  // colour and the blue is gone.
  skin->HandleMouse(100, 50, false, true);
  EXPECT_TRUE(hasColour(r->elementRect, 0x00FF00));
  EXPECT_FALSE(hasColour(r->elementRect, 0x0000FF));
  // unchanged text: no redraw, result false
  EXPECT_FALSE(skin->SetElementText("L", QStringLiteral("Ab")));
  // A changed text returns true; an unchanged one returns false, and an unknown name returns false
  // too.
  EXPECT_TRUE(skin->SetElementText("L", QStringLiteral("Abc")));
  EXPECT_FALSE(skin->SetElementText("Unknown", QStringLiteral("x")));
}

TEST_F(SkinDrawing, WordWrapCentresTheBlockAndOverflowGivesAHint) {
  Create({"W,X,10,10,80,60", "S,X,100,10,80,20"});
  TSkinTextStyle styles[4];
  for (auto& s : styles) s.colour = 0xFFFFFF;
  skin->SetTextStyle("W", QStringLiteral("one two three four"), 0, styles, true, false, false);
  Screenshot(skin->Canvas(), "skin_wordwrap");
  // at least two lines of ink, with free rows both above and below
  int firstRow = -1, lastRow = -1;
  // Each row is scanned for ink across the element's columns 10 to 90, the first hit ending the
  // row, to find the top and bottom of the wrapped block.
  for (int y = 10; y < 70; ++y)
    for (int x = 10; x < 90; ++x)
      if (CanvasAt(x, y) != kNormalColour) {
        if (firstRow < 0) firstRow = y;
        lastRow = y;
        break;
      }
  ASSERT_GE(firstRow, 0);
  // A span of more than 14 rows means the four words wrapped onto at least two lines.
  EXPECT_GT(lastRow - firstRow, 14);
  // The free rows above (firstRow-10) and below (69-lastRow) differ by at most 6, so the block is
  // centred vertically.
  EXPECT_NEAR((firstRow - 10) - (69 - lastRow), 0, 6);
  TSkinButton* s = skin->FindElement("S");
  skin->SetElementText("S", QStringLiteral("short"));
  EXPECT_FALSE(s->overflow);
  // The long caption does not fit 80 x 20, so overflow is set and hovering S shows the full text
  // as a hint.
  skin->SetElementText("S", QStringLiteral("a caption far too long for this"));
  EXPECT_TRUE(s->overflow);
  skin->HandleMouse(120, 15, false, true);
  EXPECT_TRUE(view.hintVisible);
  EXPECT_EQ(view.hintText, QStringLiteral("a caption far too long for this"));
}

TEST_F(SkinDrawing, FitToTextHitAreaFollowsTheCaption) {
  Create({"Check,X,10,10,150,20,30,10,130,20"});
  TSkinTextStyle styles[4];
  // The last flag fits the hit area to the caption; alignment -1 anchors the caption at the
  // element's left.
  skin->SetTextStyle("Check", QStringLiteral("Hi"), -1, styles, false, false, true);
  TSkinButton* e = skin->FindElement("Check");
  QFontMetrics fm(QFont(context.fontName, 8));
  EXPECT_EQ(e->main.rect.left, 10);
  // The hit rectangle ends just past "Hi", well short of the element's right at 160.
  EXPECT_GT(e->main.rect.right, 14);
  EXPECT_LT(e->main.rect.right, 60);
  EXPECT_GE(e->main.rect.top, 10);
  EXPECT_LE(e->main.rect.bottom, 30);
  skin->HandleMouse(100, 20, false, true);
  // (100, 20) is inside the element but outside the fitted hit area, so it is not hovered.
  EXPECT_FALSE(e->main.state.hover);
  // an empty caption leaves the part beside the text area on the aligned side
  skin->SetElementText("Check", QString());
  // With no text, the hit area is the strip from the element's left 10 up to the text area's start
  // at 30.
  EXPECT_EQ(e->main.rect, (SkinRect{10, 10, 30, 30}));
}

// ------------------------------------------------------------------ the mouse

class SkinMouse : public SkinTest {};

TEST_F(SkinMouse, ClickNeedsPressAndReleaseInside) {
  Create({"Btn,X,10,10,40,20"});
  skin->HandleMouse(20, 20, false, true);
  EXPECT_TRUE(view.hand);
  skin->HandleMouse(20, 20, true, true);
  // Leaving while held shows Normal, not Down, so the pressed look needs both the hold and the
  // pointer inside.
  skin->HandleMouse(100, 80, true, true);  // out, still held
  EXPECT_EQ(CanvasAt(20, 20), kNormalColour);
  skin->HandleMouse(100, 80, false, true);  // released outside
  EXPECT_TRUE(clicks.empty());
  EXPECT_FALSE(view.hand);

  skin->HandleMouse(20, 20, true, true);
  skin->HandleMouse(100, 80, true, true);
  skin->HandleMouse(25, 20, true, true);  // back in before releasing
  // Coming back in while still held restores Down, and a release then counts as a click.
  EXPECT_EQ(CanvasAt(20, 20), kDownColour);
  skin->HandleMouse(25, 20, false, true);
  EXPECT_EQ(clicks, std::vector<std::string>{"Btn"});
  // The press started on the element, so the window was never dragged.
  EXPECT_EQ(view.movedNotes, 0);
}

TEST_F(SkinMouse, HeldButtonLatchIgnoresPressesUntilARealRelease) {
  Create({"Btn,X,10,10,40,20"});
  ClickAt(20, 20);
  ASSERT_EQ(clicks.size(), 1u);
  // A handler opened a dialog; the button went down there and is still down when we see it.
  duringClick = [this](TSkinButton*) { skin->HandleMouse(20, 20, true, true); };
  // The handler saw a press while the click ran; this release is the release that clears it.
  skin->HandleMouse(20, 20, false, true);
  clicks.clear();
  ClickAt(20, 20);
  ASSERT_EQ(clicks.size(), 1u);
  duringClick = nullptr;
  // after the click fired, a press with no release seen before it is ignored
  skin->HandleMouse(20, 20, true, true);
  // The press the handler saw on the second click latched the button, so this press is ignored.
  EXPECT_FALSE(skin->FindElement("Btn")->main.state.pressed);
  skin->HandleMouse(20, 20, false, true);
  skin->HandleMouse(20, 20, true, true);
  // After the release at 557 a fresh press is accepted again.
  EXPECT_TRUE(skin->FindElement("Btn")->main.state.pressed);
}

// A click fires on the release; nothing of it may swallow the next press at the same place (a
// touchpad's tap, "Win" ticked and unticked, START then STOP without moving).
TEST_F(SkinMouse, SecondClickInPlaceCounts) {
  Create({"Btn,X,10,10,40,20", "Latch,X,60,10,40,20"});
  // A latch flips its selected state on each click, shown by the alternating IsElementSelected
  // checks.
  skin->MakeLatch("Latch", -1, false);
  // Press and release with no movement between the clicks.
  auto again = [this](int x, int y) {
    skin->HandleMouse(x, y, true, true);
    skin->HandleMouse(x, y, false, true);
  };
  ClickAt(20, 20);
  // No move between clicks: each press and release in place must fire again.
  again(20, 20);
  again(20, 20);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Btn", "Btn", "Btn"}));
  clicks.clear();
  ClickAt(70, 20);
  EXPECT_TRUE(skin->IsElementSelected("Latch"));
  again(70, 20);
  EXPECT_FALSE(skin->IsElementSelected("Latch"));
  again(70, 20);
  EXPECT_TRUE(skin->IsElementSelected("Latch"));
  EXPECT_EQ(clicks, (std::vector<std::string>{"Latch", "Latch", "Latch"}));
  // A button reported held as the handler returns (it went down in the handler's dialog) is
  // still ignored until its release.
  clicks.clear();
  // The view reports the button as down when the handler returns, which latches it just as a press
  // seen inside the handler does.
  duringClick = [this](TSkinButton*) { view.leftDown = true; };
  ClickAt(20, 20);
  duringClick = nullptr;
  skin->HandleMouse(20, 20, true, true);
  EXPECT_FALSE(skin->FindElement("Btn")->main.state.pressed);
  view.leftDown = false;
  // This release clears the latch; the press and release in again() then count, for two clicks in
  // all.
  skin->HandleMouse(20, 20, false, true);
  again(20, 20);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Btn", "Btn"}));
}

TEST_F(SkinMouse, OneShotElementShowsDisabledWhileItsHandlerRuns) {
  Create({"Apply,ONCE,10,10,40,20"});
  uint32_t seen = 0;
  bool enabledInside = true;
  int nested = 0;
  duringClick = [&](TSkinButton*) {
    // A one-shot element is drawn disabled and presented before its handler runs, and it reports
    // not enabled meanwhile.
    seen = Pixel(view.shown, 20, 20);
    enabledInside = skin->IsElementEnabled("Apply");
    nested = context.clickHandlerDepth;
    size_t before = clicks.size();
    // clicks while the handler runs are ignored
    skin->HandleMouse(20, 20, false, true);
    // Mouse events during the handler are ignored for a one-shot element, so no second click is
    // queued.
    skin->HandleMouse(20, 20, true, true);
    skin->HandleMouse(20, 20, false, true);
    EXPECT_EQ(clicks.size(), before);
  };
  ClickAt(20, 20);
  EXPECT_EQ(clicks, std::vector<std::string>{"Apply"});
  EXPECT_EQ(seen, kDisableColour);
  EXPECT_FALSE(enabledInside);
  // clickHandlerDepth is 1 inside the handler and back to 0 afterwards.
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(context.clickHandlerDepth, 0);
  EXPECT_TRUE(skin->IsElementEnabled("Apply"));
  // The element is enabled again afterwards and shows Over, since the pointer is still on it.
  EXPECT_EQ(Pixel(view.shown, 20, 20), kOverColour);
}

TEST_F(SkinMouse, BackgroundDragMovesTheWindowButElementsNeverDrag) {
  Create({"Btn,X,10,10,40,20"});
  view.cursor = QPoint(300, 500);
  skin->HandleMouse(150, 80, false, true);
  skin->HandleMouse(150, 80, true, true);
  view.cursor = QPoint(310, 495);
  skin->HandleMouse(160, 75, true, true);
  // The screen cursor moved by (+10, -5), so the window moves from (100, 400) to (110, 395).
  EXPECT_EQ(view.window.topLeft(), QPoint(110, 395));
  view.cursor = QPoint(310, 495);
  skin->HandleMouse(160, 75, true, true);  // no movement, no notification
  // Only the real move sent a moved notification; the repeat with the cursor unchanged did not.
  EXPECT_EQ(view.movedNotes, 1);
  skin->HandleMouse(160, 75, false, true);
  view.cursor = QPoint(400, 400);
  skin->HandleMouse(20, 20, true, true);  // press lands on the element
  view.cursor = QPoint(420, 420);
  skin->HandleMouse(40, 40, true, true);
  // A press that lands on an element never drags, even though the cursor moved by (20, 20).
  EXPECT_EQ(view.window.topLeft(), QPoint(110, 395));
  skin->HandleMouse(40, 40, false, true);
  // an immovable skin does not drag
  skin->SetMovable(false);
  skin->HandleMouse(150, 80, true, true);
  view.cursor = QPoint(500, 500);
  skin->HandleMouse(150, 80, true, true);
  EXPECT_EQ(view.window.topLeft(), QPoint(110, 395));
}

TEST_F(SkinMouse, SelectionModeSelectsCoveredElementsAndCtrlToggles) {
  Create({"K1,X,10,10,20,20", "K2,X,40,10,20,20", "K3,X,70,10,20,20", "K4,X,100,10,20,20"});
  skin->SetSelectionMode(true);
  skin->SetElementSelected("K4", true);
  // rubber band from (5, 5) to (52, 40): covers the centres of K1 (20) and K2 (50)
  skin->HandleMouse(5, 5, true, true);
  // K1 to K4 have centres at x 20, 50, 80 and 110; the band spans x 5 to 52, so it covers K1 and
  // K2.
  skin->HandleMouse(52, 40, true, true);
  EXPECT_TRUE(view.selectionShown);
  EXPECT_EQ(view.selection, QRect(QPoint(5, 5), QPoint(52, 40)));
  // While the band is held, covered elements draw Over as a preview and uncovered ones stay
  // Normal.
  EXPECT_EQ(CanvasAt(20, 20), kOverColour);
  EXPECT_EQ(CanvasAt(50, 20), kOverColour);
  EXPECT_EQ(CanvasAt(80, 20), kNormalColour);
  Screenshot(view.shown, "skin_selection");
  skin->HandleMouse(52, 40, false, true);
  EXPECT_FALSE(view.selectionShown);
  EXPECT_EQ(clicks, std::vector<std::string>{"<none>"});
  EXPECT_TRUE(skin->IsElementSelected("K1"));
  EXPECT_TRUE(skin->IsElementSelected("K2"));
  EXPECT_FALSE(skin->IsElementSelected("K3"));
  // Without Ctrl the result replaces the selection: K4 was selected but not covered, so it is
  // cleared.
  EXPECT_FALSE(skin->IsElementSelected("K4"));
  EXPECT_EQ(view.window.topLeft(), QPoint(100, 400));  // the window did not move

  // with Ctrl: covered toggle, the rest keep their state; a selected covered one keeps the Down look
  view.ctrl = true;
  // The band from x 45 to 85 covers K2 (50) and K3 (80); Ctrl toggles them and leaves K1 as it
  // was.
  skin->HandleMouse(45, 5, true, true);
  skin->HandleMouse(85, 40, true, true);
  EXPECT_EQ(CanvasAt(50, 20), kDownColour);
  EXPECT_EQ(CanvasAt(80, 20), kOverColour);
  skin->HandleMouse(85, 40, false, true);
  EXPECT_TRUE(skin->IsElementSelected("K1"));
  EXPECT_FALSE(skin->IsElementSelected("K2"));
  EXPECT_TRUE(skin->IsElementSelected("K3"));
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(SkinMouse, HoverClearsWithin100MsOnceTheWindowLosesTheForeground) {
  Create({"Btn,X,10,10,40,20"});
  skin->HandleMouse(20, 20, false, true);
  // Hovering starts the hover timer, which the next steps advance through the virtual runtime.
  EXPECT_TRUE(skin->HoverTimerRunning());
  runtime.RunFor(250);
  EXPECT_TRUE(skin->FindElement("Btn")->main.state.hover);  // still foreground and over the picture
  view.foreground = false;
  // Even with the window no longer in the foreground, hover is kept while the left button is down.
  view.leftDown = true;  // the check waits while the left button is down
  runtime.RunFor(300);
  EXPECT_TRUE(skin->FindElement("Btn")->main.state.hover);
  view.leftDown = false;
  runtime.RunFor(100);
  // Once the button is up, one 100 ms step clears the hover, presents Normal and stops the timer.
  EXPECT_FALSE(skin->FindElement("Btn")->main.state.hover);
  EXPECT_EQ(Pixel(view.shown, 20, 20), kNormalColour);
  EXPECT_FALSE(skin->HoverTimerRunning());
  EXPECT_FALSE(skin->AnyElementActive());
  // the pointer leaving the picture clears it as well
  view.foreground = true;
  skin->HandleMouse(20, 20, false, true);
  view.overPicture = false;
  // Foreground again, but the pointer is off the picture, which also clears the hover.
  runtime.RunFor(100);
  EXPECT_FALSE(skin->IsElementActive("Btn"));
}

TEST_F(SkinMouse, HintsShowAboveOrBelowAndCancelOnLeave) {
  Create({"Top,X,10,10,40,20", "Low,X,10,60,40,20"});
  skin->SetElementHint("Top", QStringLiteral("Top hint"), true, false);
  skin->SetElementText("Low", QStringLiteral("Lo"));
  // An empty hint with the last flag set shows the caption "Lo" as the hint.
  skin->SetElementHint("Low", QString(), false, true);
  // Screen top of Top is 100+10 = 110, below 150, so the hint goes under the element.
  view.window.moveTopLeft(QPoint(100, 100));  // Top's top lies at screen y 110 < 1200 / 8
  skin->HandleMouse(20, 20, false, true);
  EXPECT_TRUE(view.hintVisible);
  EXPECT_EQ(view.hintText, QStringLiteral("Top hint"));
  EXPECT_TRUE(view.hintBelow);
  // The anchor is the element's horizontal centre 100+30 and its bottom 100+30 in screen
  // coordinates.
  EXPECT_EQ(view.hintAnchor, QPoint(130, 130));
  // Moving onto the background cancels the hint.
  skin->HandleMouse(150, 50, false, true);
  EXPECT_FALSE(view.hintVisible);
  view.window.moveTopLeft(QPoint(100, 500));
  skin->HandleMouse(20, 70, false, true);
  EXPECT_TRUE(view.hintVisible);
  EXPECT_EQ(view.hintText, QStringLiteral("Lo"));
  EXPECT_FALSE(view.hintBelow);
  // Low is lower on screen, so its hint goes above, anchored at its top: 500+60 = 560.
  EXPECT_EQ(view.hintAnchor, QPoint(130, 560));
  skin->HandleMouse(20, 70, true, true);  // pressing hides it
  EXPECT_FALSE(view.hintVisible);
}

TEST_F(SkinMouse, OperationsOnUnknownNamesDoNothingAndDuplicatesAddressTheFirst) {
  Create({"Dup,X,10,10,20,20", "Dup,X,40,10,20,20"});
  // The count is taken before the unknown names are used, so any redraw or present among them
  // would show.
  int presents = view.presents;
  skin->SetElementEnabled("Nope", false);
  skin->SetElementVisible("Nope", false);
  skin->SetElementSelected("Nope", true);
  skin->MakeSpinner("Nope", 0, 1, 0, true, {});
  skin->ShowPicture("Nope", temp.Path(), "normal.bmp");
  skin->ClickElement("Nope");
  EXPECT_EQ(view.presents, presents);
  EXPECT_TRUE(clicks.empty());
  skin->SetElementSelected("Dup", true);
  // Only the first of the two duplicates is selected; the second keeps Normal.
  EXPECT_EQ(CanvasAt(15, 15), kDownColour);
  EXPECT_EQ(CanvasAt(45, 15), kNormalColour);
  skin->ClickElement("Dup");
  EXPECT_EQ(clicks, std::vector<std::string>{"Dup"});
}

TEST_F(SkinMouse, PresentOnlyWhenDirty) {
  Create({"Btn,X,10,10,40,20"});
  int presents = view.presents;
  // Nothing is dirty, so Present(false) does not call the view.
  skin->Present(false);
  EXPECT_EQ(view.presents, presents);
  skin->HandleMouse(150, 80, false, true);  // nothing changes
  EXPECT_EQ(view.presents, presents);
  skin->HandleMouse(20, 20, false, true);
  EXPECT_EQ(view.presents, presents + 1);
  // QRect takes x, y, width and height, so this is exactly Btn's 40 x 20 rectangle.
  EXPECT_EQ(view.changed, QRect(10, 10, 40, 20));  // only the element's rectangle is handed on
  skin->Present(true);
  EXPECT_EQ(view.presents, presents + 2);
  // Present(true) hands over the whole 200 x 100 canvas even though nothing changed.
  EXPECT_EQ(view.changed, QRect(0, 0, 200, 100));
}

// ------------------------------------------------------------------ window shape

TEST_F(SkinMouse, PlaceWindowKeepsItOnScreenAndShapesItFromTheMask) {
  // Non-white mask pixels become the window shape: black or red at (1,0) and (2,0), and black at
  // (5,1).
  QImage mask = FlatImage(6, 3, 0xFFFFFF);
  mask.setPixelColor(1, 0, Qt::black);
  mask.setPixelColor(2, 0, Qt::red);
  mask.setPixelColor(5, 1, Qt::black);
  SaveBmp(mask, temp.Path() / "mask.bmp");
  Create({"Btn,X,10,10,40,20"}, "Mask=mask.bmp\n");
  skin->PlaceWindow(0, 0, 1600, 1200, true);
  // Centring the 200 x 100 picture in 1600 x 1200 gives ((1600-200)/2, (1200-100)/2) = (700, 550).
  EXPECT_EQ(view.window.topLeft(), QPoint(700, 550));
  skin->PlaceWindow(1500, 1150, 1600, 1200, false);
  // A position that runs off the right or bottom is pulled back to (1600-200, 1200-100).
  EXPECT_EQ(view.window.topLeft(), QPoint(1400, 1100));
  skin->PlaceWindow(-50, -20, 100, 100, false);
  EXPECT_EQ(view.window.topLeft(), QPoint(0, 0));
  ASSERT_TRUE(view.hasShape);
  // QRegion takes x, y, width and height, so the two adjacent pixels form one 2 x 1 strip.
  QRegion expected = QRegion(1, 0, 2, 1) + QRegion(5, 1, 1, 1);
  EXPECT_EQ(view.shape, expected);
  // an empty rectangle keeps the place but still shapes
  skin->PlaceWindow(0, 0, 0, 0, false);
  EXPECT_EQ(view.window.topLeft(), QPoint(0, 0));
  std::filesystem::remove(temp.Path() / "mask.bmp");
  skin->PlaceWindow(0, 0, 0, 0, false);
  // The mask file is gone, so this placement leaves the window unshaped.
  EXPECT_FALSE(view.hasShape);
}

}  // namespace
}  // namespace merovane::test
