#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <vector>

#include "ui/colour_panel.h"

namespace merovane::test {
namespace {

// The colours a control reported, oldest first.
template <typename Control>
struct Picks {
  explicit Picks(Control& c) { QObject::connect(&c, &Control::ColourPicked, [this](uint32_t v) { seen.push_back(v); }); }
  int count() const { return static_cast<int>(seen.size()); }
  uint32_t takeFirst() {
    uint32_t v = seen.front();
    seen.erase(seen.begin());
    return v;
  }
  std::vector<uint32_t> seen;
};

void Key(QWidget& w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
}

struct LinkedPair {
  LinkedPair() {
    panel.resize(360, 256);
    bar.resize(16, 262);
    panel.Link(&bar);
  }
  ColourPanel panel;
  LightnessBar bar;
};

TEST(ColourPanel, ColourValuesSurviveTheRoundTripThroughThePanel) {
  // Colour values are 0x00BBGGRR: red is 0x0000FF.
  for (uint32_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x007FFFu, 0x123456u, 0xFFFFFFu, 0u, 0x808080u}) {
    LinkedPair pair;
    pair.panel.SetColour(colour);
    EXPECT_EQ(pair.panel.Colour(), colour) << std::hex << colour;
    EXPECT_EQ(pair.bar.Colour(), colour) << std::hex << colour;
  }
}

TEST(ColourPanel, PicksReportTheColourAndTheBarFollows) {
  LinkedPair pair;
  pair.panel.SetColour(0x0000FF);  // pure red: hue 0, full saturation, middle lightness
  Picks panelPicks(pair.panel);
  Picks barPicks(pair.bar);

  // A third of the way across is green's hue (120 of 359).
  pair.panel.PickAt(QPoint(120, 0));
  ASSERT_EQ(panelPicks.count(), 1);
  uint32_t picked = panelPicks.takeFirst();
  EXPECT_LE(picked & 0xFF, 2u);
  EXPECT_GT((picked >> 8) & 0xFF, 0xF0u);
  EXPECT_EQ(pair.bar.Colour(), picked);

  // The bar's top is white whatever the hue; the panel takes the bar's lightness.
  pair.bar.PickAt(QPoint(4, 0));
  ASSERT_EQ(barPicks.count(), 1);
  EXPECT_EQ(barPicks.takeFirst(), 0xFFFFFFu);
  EXPECT_EQ(pair.panel.Colour(), 0xFFFFFFu);

  // Showing a colour reports nothing; picking the same place again reports nothing.
  pair.panel.SetColour(0x00FF00);
  pair.panel.PickAt(QPoint(120, 0));
  EXPECT_EQ(panelPicks.count(), 0);
}

TEST(ColourPanel, KeysAndWheelMoveThePickAndStopAtTheEnds) {
  LinkedPair pair;
  pair.panel.SetColour(0x0000FF);
  Picks picks(pair.panel);
  Key(pair.panel, Qt::Key_Left);  // hue 0 cannot go lower
  EXPECT_EQ(picks.count(), 0);
  Key(pair.panel, Qt::Key_End);
  EXPECT_EQ(pair.panel.Position().hue, 359);
  Key(pair.panel, Qt::Key_PageDown);
  EXPECT_EQ(pair.panel.Position().saturation, 255 - 25);
  EXPECT_EQ(picks.count(), 2);

  Picks barPicks(pair.bar);
  Key(pair.bar, Qt::Key_Home);
  EXPECT_EQ(pair.bar.Lightness(), 255);
  Key(pair.bar, Qt::Key_Up);
  EXPECT_EQ(barPicks.count(), 1);
  QWheelEvent wheel(QPointF(4, 4), QPointF(4, 4), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&pair.bar, &wheel);
  EXPECT_EQ(pair.bar.Lightness(), 255 - 16);
  EXPECT_EQ(pair.panel.Position().lightness, 255 - 16);
}

}  // namespace
}  // namespace merovane::test
