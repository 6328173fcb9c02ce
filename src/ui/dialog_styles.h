// The looks of the texts on the editor window's faces: the skin files carry the places, the
// program gives every caption its size, weight and colour (colours written as RGB here).
#pragma once

#include <cstdint>
#include <string>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>

#include "skin/skin.h"

namespace merovane::dialog_style {

inline TSkinTextStyle Style(int size, bool bold, uint32_t rgb) {
  const uint32_t host = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return TSkinTextStyle{size, static_cast<uint8_t>(bold ? kSkinBold : 0), host};
}

// A caption keeps its look under the mouse.
// The largest size from `size` down to 7 points at which the text fits its element (broken at
// words when `wrap`): Japanese texts and long names stay whole in places made for English.
inline int FittingSize(TSkin& skin, const std::string& name, const QString& text, int size, bool bold, bool wrap,
                       const QString& fontName) {
  const TSkinButton* e = skin.FindElement(name);
  if (!e || text.isEmpty()) return size;
  const QRect area(0, 0, e->textArea.Width() - 8, e->textArea.Height());
  QImage probe(1, 1, QImage::Format_RGB888);
  probe.setDotsPerMeterX(skin.Canvas().dotsPerMeterX());
  probe.setDotsPerMeterY(skin.Canvas().dotsPerMeterY());
  for (; size > 7; --size) {
    QFont f(fontName);
    f.setPointSize(size);
    f.setBold(bold);
    const QRect need = QFontMetrics(f, &probe).boundingRect(area, (wrap ? Qt::TextWordWrap : 0) | Qt::AlignLeft, text);
    if (need.width() <= area.width() && need.height() <= area.height()) break;
  }
  return size;
}

// alignment: -1 left, 0 centred, 1 right.
inline void Label(TSkin& skin, const std::string& name, const QString& text, int size, bool bold, uint32_t rgb,
                  bool wrap = false, int alignment = -1, const QString& fitFont = QString()) {
  const TSkinButton* e = skin.FindElement(name);
  if (!e) return;
  if (!fitFont.isEmpty()) size = FittingSize(skin, name, text, size, bold, wrap, fitFont);
  const TSkinTextStyle s = Style(size, bold, rgb);
  const TSkinTextStyle styles[4] = {s, s, s, s};
  skin.SetTextStyle(name, text, alignment, styles, wrap, !e->enabled, false);
}

inline void Title(TSkin& skin, const std::string& name, const QString& text) { Label(skin, name, text, 12, true, 0xFFFFFF); }

// A button: grey, lighter under the mouse, black when pressed or chosen, dark when disabled.
inline void Button(TSkin& skin, const std::string& name, const QString& text, int size = 11, bool wrap = false) {
  const TSkinButton* e = skin.FindElement(name);
  if (!e) return;
  // Light on the face, so that only a disabled button (dark grey) reads as disabled.
  const TSkinTextStyle styles[4] = {Style(size, true, 0xE0E0E0), Style(size, true, 0xFFFFFF), Style(size, true, 0x000000),
                                    Style(size, true, 0x4B4B4B)};
  skin.SetTextStyle(name, text, 0, styles, wrap, !e->enabled, false);
}

// A choice of a group: the chosen one dark on its lit face.
inline void Choice(TSkin& skin, const std::string& name, const QString& text, int size) {
  const TSkinButton* e = skin.FindElement(name);
  if (!e) return;
  const TSkinTextStyle styles[4] = {Style(size, true, 0x808080), Style(size, true, 0xC0C0C0), Style(size, true, 0x000000),
                                    Style(size, true, 0x4B4B4B)};
  skin.SetTextStyle(name, text, 0, styles, false, !e->enabled, false);
}

}  // namespace merovane::dialog_style
