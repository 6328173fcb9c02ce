#include "skin_layout.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace merovane::skinset {
namespace {

struct LookName {
  ElementLook look;
  const char* word;
};
// The one table between looks and their lowercase words: the parser looks up statement words in
// it, and LookWord and Flags read it in the other direction.
constexpr LookName kLooks[] = {
    {ElementLook::kButton, "button"}, {ElementLook::kTab, "tab"},         {ElementLook::kLabel, "label"},
    {ElementLook::kField, "field"},   {ElementLook::kCheck, "check"},     {ElementLook::kRadio, "radio"},
    {ElementLook::kSlider, "slider"}, {ElementLook::kSwatch, "swatch"},   {ElementLook::kLed, "led"},
    {ElementLook::kKey, "key"},       {ElementLook::kProgress, "progress"}, {ElementLook::kPicture, "picture"},
    {ElementLook::kArea, "area"},     {ElementLook::kIcon, "icon"},       {ElementLook::kList, "list"},
    {ElementLook::kCell, "cell"},     {ElementLook::kTitle, "title"},
};

// Splits a line into words; a double-quoted word keeps its spaces (quotes removed).
std::vector<std::string> Words(std::string_view line) {
  // For example, button "Close All" 4 5 gives the words button, Close All, 4 and 5.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // A '#' ends the line only where a word would start; inside a word, as in a#b, it is kept.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
      // Quotes only toggle whether spaces are kept, so ab"c d"e becomes the single word abc de.
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word += line[i];
      }
      ++i;
    }
    // An empty pair of quotes yields an empty word; the element branch later rejects it as a name.
    out.push_back(word);
  }
  return out;
}

// The whole string must be a base-10 number between -100000 and 100000: "12" passes, while "12px",
// "" and "200000" fail and leave *out unchanged.
bool ToInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < -100000 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

// Accepts values from 0 up to but not including 1000, and the whole string must be used. The
// negated test also rejects NaN, because every comparison with NaN is false.
bool ToDouble(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !(v >= 0 && v < 1000)) return false;
  *out = v;
  return true;
}

// Splits on commas and requires every part to be an integer: "-4,6" gives {-4, 6}, while "3,,4",
// "3," and "" fail.
bool Ints(const std::string& s, std::vector<int>* out) {
  out->clear();
  size_t start = 0;
  // Using <= lets the part after the last comma be read, which is how a trailing comma produces an
  // empty part that fails.
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int v = 0;
    if (!ToInt(part, &v)) return false;
    out->push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

// Any look missing from kLooks is reported as "label".
std::string_view LookWord(ElementLook look) {
  for (const auto& l : kLooks) {
    if (l.look == look) return l.word;
  }
  return "label";
}

// The looks not listed here return true: button, tab, check, radio, slider, swatch, key, icon and
// cell.
bool LayoutElement::Clickable() const {
  switch (look) {
    case ElementLook::kLabel:
    case ElementLook::kField:
    case ElementLook::kArea:
    case ElementLook::kTitle:
    case ElementLook::kProgress:
    case ElementLook::kPicture:
    case ElementLook::kList:
      return false;
    case ElementLook::kLed:
      return false;
    default:
      return true;
  }
}

// A tab marked once in group ab gives "TAB,ONCE,GROUPab,". The trailing comma lets DefinitionValue
// append the coordinates directly.
std::string LayoutElement::Flags() const {
  std::string flags;
  for (char c : LookWord(look)) flags += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  flags += ',';
  if (once) flags += "ONCE,";
  if (!group.empty()) flags += "GROUP" + group + ",";
  return flags;
}

// A button "Close" at 10,20 of size 30x15 gives "Close,BUTTON,10,20,30,15". A slanted element adds
// its two slants; otherwise a text area adds four more numbers.
std::string LayoutElement::DefinitionValue() const {
  std::string v = name + "," + Flags() + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                  std::to_string(h);
  if (slanted) {
    v += "," + std::to_string(slantLeft) + "," + std::to_string(slantRight);
  } else if (hasTextArea) {
    v += "," + std::to_string(textX) + "," + std::to_string(textY) + "," + std::to_string(textW) + "," +
         std::to_string(textH);
  }
  return v;
}

std::string SurfaceLayout::Folder() const {
  // Splits at the first backslash: "A\skin_x.ini" gives the folder "A" and the base name
  // "skin_x.ini"; without a backslash the folder is empty.
  size_t slash = file.find('\\');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string SurfaceLayout::BaseName() const {
  size_t slash = file.find('\\');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Drops the last extension and appends the state, so "skin_x.ini" with "over" becomes
// "skin_x_over.bmp".
std::string SurfaceLayout::ImageName(std::string_view state) const {
  std::string base = BaseName();
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return base + "_" + std::string(state) + ".bmp";
}

// Row rectangles that became companion areas have the area look, so they do not count here.
bool SurfaceLayout::HasTint() const {
  for (const auto& e : elements) {
    if (e.look == ElementLook::kLed || e.look == ElementLook::kKey) return true;
  }
  return false;
}

// Returns the first element with that name, as a pointer into elements.
const LayoutElement* SurfaceLayout::Find(std::string_view name) const {
  for (const auto& e : elements) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::optional<SurfaceLayout> ParseSurfaceLayout(std::string_view text, std::string* error) {
  SurfaceLayout layout;
  int lineNo = 0;
  // Keyboard block state.
  bool inKeys = false;
  // These persist after a keys statement, so every later row uses the latest keys origin and unit.
  int keysX = 0, keysY = 0, unit = 0;
  // Builds the "line N: ..." message from the current line number when error is not null, and
  // returns an empty result.
  auto fail = [&](const std::string& why) -> std::optional<SurfaceLayout> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };

  size_t pos = 0;
  // The loop runs while pos <= size so that a last line without a newline is still read; a
  // trailing newline yields an empty last line, which Words turns into nothing.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string& cmd = w[0];
    // Statements match on their word count as well. A line such as "size 10" falls through to the
    // element branch and fails as "unknown statement size".
    if (cmd == "file" && w.size() == 2) {
      layout.file = w[1];
    } else if (cmd == "size" && w.size() == 3) {
      if (!ToInt(w[1], &layout.width) || !ToInt(w[2], &layout.height) || layout.width <= 0 || layout.height <= 0)
        return fail("bad size");
    } else if (cmd == "face" && w.size() >= 2) {
      layout.face = w[1];
      for (size_t i = 2; i < w.size(); ++i) {
        // rfind with position 0 is a prefix test, so only options that start with "title=" are
        // read as the title height.
        if (w[i].rfind("title=", 0) == 0) {
          if (!ToInt(w[i].substr(6), &layout.titleHeight)) return fail("bad title height");
        } else if (w[i] == "light") {
          layout.lightTitle = true;
        } else {
          return fail("unknown face option " + w[i]);
        }
      }
    } else if (cmd == "mask" && w.size() == 3 && w[1] == "round") {
      if (!ToInt(w[2], &layout.maskRadius)) return fail("bad mask radius");
    } else if (cmd == "panel" && w.size() == 5) {
      LayoutPanel p;
      if (!ToInt(w[1], &p.x) || !ToInt(w[2], &p.y) || !ToInt(w[3], &p.w) || !ToInt(w[4], &p.h)) return fail("bad panel");
      layout.panels.push_back(p);
    } else if (cmd == "line" && w.size() == 5) {
      LayoutLine l;
      if (!ToInt(w[1], &l.x1) || !ToInt(w[2], &l.y1) || !ToInt(w[3], &l.x2) || !ToInt(w[4], &l.y2)) return fail("bad line");
      layout.lines.push_back(l);
    } else if (cmd == "art" && w.size() == 6) {
      LayoutArt a;
      a.kind = w[1];
      if (!ToInt(w[2], &a.x) || !ToInt(w[3], &a.y) || !ToInt(w[4], &a.w) || !ToInt(w[5], &a.h)) return fail("bad art");
      layout.art.push_back(a);
    } else if (cmd == "keys" && w.size() == 4) {
      // A unit of at least 8 leaves a one-unit key 8 - 4 = 4 pixels wide after the 2-pixel
      // margins.
      if (!ToInt(w[1], &keysX) || !ToInt(w[2], &keysY) || !ToInt(w[3], &unit) || unit < 8) return fail("bad keys");
      inKeys = true;
    } else if (cmd == "row" && w.size() >= 3) {
      if (!inKeys) return fail("row outside a keys block");
      double rowY = 0;
      if (!ToDouble(w[1], &rowY)) return fail("bad row offset");
      double col = 0;
      // col counts key units from the block's left edge; gaps advance it as well.
      for (size_t i = 2; i < w.size(); ++i) {
        // NAME[:W[:H]][=LEGEND]
        std::string item = w[i], legend;
        // The legend is split off first, so a legend may contain ':' or '^'.
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
          legend = item.substr(eq + 1);
          item.resize(eq);
        }
        std::string companion;
        size_t caret = item.find('^');
        if (caret != std::string::npos) {
          companion = item.substr(caret + 1);
          item.resize(caret);
        }
        // A key without sizes is one unit square; "A:1.5" makes it 1.5 units wide and "A:1.5:2"
        // also two units tall.
        double kw = 1, kh = 1;
        size_t c1 = item.find(':');
        std::string name = item.substr(0, c1);
        if (c1 != std::string::npos) {
          std::string rest = item.substr(c1 + 1);
          size_t c2 = rest.find(':');
          if (!ToDouble(rest.substr(0, c2), &kw)) return fail("bad key width in " + w[i]);
          if (c2 != std::string::npos && !ToDouble(rest.substr(c2 + 1), &kh)) return fail("bad key height in " + w[i]);
        }
        if (name != "gap") {
          LayoutElement e;
          e.look = ElementLook::kKey;
          e.name = name;
          // Both edges are rounded from the same grid, so neighbouring keys stay 4 pixels apart
          // without collecting rounding error. With unit 40 and col 1.5, x is keysX + 60 + 2.
          e.x = keysX + static_cast<int>(std::lround(col * unit)) + 2;
          e.y = keysY + static_cast<int>(std::lround(rowY * unit)) + 2;
          // Continuing that example with width 1.25: lround(110) - lround(60) - 4 gives 46 pixels.
          e.w = static_cast<int>(std::lround((col + kw) * unit)) - static_cast<int>(std::lround(col * unit)) - 4;
          e.h = static_cast<int>(std::lround((rowY + kh) * unit)) - static_cast<int>(std::lround(rowY * unit)) - 4;
          e.legend = legend;
          e.line = lineNo;
          if (!companion.empty()) {
            // A second rectangle of another key (the Enter key's upper part): not a key itself.
            e.look = ElementLook::kArea;
            e.companion = companion;
          }
          layout.elements.push_back(e);
        }
        col += kw;
      }
    } else {
      // Any other first word must be a look word; this is also where statements with a wrong word
      // count end up.
      ElementLook look{};
      bool found = false;
      // The words in kLooks are distinct, so at most one entry matches even though the loop does
      // not stop early.
      for (const auto& l : kLooks) {
        if (cmd == l.word) {
          look = l.look;
          found = true;
        }
      }
      if (!found) return fail("unknown statement " + cmd);
      if (w.size() < 6) return fail("element needs a name and four numbers");
      LayoutElement e;
      e.look = look;
      e.name = w[1];
      e.line = lineNo;
      // The name goes into the comma-separated definition value, so it must not contain a comma.
      if (e.name.empty() || e.name.find(',') != std::string::npos) return fail("bad element name");
      if (!ToInt(w[2], &e.x) || !ToInt(w[3], &e.y) || !ToInt(w[4], &e.w) || !ToInt(w[5], &e.h) || e.x < 0 ||
          e.y < 0 || e.w <= 0 || e.h <= 0)
        return fail("bad rectangle of " + e.name);
      for (size_t i = 6; i < w.size(); ++i) {
        const std::string& o = w[i];
        size_t eq = o.find('=');
        // An option without '=' has an empty value, so flags such as bold and wrap are written
        // bare; any value given to them is ignored.
        std::string key = o.substr(0, eq), val = eq == std::string::npos ? std::string() : o.substr(eq + 1);
        std::vector<int> n;
        // An option whose value does not parse falls through to the error: slant=4, with one
        // number, fails as a bad option.
        if (key == "slant" && Ints(val, &n) && n.size() == 2) {
          e.slanted = true;
          e.slantLeft = n[0];
          e.slantRight = n[1];
        } else if (key == "text" && Ints(val, &n) && n.size() == 4) {
          e.hasTextArea = true;
          e.textX = n[0];
          e.textY = n[1];
          e.textW = n[2];
          e.textH = n[3];
        } else if (key == "glyph" && !val.empty()) {
          e.glyph = val;
        } else if (key == "caption" && ToInt(val, &e.caption)) {
        } else if (key == "sample") {
          e.sample = val;
        } else if (key == "size" && ToInt(val, &e.size)) {
        } else if (key == "bold") {
          e.bold = true;
        } else if (key == "wrap") {
          e.wrap = true;
        } else if (key == "once") {
          e.once = true;
        } else if (key == "press" && val == "dark") {
          e.pressDark = true;
        } else if (key == "group" && !val.empty()) {
          for (char c : val) {
            if (!std::isalpha(static_cast<unsigned char>(c))) return fail("group names are letters");
          }
          e.group = val;
        } else if (key == "companion" && !val.empty()) {
          e.companion = val;
        } else if (key == "colour" && val.size() == 6) {
          // Exactly six characters are read as a hexadecimal RRGGBB number.
          e.colour = static_cast<uint32_t>(std::strtoul(val.c_str(), nullptr, 16));
        } else if (key == "legend") {
          e.legend = val;
        } else {
          return fail("bad option " + o + " of " + e.name);
        }
      }
      // Slant and text area are mutually exclusive; DefinitionValue would write only the slant.
      if (e.slanted && e.hasTextArea) return fail("an element is slanted or has a text area, not both");
      layout.elements.push_back(e);
    }
  }
  // Check boxes and radio buttons draw their mark at the left, so their text starts after it;
  // swatches keep their frame; buttons with a drop-down mark keep it free of text.
  for (auto& e : layout.elements) {
    // Elements with an explicit text area or a slant keep their own geometry.
    if (e.hasTextArea || e.slanted) continue;
    // A check box at x 10 and 100 wide gets its text from x 28 with width 82, leaving the 18-pixel
    // mark free.
    if ((e.look == ElementLook::kCheck || e.look == ElementLook::kRadio) && e.w > 24) {
      e.hasTextArea = true;
      e.textX = e.x + 18;
      e.textY = e.y;
      e.textW = e.w - 18;
      e.textH = e.h;
    } else if (e.look == ElementLook::kSwatch && e.w > 8 && e.h > 8) {
      e.hasTextArea = true;
      e.textX = e.x + 3;
      e.textY = e.y + 3;
      e.textW = e.w - 6;
      e.textH = e.h - 6;
    } else if (e.look == ElementLook::kButton && e.glyph == "dropdown" && e.w > 40) {
      e.hasTextArea = true;
      e.textX = e.x;
      e.textY = e.y;
      e.textW = e.w - 18;
      e.textH = e.h;
    }
  }
  // These checks run after all lines are read, so their messages carry the last line number.
  if (layout.file.empty()) return fail("no file statement");
  if (layout.width <= 0) return fail("no size statement");
  return layout;
}

}  // namespace merovane::skinset
