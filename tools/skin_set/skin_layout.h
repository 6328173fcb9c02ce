// Layout sources of the default skin set: one small text file per skinned surface that says its
// size, its background, the group boxes drawn on it, and every element with its rectangle, its
// look in the four states and what it shows. The skin-set generator draws the bitmaps and writes
// the definition file from it; the consistency test and the contact sheet read it as well.
//
// Grammar (one statement per line, '#' starts a comment, names in double quotes):
//   file  NAME                 definition file, relative to the skin folder ("Tavik\skin_x.ini")
//   size  W H                  face size in pixels
//   face  STYLE [title=H] [light]   background: window | page | dialog | picture
//   mask  round R              the window is a rounded rectangle (writes a Mask bitmap)
//   panel X Y W H              a group box drawn on the face
//   line  X1 Y1 X2 Y2          a separator line drawn on the face
//   art   KIND X Y W H         a vector drawing on the face (mouse, keyboard, hub, ...)
//   keys  X Y UNIT             starts a keyboard block: rows of keys measured in UNIT pixels
//   row   DY  KEY[:W[:H]][^OWNER][=LEGEND] ...  one row of keys (DY, W, H in key units; "gap:W"
//                              leaves a space; ^OWNER makes the rectangle a second part of OWNER;
//                              a legend "@up" draws an arrow, "_" stands for a space)
//   LOOK  "Name" X Y W H [option ...]   an element (looks: see ElementLook)
// Element options: slant=L,R  text=X,Y,W,H  glyph=NAME  caption=N (language text shown)
//   sample=TEXT ("_" for a space)  size=PT  bold  wrap  once  group=LETTERS  companion=NAME
//   colour=RRGGBB  press=dark  legend=TEXT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovane::skinset {

enum class ElementLook {
  kButton,    // push button: raised, lit when hovered, light (or dark with press=dark) when pressed
  kTab,       // page tab, usually slanted
  kLabel,     // text on the face, nothing drawn
  kField,     // sunken place of a native edit or control
  kCheck,     // check box with its text to the right
  kRadio,     // radio button with its text to the right
  kSlider,    // groove; the Down image holds the lit groove
  kSwatch,    // colour swatch: frame around the area that takes the colour
  kLed,       // tinted area: the ColorMask marks the pixels that take the colour
  kKey,       // keyboard key (tinted legend and rim)
  kProgress,  // trough; Over and Down images hold the fill
  kPicture,   // frame of a picture shown by the program
  kArea,      // invisible place (page origin, companion rectangle, list row height)
  kIcon,      // a glyph that lights up when selected
  kList,      // sunken list box
  kCell,      // fixed colour cell of a colour grid
  kTitle,     // title text on the face's title band
};

struct LayoutElement {
  ElementLook look = ElementLook::kLabel;
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
  bool slanted = false;
  int slantLeft = 0, slantRight = 0;
  bool hasTextArea = false;
  int textX = 0, textY = 0, textW = 0, textH = 0;
  std::string glyph;
  int caption = -1;          // language text index shown on the element, -1 none
  std::string sample;        // fixed sample text (numbers, "R:") when no language text applies
  int size = 8;              // points
  bool bold = false, wrap = false, once = false, pressDark = false;
  std::string group;         // letters; elements of one group may overlap or are alternatives
  std::string companion;     // the element this rectangle belongs to
  uint32_t colour = 0;       // RRGGBB for cells
  std::string legend;        // keyboard legend drawn on the key
  int line = 0;              // source line

  bool Clickable() const;
  // The "flags" field written into the definition file: the look's word, "ONCE," and the group.
  std::string Flags() const;
  // The definition line value.
  std::string DefinitionValue() const;
};

struct LayoutPanel {
  int x = 0, y = 0, w = 0, h = 0;
};
struct LayoutLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct LayoutArt {
  std::string kind;
  int x = 0, y = 0, w = 0, h = 0;
};

struct SurfaceLayout {
  std::string file;           // "Tavik\skin_backlight.ini"
  int width = 0, height = 0;
  std::string face = "page";
  int titleHeight = 0;
  bool lightTitle = false;
  int maskRadius = -1;        // -1: rectangular
  std::vector<LayoutPanel> panels;
  std::vector<LayoutLine> lines;
  std::vector<LayoutArt> art;
  std::vector<LayoutElement> elements;

  // The model subfolder ("Tavik") or empty, and the file name without it.
  std::string Folder() const;
  std::string BaseName() const;
  // Image file name for a state word ("normal", "over", ...), relative to the definition's folder.
  std::string ImageName(std::string_view state) const;
  bool HasTint() const;
  const LayoutElement* Find(std::string_view name) const;
};

// Parses a layout source; nothing and a message ("line N: ...") on an error.
std::optional<SurfaceLayout> ParseSurfaceLayout(std::string_view text, std::string* error);

std::string_view LookWord(ElementLook look);

}  // namespace merovane::skinset
