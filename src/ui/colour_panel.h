// The program's own colour controls: a panel of every hue (across) and saturation (down) at the
// middle lightness, and a lightness bar for the panel's hue and saturation. Linked, the pair picks
// any colour; both take keys (arrows, Page Up/Down, Home/End) and the wheel as well as the mouse.
// Colours travel as colour values (0x00BBGGRR), the form of the devices and the profile files.
#pragma once

#include <cstdint>

#include <QImage>
#include <QWidget>

namespace merovane {

// Hue 0..359, saturation and lightness 0..255, as the pair keeps them: a colour that is moved
// along one axis never drifts on the others through rounding.
struct HslPosition {
  int hue = 0;
  int saturation = 0;
  int lightness = 0;
};

HslPosition HslOfColourValue(uint32_t colour);
uint32_t ColourValueOfHsl(const HslPosition& hsl);

class LightnessBar;

class ColourPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ColourPanel(QWidget* parent = nullptr);

  // Shows `colour` without reporting it.
  void SetColour(uint32_t colour);
  uint32_t Colour() const { return colour_; }
  HslPosition Position() const { return hsl_; }
  // The bar follows the panel and the panel takes the bar's lightness.
  void Link(LightnessBar* bar);

  // A pick at a point of the panel, as a click there does.
  void PickAt(QPoint at);

 signals:
  // The user changed the colour.
  void ColourPicked(uint32_t colour);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class LightnessBar;
  void Move(int hue, int saturation);
  void SetLightness(int lightness, bool report);

  // The colour shown: the one set, exactly, until the user moves (HSL in 8 bits is not exact).
  uint32_t colour_ = 0;
  HslPosition hsl_;
  QImage field_;
  LightnessBar* bar_ = nullptr;
};

class LightnessBar : public QWidget {
  Q_OBJECT
 public:
  explicit LightnessBar(QWidget* parent = nullptr);

  void SetColour(uint32_t colour);
  uint32_t Colour() const { return colour_; }
  int Lightness() const { return hsl_.lightness; }
  void PickAt(QPoint at);

 signals:
  void ColourPicked(uint32_t colour);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class ColourPanel;
  void Move(int lightness);
  QRect Track() const;

  uint32_t colour_ = 0;
  HslPosition hsl_;
  ColourPanel* panel_ = nullptr;
};

}  // namespace merovane
