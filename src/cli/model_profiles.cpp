/*
 * Adapts the mouse, keyboard and hub device models to the ModelProfiles interface that the command
 * line uses. TableProfiles holds the shared part: a settings table, built on first use, whose
 * entries each have a name, a show function and an optional set function over the model's profile
 * record. Show walks the table and then appends each assignment entry's function name. Set finds a
 * settable entry by name and returns a SetResult carrying an outcome, a message and warnings. Set
 * only edits the in-memory record, so Save and WriteToDevice must follow for the change to
 * persist. Snapshot and Restore copy the record's raw bytes, and ProfilesOf picks the adapter by
 * the device's dynamic type.
 */
#include "cli/model_profiles.h"

#include "cli/cli_context.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "app/language.h"
#include "core/wide_text.h"
#include "hub/hub_device.h"
#include "hub/hub_rules.h"
#include "keyboard/keyboard_device.h"
#include "keyboard/keyboard_rules.h"
#include "macros/key_names.h"
#include "mouse/mouse_device.h"
#include "mouse/mouse_rules.h"

namespace merovane::cli {

// ---------------------------------------------------------------- shared helpers

namespace {

// Supplies English texts by index from the built-in English language data.
class EnglishTable : public TextSource {
 public:
  EnglishTable() {
    // If the built-in data fails to parse, table_ stays empty and every index falls to the "[n]"
    // form below.
    if (auto t = ParseLanguageTable(BuiltInLanguageData(kLanguageEnglish))) table_ = std::move(*t);
  }
  std::u16string GetText(int index) const override {
    // An index outside the table is shown as its number in brackets, so 999 gives "[999]".
    if (index < 0 || static_cast<size_t>(index) >= table_.size()) return u"[" + Utf8ToUtf16(std::to_string(index)) + u"]";
    return table_[static_cast<size_t>(index)];
  }

 private:
  LanguageTable table_;
};

}  // namespace

const TextSource& EnglishTexts() {
  // A function-local static, so the table is parsed once on first use and then shared by every
  // caller.
  static const EnglishTable table;
  return table;
}

std::string EnglishText(int index) { return Utf16ToUtf8(EnglishTexts().GetText(index)); }

// A set top bit means "no colour" and gives an empty string. Otherwise the low byte is printed
// first, so 0x00332211 gives "112233".
std::string ColourText(uint32_t c) {
  if (c & 0x80000000u) return "";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

bool ParseColour(const std::string& text, uint32_t* colour) {
  // Accepts an optional leading '#' followed by exactly six hexadecimal digits.
  std::string t = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (t.size() != 6 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  unsigned long v = std::stoul(t, nullptr, 16);
  *colour = static_cast<uint32_t>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
  return true;
}

bool ParseOnOff(const std::string& text, bool* on) {
  // NameKey ignores case and punctuation, so "ON", "Yes" and "off!" are all accepted.
  std::string t = NameKey(text);
  if (t == "on" || t == "true" || t == "1" || t == "yes") {
    *on = true;
    return true;
  }
  if (t == "off" || t == "false" || t == "0" || t == "no") {
    *on = false;
    return true;
  }
  return false;
}

// Keeps only letters and digits, lowercased, so "6-Key" becomes "6key" and "Report Rate" becomes
// "reportrate".
std::string NameKey(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A word with a control character in it ("mouse\n" from a script) names nothing: a key
    // holding one never equals the key of a real name.
    if (c < 0x20 || c == 0x7F) return std::string(1, '\x01');
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

// The default ignores the entry and takes every offer from the device.
ModelMenuOffers ModelProfiles::Offers(int) {
  TClassDevice& d = Device();
  return {d.OffersMouseButtonFunctions(), d.OffersDpiFunctions(), d.OffersReportRateFunctions(),
          d.OffersShiftFunction()};
}

std::string ModelProfiles::EntryFunctionName(int profile, int entry) {
  static const TableOnlyLayout layout;
  // The layout and describer are statics, built once and reused for every entry name.
  static const KeyNamesMacroDescriber describer(layout);
  AssignmentEntry e = GetEntry(profile, entry);
  return Utf16ToUtf8(FunctionName(e, LaunchPath(profile, entry), SendString(profile, entry), EnglishTexts(), describer));
}

namespace {

using Outcome = SetResult::Outcome;

// Usage marks input that is malformed. Refused marks well-formed input that the record's current
// state does not allow.
SetResult Usage(std::string message) { return {Outcome::kUsage, std::move(message), {}}; }
SetResult Refused(std::string message) { return {Outcome::kRefused, std::move(message), {}}; }

// A number the setting takes; out of range values are clamped with a warning, as the page's
// controls keep them within their range.
bool TakeNumber(const std::string& name, const std::string& value, long lo, long hi, long* out, SetResult& r) {
  long v = 0;
  // On a parse failure r is replaced, so any warnings collected in it before are dropped.
  if (!ParseInt(value, &v)) {
    r = Usage(name + " takes a number " + std::to_string(lo) + ".." + std::to_string(hi) + ", not \"" + value + "\"");
    return false;
  }
  // An out-of-range value is clamped and still accepted. For 2..5, "9" warns "... 9 is outside
  // 2..5; 5 is used" and gives 5.
  if (v < lo || v > hi) {
    long c = std::clamp(v, lo, hi);
    r.warnings.push_back(name + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
                         std::to_string(hi) + "; " + std::to_string(c) + " is used");
    v = c;
  }
  *out = v;
  return true;
}

bool TakeOnOff(const std::string& name, const std::string& value, bool* on, SetResult& r) {
  if (ParseOnOff(value, on)) return true;
  r = Usage(name + " takes on or off, not \"" + value + "\"");
  return false;
}

bool TakeColour(const std::string& name, const std::string& value, uint32_t* colour, SetResult& r) {
  if (ParseColour(value, colour)) return true;
  r = Usage(name + " takes a colour as six hexadecimal digits red, green, blue (FF0000 is red), not \"" + value + "\"");
  return false;
}

// A text field of a record: cut to its capacity with a warning.
std::u16string TakeText(const std::string& name, const std::string& value, size_t maxChars, SetResult& r) {
  std::u16string t = Utf8ToUtf16(value);
  // Length is counted in UTF-16 units, so a character outside the BMP uses two of maxChars.
  if (t.size() > maxChars) {
    t.resize(maxChars);
    r.warnings.push_back(name + " is cut to " + std::to_string(maxChars) + " characters");
  }
  return t;
}

// An effect by its English name or its number; `names` holds the names by number (empty: none).
bool TakeEffect(const std::string& value, const std::vector<std::string>& names, uint8_t* effect, SetResult& r) {
  long n = 0;
  // A number is accepted only when that slot has a name, so an unnamed effect code can't be chosen
  // by number.
  if (ParseInt(value, &n) && n >= 0 && n < static_cast<long>(names.size()) && !names[static_cast<size_t>(n)].empty()) {
    *effect = static_cast<uint8_t>(n);
    return true;
  }
  std::string key = NameKey(value);
  // Names are compared through NameKey, so case, spaces and hyphens in the effect's name don't
  // matter.
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty() && NameKey(names[i]) == key) {
      *effect = static_cast<uint8_t>(i);
      return true;
    }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty()) list += (list.empty() ? "" : ", ") + std::to_string(i) + " \"" + names[i] + "\"";
  r = Usage("unknown effect \"" + value + "\"; the effects are " + list);
  return false;
}

// Each ShownSetting carries the setting's name, its JSON value and the text printed for people.
ShownSetting Number(const std::string& name, long v, const std::string& suffix = "") {
  return {name, Json(static_cast<long long>(v)), std::to_string(v) + suffix};
}
ShownSetting OnOff(const std::string& name, bool on) { return {name, Json(on), on ? "on" : "off"}; }
ShownSetting Text(const std::string& name, const std::string& s) { return {name, Json(s), s}; }
ShownSetting Colour(const std::string& name, uint32_t c) {
  std::string t = ColourText(c);
  // "No colour" appears as a JSON null and the text "none".
  return {name, t.empty() ? Json() : Json(t), t.empty() ? "none" : t};
}

// One row of a settings table. Rows with an empty set are shown only: SettableNames leaves them
// out, and Set treats their name as unknown.
template <class Record>
struct Setting {
  std::string name;
  std::function<ShownSetting(const Record&)> show;
  std::function<SetResult(Record&, const std::string&)> set;  // empty: shown only
};

// How a whole-number setting of lo..hi is set: `refusal` says why it cannot be set now (empty:
// it can), `store` keeps the taken value.
template <class Record>
std::function<SetResult(Record&, const std::string&)> NumberSetter(
    std::string name, long lo, long hi, std::function<void(Record&, long)> store,
    std::function<std::string(const Record&)> refusal = nullptr) {
  return [=](Record& r, const std::string& v) {
    // The refusal is checked before the value is parsed, so while the state blocks a setting even
    // a malformed value gets Refused rather than Usage.
    if (refusal) {
      std::string why = refusal(r);
      if (!why.empty()) return Refused(why);
    }
    SetResult res;
    long n = 0;
    if (TakeNumber(name, v, lo, hi, &n, res)) store(r, n);
    return res;
  };
}

// The common part of the three models: records, files and the settings table.
template <class Model, class Record>
class TableProfiles : public ModelProfiles {
 public:
  // Only a reference to the model is kept, so the model must outlive this adapter.
  explicit TableProfiles(Model& model) : model_(model) {}

  TClassDevice& Device() override { return model_; }
  void EnsureLoaded() override { model_.EnsureLoaded(); }

  std::vector<ShownSetting> Show(int profile) override {
    std::vector<ShownSetting> out;
    model_.WithStoredProfile(profile, [&] {
      Record& r = model_.Profile(profile);
      for (auto& s : Table()) out.push_back(s.show(r));
      // Entries follow the table's settings, so the table settings come first in the output.
      AppendEntries(profile, out);
    });
    return out;
  }
  std::vector<uint8_t> Snapshot(int profile) override {
    // Copies the whole raw record of the profile, for Restore to put back later.
    auto& b = model_.Profile(profile).bytes;
    return {b.begin(), b.end()};
  }
  void Restore(int profile, const std::vector<uint8_t>& bytes) override {
    auto& b = model_.Profile(profile).bytes;
    // A buffer of a different size is ignored and the record is left as it is.
    if (bytes.size() == b.size()) std::copy(bytes.begin(), bytes.end(), b.begin());
  }

  std::vector<std::string> SettableNames() const override {
    std::vector<std::string> names;
    // The const_cast is needed because Table() is non-const, since it may build the table on first
    // use.
    for (auto& s : const_cast<TableProfiles*>(this)->Table())
      if (s.set) names.push_back(s.name);
    return names;
  }

  SetResult Set(int profile, const std::string& name, const std::string& value) override {
    for (auto& s : Table())
      if (s.name == name && s.set) return s.set(model_.Profile(profile), value);
    std::string list;
    for (auto& n : SettableNames()) list += (list.empty() ? "" : ", ") + n;
    return Usage("unknown setting \"" + name + "\" for " + Utf16ToUtf8(model_.GetDisplayName()) +
                 "; the settings are: " + list);
  }

  bool WriteToDevice(bool makeActive, bool force) override { return model_.WriteProfileToDevice(makeActive, force); }
  void ResetRecord(int profile) override { model_.ResetProfile(profile); }
  bool Import(int profile, const std::filesystem::path& path) override { return model_.ImportProfile(profile, path); }
  bool Export(int profile, const std::filesystem::path& path) override { return model_.ExportProfile(profile, path); }

 protected:
  virtual std::vector<Setting<Record>>& Table() = 0;
  // For each entry this adds "<word>.<n>" with the function name. It adds ".launch" and ".text"
  // only when those strings are non-empty, as in "key.2" and "key.2.launch" on the keyboard.
  void AppendEntries(int profile, std::vector<ShownSetting>& out) {
    for (int e = 0; e < EntryCount(); ++e) {
      std::string base = EntryWord() + "." + std::to_string(e);
      out.push_back(Text(base, EntryFunctionName(profile, e)));
      std::u16string launch = LaunchPath(profile, e), text = SendString(profile, e);
      if (!launch.empty()) out.push_back(Text(base + ".launch", Utf16ToUtf8(launch)));
      if (!text.empty()) out.push_back(Text(base + ".text", Utf16ToUtf8(text)));
    }
  }

  Model& model_;
};

// Name and program path, the same in every record.
template <class Record>
void AddNameAndProgram(std::vector<Setting<Record>>& t) {
  t.push_back({"name", [](const Record& r) { return Text("name", Utf16ToUtf8(r.Name())); },
               [](Record& r, const std::string& v) {
                 SetResult res;
                 // The name is limited to one unit fewer than Record::kNameChars, with a warning
                 // when cut.
                 r.SetName(TakeText("name", v, Record::kNameChars - 1, res));
                 return res;
               }});
  t.push_back({"program", [](const Record& r) { return Text("program", Utf16ToUtf8(r.ProgramPath())); },
               [](Record& r, const std::string& v) {
                 SetResult res;
                 // The program path is limited the same way, to Record::kPathChars - 1 units.
                 r.SetProgramPath(TakeText("program", v, Record::kPathChars - 1, res));
                 return res;
               }});
}

// ---------------------------------------------------------------- mouse

std::vector<std::string> MouseEffectNames() {
  std::vector<std::string> names;
  // The names are effect codes 0..8 in order, so a name's position is its code for TakeEffect.
  for (uint8_t i = 0; i <= 8; ++i) names.push_back(EnglishText(EffectOf(i)->text));
  return names;
}


class MouseProfiles : public TableProfiles<TClassDeviceTavik, TavikProfile> {
 public:
  using TableProfiles::TableProfiles;

  void Save(int profile) override {
    // The device area is rebuilt from the edited record before the profiles are saved.
    model_.Profile(profile).RebuildDeviceArea();
    model_.SaveProfiles(profile);
  }
  // Entries 0..7 are the base layer and 8..15 are the FN layer.
  int EntryCount() const override { return 16; }
  AssignmentEntry GetEntry(int p, int e) override { return model_.Profile(p).GetEntry(static_cast<size_t>(e)); }
  void SetEntry(int p, int e, const AssignmentEntry& v) override { model_.Profile(p).SetEntry(static_cast<size_t>(e), v); }
  std::u16string LaunchPath(int p, int e) override { return model_.Profile(p).LaunchPath(static_cast<size_t>(e)); }
  void SetLaunchPath(int p, int e, const std::u16string& s) override {
    model_.Profile(p).SetLaunchPath(static_cast<size_t>(e), s);
  }
  std::u16string SendString(int p, int e) override { return model_.Profile(p).SendString(static_cast<size_t>(e)); }
  void SetSendString(int p, int e, const std::u16string& s) override {
    model_.Profile(p).SetSendString(static_cast<size_t>(e), s);
  }
  bool AssignAllowed(int p, int e, std::string* why) override {
    // When the menu is not allowed, why receives the English reason text.
    if (AssignmentMenuAllowed(model_.Profile(p), e)) return true;
    if (why) *why = EnglishText(kTextAtLeastOneClick);
    return false;
  }
  ModelMenuOffers Offers(int entry) override {
    ModelMenuOffers o = ModelProfiles::Offers(entry);
    // The Mouse FN layer (entries 8..15) never offers Shift: it is what holds that layer.
    o.shiftFunction = entry < 8;
    return o;
  }

 protected:
  std::vector<Setting<TavikProfile>>& Table() override {
    // The table is built on the first call and reused afterwards.
    if (table_.empty()) Build();
    return table_;
  }

 private:
  void Build() {
    using namespace tavik_settings;
    auto& t = table_;
    AddNameAndProgram(t);
    t.push_back({"dpi.levels",
                 [](const TavikProfile& r) {
                   // NormaliseDpiLevels takes a non-const record, so the show function works on a
                   // copy and leaves the record untouched.
                   TavikProfile copy = r;
                   return Number("dpi.levels", NormaliseDpiLevels(copy));
                 },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   long n = 0;
                   // The count is clamped to 2..5 before ChooseDpiLevelCount is called.
                   if (TakeNumber("dpi.levels", v, 2, 5, &n, res)) ChooseDpiLevelCount(r, static_cast<int>(n));
                   return res;
                 }});
    t.push_back({"dpi.level", [](const TavikProfile& r) { return Number("dpi.level", r.Setting(kDpiLevel)); },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   long n = 0;
                   // First the range 0..5 is checked. With 3 levels enabled, "4" passes that check
                   // but is refused below with "levels 0..2 are".
                   if (!TakeNumber("dpi.level", v, 0, 5, &n, res)) return res;
                   TavikProfile copy = r;
                   int levels = NormaliseDpiLevels(copy);
                   if (n >= levels) return Refused("DPI level " + std::to_string(n) + " is not enabled; levels 0.." +
                                                   std::to_string(levels - 1) + " are (see dpi.levels)");
                   // The real record is normalised only after the check passes, just before the
                   // level is chosen.
                   NormaliseDpiLevels(r);
                   ChooseDpiLevel(r, static_cast<int>(n));
                   return res;
                 }});
    for (size_t i = 0; i < kDpiLevelCount; ++i) {
      std::string name = "dpi." + std::to_string(i);
      // The stored byte counts hundreds above 100, so byte 15 is shown as 1600.
      t.push_back({name, [name, i](const TavikProfile& r) { return Number(name, r.Setting(DpiValue(i)) * 100 + 100); },
                   [name, i](TavikProfile& r, const std::string& v) {
                     SetResult res;
                     long n = 0;
                     if (!ParseInt(v, &n)) return Usage(name + " takes a DPI value 100..12000, not \"" + v + "\"");
                     // The DPI box's rule on Apply: clamped to 100..12000, rounded to 100 with halves up.
                     int taken = DpiValueOnApply(Utf8ToUtf16(n < 0 ? std::string("0") : std::to_string(n)));
                     if (taken != n) res.warnings.push_back(name + " " + std::to_string(n) + " is taken as " + std::to_string(taken));
                     r.Setting(DpiValue(i)) = static_cast<uint8_t>(taken / 100 - 1);
                     return res;
                   }});
      // Shown only: a level counts as enabled when its index is below the normalised level count.
      t.push_back({name + ".enabled", [name, i](const TavikProfile& r) {
                     TavikProfile copy = r;
                     return OnOff(name + ".enabled", static_cast<int>(i) < NormaliseDpiLevels(copy));
                   }, nullptr});
    }
    t.push_back({"report-rate", [](const TavikProfile& r) { return Number("report-rate", ReportRateHz(r.Setting(kReportRate)), " Hz"); },
                 [](TavikProfile& r, const std::string& v) {
                   long hz = 0;
                   // The parse result is ignored, so a non-number leaves hz at 0. A zero code from
                   // ReportRateCode means the rate is not accepted, and gives the usage message.
                   ParseInt(v, &hz);
                   if (uint8_t code = ReportRateCode(hz)) {
                     r.Setting(kReportRate) = code;
                     return SetResult{};
                   }
                   return Usage("report-rate takes 125, 250, 500 or 1000, not \"" + v + "\"");
                 }});
    t.push_back({"lift-off",
                 [](const TavikProfile& r) {
                   static const char* names[] = {"auto", "low", "high"};
                   // LiftOffShown's result indexes the three names, so it has to be 0..2.
                   int shown = LiftOffShown(r.Setting(kLiftOff));
                   return ShownSetting{"lift-off", Json(names[shown]), names[shown]};
                 },
                 [](TavikProfile& r, const std::string& v) {
                   static const char* names[] = {"auto", "low", "high"};
                   for (int i = 0; i < 3; ++i)
                     if (NameKey(v) == names[i] || v == std::to_string(i)) {
                       r.Setting(kLiftOff) = static_cast<uint8_t>(i);
                       return SetResult{};
                     }
                   return Usage("lift-off takes auto, low or high, not \"" + v + "\"");
                 }});
    t.push_back({"angle-snapping", [](const TavikProfile& r) { return Number("angle-snapping", r.Setting(kAngleSnapping)); },
                 NumberSetter<TavikProfile>("angle-snapping", 0, 4, [](TavikProfile& r, long n) {
                   r.Setting(kAngleSnapping) = static_cast<uint8_t>(n);
                 })});
    t.push_back({"pointer-speed", [](const TavikProfile& r) { return Number("pointer-speed", r.PointerSpeed()); },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   long n = 0;
                   if (!TakeNumber("pointer-speed", v, 1, 20, &n, res)) return res;
                   // The page's slider has eleven steps; a value between them is taken as the slider shows it.
                   int taken = PointerSpeedFromSlider(SliderFromPointerSpeed(static_cast<int>(n)));
                   if (taken != n) res.warnings.push_back("pointer-speed " + std::to_string(n) + " is taken as " + std::to_string(taken));
                   r.SetPointerSpeed(taken);
                   return res;
                 }});
    t.push_back({"pointer-acceleration", [](const TavikProfile& r) { return OnOff("pointer-acceleration", r.PointerAcceleration()); },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   bool on = false;
                   if (TakeOnOff("pointer-acceleration", v, &on, res)) r.SetPointerAcceleration(on);
                   return res;
                 }});
    t.push_back({"double-click", [](const TavikProfile& r) { return Number("double-click", r.DoubleClickTime(), " ms"); },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   long n = 0;
                   if (!TakeNumber("double-click", v, 200, 900, &n, res)) return res;
                   // Same round trip as pointer-speed, through the double-click slider.
                   int taken = DoubleClickFromSlider(SliderFromDoubleClick(static_cast<int>(n)));
                   if (taken != n) res.warnings.push_back("double-click " + std::to_string(n) + " is taken as " + std::to_string(taken));
                   r.SetDoubleClickTime(taken);
                   return res;
                 }});
    t.push_back({"effect",
                 [](const TavikProfile& r) {
                   auto e = EffectOf(r.Setting(kEffect));
                   // An effect code EffectOf does not know is shown with its low seven bits, as
                   // "unknown N".
                   std::string n = e ? EnglishText(e->text) : "unknown " + std::to_string(r.Setting(kEffect) & 0x7F);
                   return ShownSetting{"effect", Json(n), n};
                 },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   uint8_t e = 0;
                   if (TakeEffect(v, MouseEffectNames(), &e, res)) ChooseEffect(r, e);
                   return res;
                 }});
    t.push_back({"speed", [](const TavikProfile& r) { return Number("speed", r.Setting(kSpeed)); },
                 NumberSetter<TavikProfile>(
                     "speed", 0, 3, [](TavikProfile& r, long n) { r.Setting(kSpeed) = static_cast<uint8_t>(n); },
                     [](const TavikProfile& r) {
                       if (SpeedSliderEnabled(r.Setting(kEffect))) return std::string();
                       // value_or gives a default EffectInfo's text when the effect code is
                       // unknown.
                       return "the effect " + EnglishText(EffectOf(r.Setting(kEffect)).value_or(EffectInfo{}).text) +
                              " has no speed";
                     })});
    t.push_back({"brightness", [](const TavikProfile& r) { return Number("brightness", r.Setting(kBrightness)); },
                 NumberSetter<TavikProfile>(
                     "brightness", 1, 4, [](TavikProfile& r, long n) { r.Setting(kBrightness) = static_cast<uint8_t>(n); },
                     [](const TavikProfile& r) {
                       return BrightnessSliderEnabled(r.Setting(kEffect)) ? std::string()
                                                                          : "the lighting is off; it has no brightness";
                     })});
    t.push_back({"colour", [](const TavikProfile& r) { return Colour("colour", r.EffectColour()); },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   // The colour is refused before the value is parsed while the current effect
                   // takes no colour.
                   if (!ColourSwatchesEnabled(r.Setting(kEffect))) return Refused("the current effect takes no colour");
                   uint32_t c = 0;
                   if (!TakeColour("colour", v, &c, res)) return res;
                   // As the colour panel does: the selected basic colour and the effect colour change.
                   SyncColourSelection(r);
                   r.SetBasicColour(static_cast<size_t>(r.SelectedColour()), c);
                   r.SetEffectColour(c);
                   return res;
                 }});
    t.push_back({"colour.selected", [](const TavikProfile& r) { return Number("colour.selected", r.SelectedColour()); },
                 [](TavikProfile& r, const std::string& v) {
                   SetResult res;
                   if (!ColourSwatchesEnabled(r.Setting(kEffect))) return Refused("the current effect takes no colour");
                   long n = 0;
                   // The index is clamped to 0..6 and picked through ChooseBasicColour.
                   if (TakeNumber("colour.selected", v, 0, 6, &n, res)) ChooseBasicColour(r, static_cast<int>(n));
                   return res;
                 }});
    for (size_t i = 0; i < TavikProfile::kBasicColourCount; ++i) {
      std::string name = "colour." + std::to_string(i);
      // The basic colours are shown only; they change through "colour" after "colour.selected".
      t.push_back({name, [name, i](const TavikProfile& r) { return Colour(name, r.BasicColour(i)); }, nullptr});
    }
  }

  std::vector<Setting<TavikProfile>> table_;
};

// ---------------------------------------------------------------- keyboard

std::vector<std::string> KeyboardEffectNames() {
  // The vector is sized by kEffectCount and filled by code. Codes that QuorlEffects does not list
  // keep an empty name, which TakeEffect neither matches nor accepts by number.
  std::vector<std::string> names(quorl_settings::kEffectCount);
  for (auto& e : QuorlEffects()) names[e.code] = EnglishText(e.text);
  return names;
}

struct GameModeOption {
  const char* name;
  uint8_t bit;
};
// Each option is one bit in the kGModeOptions byte, read and changed independently of the others.
constexpr GameModeOption kGameModeOptions[] = {
    {"game-mode.no-alt-tab", 0x02},   {"game-mode.no-alt-f4", 0x04},     {"game-mode.no-shift-tab", 0x01},
    {"game-mode.swap-macro-keys", 0x80}, {"game-mode.swap-wasd", 0x40},
};

class KeyboardProfiles : public TableProfiles<TClassDeviceQuorl, QuorlProfile> {
 public:
  using TableProfiles::TableProfiles;

  void Save(int profile) override {
    model_.Profile(profile).RebuildDeviceArea();
    model_.SaveProfiles(profile);
  }
  // Four entries, shown as "key.0" to "key.3".
  int EntryCount() const override { return 4; }
  std::string EntryWord() const override { return "key"; }
  AssignmentEntry GetEntry(int p, int e) override { return model_.Profile(p).GetEntry(static_cast<size_t>(e)); }
  void SetEntry(int p, int e, const AssignmentEntry& v) override { model_.Profile(p).SetEntry(static_cast<size_t>(e), v); }
  std::u16string LaunchPath(int p, int e) override { return model_.Profile(p).LaunchPath(static_cast<size_t>(e)); }
  void SetLaunchPath(int p, int e, const std::u16string& s) override {
    model_.Profile(p).SetLaunchPath(static_cast<size_t>(e), s);
  }
  std::u16string SendString(int p, int e) override { return model_.Profile(p).SendString(static_cast<size_t>(e)); }
  void SetSendString(int p, int e, const std::u16string& s) override {
    model_.Profile(p).SetSendString(static_cast<size_t>(e), s);
  }
  ModelMenuOffers Offers(int) override { return {}; }  // no mouse-button, DPI, report-rate or Shift items

 protected:
  std::vector<Setting<QuorlProfile>>& Table() override {
    if (table_.empty()) Build();
    return table_;
  }

 private:
  // The effect of the current slot. The effect, speed and colour settings all follow the slot that
  // "slot" selects.
  static uint8_t Effect(const QuorlProfile& r) { return r.SlotEffect(r.CurrentSlot()); }

  void Build() {
    using namespace quorl_settings;
    auto& t = table_;
    AddNameAndProgram(t);
    t.push_back({"rollover",
                 [](const QuorlProfile& r) {
                   // Any non-zero value is shown as 30-key.
                   std::string s = r.Setting(kRollover) ? "30-key" : "6-key";
                   return ShownSetting{"rollover", Json(s), s};
                 },
                 [](QuorlProfile& r, const std::string& v) {
                   std::string k = NameKey(v);
                   // NameKey turns "6-key" into "6key", so "6", "6-key" and "6 KEY" all match.
                   if (k == "6" || k == "6key") r.Setting(kRollover) = 0;
                   else if (k == "30" || k == "30key") r.Setting(kRollover) = 1;
                   else return Usage("rollover takes 6-key or 30-key, not \"" + v + "\"");
                   return SetResult{};
                 }});
    t.push_back({"repeat-delay",
                 [](const QuorlProfile& r) {
                   return ShownSetting{"repeat-delay", Json(static_cast<long long>(r.RepeatDelay())),
                                       std::to_string(r.RepeatDelay()) + " (" + Utf16ToUtf8(RepeatDelaySuffix(r.RepeatDelay())) + ")"};
                 },
                 NumberSetter<QuorlProfile>("repeat-delay", 0, 3,
                                            [](QuorlProfile& r, long n) { r.SetRepeatDelay(static_cast<int32_t>(n)); })});
    t.push_back({"repeat-speed",
                 [](const QuorlProfile& r) {
                   return ShownSetting{"repeat-speed", Json(static_cast<long long>(r.RepeatSpeed())),
                                       std::to_string(r.RepeatSpeed()) + " (" + Utf16ToUtf8(RepeatSpeedSuffix(r.RepeatSpeed())) + ")"};
                 },
                 NumberSetter<QuorlProfile>("repeat-speed", 0, 31,
                                            [](QuorlProfile& r, long n) { r.SetRepeatSpeed(static_cast<int32_t>(n)); })});
    // Game mode is shown on only when the stored byte is exactly 1, and set writes 1 or 0.
    t.push_back({"game-mode", [](const QuorlProfile& r) { return OnOff("game-mode", r.Setting(kGMode) == 1); },
                 [](QuorlProfile& r, const std::string& v) {
                   SetResult res;
                   bool on = false;
                   if (TakeOnOff("game-mode", v, &on, res)) r.Setting(kGMode) = on ? 1 : 0;
                   return res;
                 }});
    for (const GameModeOption& o : kGameModeOptions) {
      std::string name = o.name;
      uint8_t bit = o.bit;
      t.push_back({name, [name, bit](const QuorlProfile& r) { return OnOff(name, (r.Setting(kGModeOptions) & bit) != 0); },
                   [name, bit](QuorlProfile& r, const std::string& v) {
                     SetResult res;
                     bool on = false;
                     if (!TakeOnOff(name, v, &on, res)) return res;
                     uint8_t& b = r.Setting(kGModeOptions);
                     // Only this option's bit changes. With b = 0x06, turning no-alt-tab (0x02)
                     // off leaves 0x04.
                     b = static_cast<uint8_t>(on ? (b | bit) : (b & ~bit));
                     return res;
                   }});
    }
    t.push_back({"slot", [](const QuorlProfile& r) { return Number("slot", static_cast<long>(r.CurrentSlot())); },
                 NumberSetter<QuorlProfile>("slot", 0, 3,
                                            [](QuorlProfile& r, long n) { r.Setting(kSlot) = static_cast<uint8_t>(n); })});
    // The four per-slot effects are shown only; "effect" changes the current slot's.
    for (size_t s = 0; s < 4; ++s) {
      std::string name = "slot." + std::to_string(s) + ".effect";
      t.push_back({name, [name, s](const QuorlProfile& r) {
                     auto e = QuorlEffectOf(r.SlotEffect(s));
                     std::string n = e ? EnglishText(e->text) : "unknown " + std::to_string(r.SlotEffect(s));
                     return ShownSetting{name, Json(n), n};
                   }, nullptr});
    }
    t.push_back({"effect",
                 [](const QuorlProfile& r) {
                   auto e = QuorlEffectOf(Effect(r));
                   std::string n = e ? EnglishText(e->text) : "unknown " + std::to_string(Effect(r));
                   return ShownSetting{"effect", Json(n), n};
                 },
                 [](QuorlProfile& r, const std::string& v) {
                   SetResult res;
                   uint8_t e = 0;
                   if (TakeEffect(v, KeyboardEffectNames(), &e, res)) ChooseQuorlEffect(r, e);
                   return res;
                 }});
    t.push_back({"brightness", [](const QuorlProfile& r) { return Number("brightness", r.Setting(kBrightness)); },
                 NumberSetter<QuorlProfile>("brightness", 1, 4,
                                            [](QuorlProfile& r, long n) { SetQuorlBrightness(r, static_cast<uint8_t>(n)); })});
    t.push_back({"speed", [](const QuorlProfile& r) { return Number("speed", QuorlSpeedShown(r)); },
                 NumberSetter<QuorlProfile>(
                     "speed", 0, 3, [](QuorlProfile& r, long n) { SetQuorlEffectSpeed(r, static_cast<uint8_t>(n)); },
                     [](const QuorlProfile& r) {
                       if (QuorlSpeedSliderEnabled(Effect(r))) return std::string();
                       return "the effect " + EnglishText(QuorlEffectOf(Effect(r))->text) + " has no speed";
                     })});
    t.push_back({"colour", [](const QuorlProfile& r) {
                   // While the current effect takes no colour, the top bit is passed, so colour is
                   // shown as "none".
                   return Colour("colour", QuorlColoursEnabled(Effect(r)) ? QuorlCurrentColour(r) : 0x80000000u);
                 },
                 [](QuorlProfile& r, const std::string& v) {
                   SetResult res;
                   uint8_t e = Effect(r);
                   if (!QuorlColoursEnabled(e)) return Refused("the effect " + EnglishText(QuorlEffectOf(e)->text) + " takes no colour");
                   uint32_t c = 0;
                   if (!TakeColour("colour", v, &c, res)) return res;
                   size_t slot = r.CurrentSlot();
                   uint8_t index = r.ColourIndex(e, slot);
                   // The two-colour effect keeps its colours in two 3-byte groups from
                   // kTwoColours, chosen by the low bit of the index. Index 1 writes at
                   // kTwoColours + 3, low colour byte first.
                   if (e == kTwoColourEffect) {
                     uint8_t* at = &r.bytes[QuorlProfile::kSettingsOffset + kTwoColours + 3 * (index & 1)];
                     at[0] = c & 0xFF;
                     at[1] = (c >> 8) & 0xFF;
                     at[2] = (c >> 16) & 0xFF;
                   } else {
                     // A palette index of 7 or more is written to palette entry 0.
                     r.SetPaletteColour(e, slot, index < 7 ? index : 0, c);
                   }
                   return res;
                 }});
    t.push_back({"colour.selected", [](const QuorlProfile& r) {
                   return Number("colour.selected", r.ColourIndex(Effect(r), r.CurrentSlot()));
                 },
                 [](QuorlProfile& r, const std::string& v) {
                   SetResult res;
                   uint8_t e = Effect(r);
                   if (!QuorlColoursEnabled(e)) return Refused("the effect " + EnglishText(QuorlEffectOf(e)->text) + " takes no colour");
                   long n = 0;
                   // The two-colour effect has only indexes 0..1; the other effects have 0..6.
                   long hi = e == kTwoColourEffect ? 1 : 6;
                   if (TakeNumber("colour.selected", v, 0, hi, &n, res)) r.SetColourIndex(e, r.CurrentSlot(), static_cast<uint8_t>(n));
                   return res;
                 }});
  }

  std::vector<Setting<QuorlProfile>> table_;
};

// ---------------------------------------------------------------- hub

std::vector<std::string> HubEffectNames() {
  std::vector<std::string> names;
  // The names are hub effect codes 0..7 in order.
  for (uint8_t i = 0; i <= 7; ++i) names.push_back(EnglishText(HubEffectOf(i)->text));
  return names;
}

class HubProfiles : public TableProfiles<TClassDeviceBrisel, BriselProfile> {
 public:
  using TableProfiles::TableProfiles;

  void Save(int profile) override {
    // The record's checksums are sealed before the profiles are saved.
    model_.Profile(profile).SealChecksums();
    model_.SaveProfiles(profile);
  }

 protected:
  std::vector<Setting<BriselProfile>>& Table() override {
    if (table_.empty()) Build();
    return table_;
  }

 private:
  void Build() {
    using namespace brisel_block;
    auto& t = table_;
    AddNameAndProgram(t);
    t.push_back({"lighting", [](const BriselProfile& r) { return OnOff("lighting", r.Field(kOn) != 0); },
                 [](BriselProfile& r, const std::string& v) {
                   SetResult res;
                   bool on = false;
                   if (TakeOnOff("lighting", v, &on, res)) r.Field(kOn) = on ? 1 : 0;
                   return res;
                 }});
    t.push_back({"effect",
                 [](const BriselProfile& r) {
                   auto e = HubEffectOf(r.Field(kEffect));
                   std::string n = e ? EnglishText(e->text) : "unknown " + std::to_string(r.Field(kEffect) & 0x7F);
                   return ShownSetting{"effect", Json(n), n};
                 },
                 [](BriselProfile& r, const std::string& v) {
                   SetResult res;
                   // While the lighting is off, no effect can be chosen, so "lighting=on" has to
                   // come first.
                   if (!HubEffectMenuEnabled(r)) return Refused("the lighting is off (set lighting=on first)");
                   uint8_t e = 0;
                   if (TakeEffect(v, HubEffectNames(), &e, res)) ChooseHubEffect(r, e);
                   return res;
                 }});
    t.push_back({"speed", [](const BriselProfile& r) { return Number("speed", r.Field(kSpeed)); },
                 NumberSetter<BriselProfile>(
                     "speed", 0, 3, [](BriselProfile& r, long n) { r.Field(kSpeed) = static_cast<uint8_t>(n); },
                     [](const BriselProfile& r) {
                       return HubSpeedSliderEnabled(r) ? std::string() : "the current effect has no speed, or the lighting is off";
                     })});
    // Hub brightness is 0..3, unlike 1..4 on the mouse and keyboard.
    t.push_back({"brightness", [](const BriselProfile& r) { return Number("brightness", r.Field(kBrightness)); },
                 NumberSetter<BriselProfile>(
                     "brightness", 0, 3, [](BriselProfile& r, long n) { r.Field(kBrightness) = static_cast<uint8_t>(n); },
                     [](const BriselProfile& r) {
                       return HubBrightnessSliderEnabled(r) ? std::string() : "the lighting is off";
                     })});
    t.push_back({"direction", [](const BriselProfile& r) { return Number("direction", r.Field(kDirection)); },
                 NumberSetter<BriselProfile>(
                     "direction", 0, 1, [](BriselProfile& r, long n) { r.Field(kDirection) = static_cast<uint8_t>(n); },
                     [](const BriselProfile& r) {
                       return HubDirectionEnabled(r) ? std::string() : "the current effect has no direction, or the lighting is off";
                     })});
    t.push_back({"colour", [](const BriselProfile& r) { return Colour("colour", r.EffectColour()); },
                 [](BriselProfile& r, const std::string& v) {
                   SetResult res;
                   if (!HubColoursEnabled(r)) return Refused("the current effect takes no colour, or the lighting is off");
                   uint32_t c = 0;
                   if (!TakeColour("colour", v, &c, res)) return res;
                   SyncHubColourSelection(r);
                   // Components are written low byte first, so 0x0080FF gives k=0 → 0xFF, k=1 →
                   // 0x80 and k=2 → 0x00.
                   for (int k = 0; k < 3; ++k) SetHubColourComponent(r, k, static_cast<int>((c >> (8 * k)) & 0xFF));
                   return res;
                 }});
    t.push_back({"colour.selected", [](const BriselProfile& r) { return Number("colour.selected", r.SelectedColour()); },
                 [](BriselProfile& r, const std::string& v) {
                   SetResult res;
                   if (!HubColoursEnabled(r)) return Refused("the current effect takes no colour, or the lighting is off");
                   long n = 0;
                   if (TakeNumber("colour.selected", v, 0, 6, &n, res)) ChooseHubBasicColour(r, static_cast<int>(n));
                   return res;
                 }});
    for (size_t i = 0; i < BriselProfile::kBasicColourCount; ++i) {
      std::string name = "colour." + std::to_string(i);
      t.push_back({name, [name, i](const BriselProfile& r) { return Colour(name, r.BasicColour(i)); }, nullptr});
    }
  }

  std::vector<Setting<BriselProfile>> table_;
};

}  // namespace

// Other device types yield nullptr, which callers must handle.
std::unique_ptr<ModelProfiles> ProfilesOf(TClassDevice& device) {
  if (auto* m = dynamic_cast<TClassDeviceTavik*>(&device)) return std::make_unique<MouseProfiles>(*m);
  if (auto* k = dynamic_cast<TClassDeviceQuorl*>(&device)) return std::make_unique<KeyboardProfiles>(*k);
  if (auto* h = dynamic_cast<TClassDeviceBrisel*>(&device)) return std::make_unique<HubProfiles>(*h);
  return nullptr;
}

}  // namespace merovane::cli
