// `assign DEVICE [PROFILE] button|key N FUNCTION [ARGUMENTS]`: a function of the function menu
// stored into a button or macro key, with what its dialog would have asked for.
#include <algorithm>

#include "cli/device_words.h"
#include "cli/profile_commands.h"
#include "core/wide_text.h"
#include "macros/key_names.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"

namespace merovane::cli {

// Printed with every usage error below; the FUNCTION words are the ones FindItem looks up.
const char kAssignUsage[] =
    "assign DEVICE [PROFILE] button|key N FUNCTION [ARGUMENTS]\n"
    "  FUNCTION: a function menu item (Copy, MouseBtnLeft, DpiInc, KeyDisabled, ...), or\n"
    "    launch PATH | text TEXT | hotkey [ctrl+][shift+][alt+][win+]KEY |\n"
    "    fire left|right|middle SPEED SHOTS | key-fire KEY SPEED COUNT | macro NAME";

namespace {

// The menu item a word names: its menu name ("MouseBtnLeft"), its caption ("Left Click") or one
// of the tool's words for the items that open a dialog.
std::optional<MenuItem> FindItem(const std::string& word) {
  // Aliases are compared with the normalised word and are tried before the menu, so an alias wins
  // over a menu item that normalises to the same word.
  std::string key = NameKey(word);
  struct Alias {
    const char* word;
    MenuItem item;
  } aliases[] = {{"launch", MenuItem::kAssignLaunch},     {"text", MenuItem::kAssignString},
                 {"string", MenuItem::kAssignString},     {"hotkey", MenuItem::kHotKey},
                 {"shortcut", MenuItem::kHotKey},         {"fire", MenuItem::kMouseBtnRepeat},
                 {"keyfire", MenuItem::kKeyboardRepeat},  {"macro", MenuItem::kMacroManagement}};
  for (auto& a : aliases)
    if (key == a.word) return a.item;
  for (auto& i : FunctionMenuItems()) {
    if (!TemplateOf(i.item) && DialogOf(i.item).dialog == MenuDialog::kNone) continue;  // submenu headers
    // A word may give the item's menu name or its English caption, both normalised the same way;
    // the first matching item in menu order wins.
    if (key == NameKey(MenuItemName(i.item)) || key == NameKey(EnglishText(i.text))) return i.item;
  }
  return std::nullopt;
}

// A key by its name in the key table ("A", "F5", "Volume +") or as 0xNN (a keyboard usage).
uint16_t FindKeyWord(const std::string& name) {
  // Keyboard usages 1..0xFF are searched before consumer usages, so a name both tables share gives
  // the keyboard key; 0 means no key had the name.
  static const TableOnlyLayout layout;
  std::string key = NameKey(name);
  if (key.empty()) return 0;
  for (uint16_t u = 1; u < 0x100; ++u)
    if (NameKey(Utf16ToUtf8(KeyCodeName(layout, u).name)) == key) return PressWord(EventSource::kKeyboard, u);
  for (uint16_t u = 1; u < kMaxConsumerKeyUsage; ++u)
    if (NameKey(Utf16ToUtf8(KeyCodeName(layout, static_cast<uint16_t>(kConsumerKeyBit | u)).name)) == key)
      return PressWord(EventSource::kConsumer, u);
  return 0;
}

// SPEED and SHOTS of the fire dialogs: 0..255 as their edits keep them.
bool TakeByte(CliContext& ctx, const std::string& name, const std::string& word, std::u16string* out) {
  long v = 0;
  if (!ParseInt(word, &v)) return false;
  // Only a non-integer word fails; an integer out of range is clamped with a warning, e.g. 300
  // becomes 255 and -5 becomes 0.
  if (v < 0 || v > 255) {
    Warn(ctx, name + " " + std::to_string(v) + " is outside 0..255; " + std::to_string(std::clamp(v, 0L, 255L)) + " is used");
    v = std::clamp(v, 0L, 255L);
  }
  *out = Utf8ToUtf16(std::to_string(v));
  return true;
}

}  // namespace

// Every argument, offer and permission check runs before the entry is touched, so a refusal there
// changes nothing; then the entry is composed, stored and announced. Returns the exit code.
int RunAssignCommand(CliContext& ctx, const std::vector<std::string>& a) {
  const std::string usage = kAssignUsage;
  if (a.size() < 4) return UsageError(ctx, "assign takes a device, a button or key, and a function", usage);
  std::string message;
  TClassDevice* device = FindDevice(ctx.program.Devices(), a[0], &message);
  if (!device) return UsageError(ctx, message, usage);
  auto profiles = ProfilesOf(*device);
  if (!profiles || profiles->EntryCount() == 0)
    return UsageError(ctx, DeviceName(*device) + " has no buttons or keys to assign", usage);
  size_t at = 1;
  int profile = device->ActiveProfile;
  // a.size() is at least 4 here, so a[1] exists; any word but the entry word is read as a profile,
  // otherwise the active profile is used.
  if (a[at] != profiles->EntryWord()) {
    if (!ParseProfile(a[at], &profile, &message)) return UsageError(ctx, message, usage);
    ++at;
  }
  // The first test is at + 1 >= a.size(): no word left for N, and it short-circuits before a[at]
  // is read. E.g. {dev, 2, button, 3, Copy} passes with at = 2.
  if (at + 2 >= a.size() + 1 || a[at] != profiles->EntryWord())
    return UsageError(ctx, DeviceName(*device) + " names its entries \"" + profiles->EntryWord() + " N\"", usage);
  long entry = -1;
  // With 12 entries the valid numbers are 0..11; a negative or non-numeric N is rejected with that
  // range.
  if (at + 1 >= a.size() || !ParseInt(a[at + 1], &entry) || entry < 0 || entry >= profiles->EntryCount())
    return UsageError(ctx, profiles->EntryWord() + " numbers are 0.." + std::to_string(profiles->EntryCount() - 1), usage);
  at += 2;
  if (at >= a.size()) return UsageError(ctx, "no function given", usage);
  auto item = FindItem(a[at]);
  if (!item) return UsageError(ctx, "unknown function \"" + a[at] + "\"", usage);
  std::vector<std::string> rest(a.begin() + static_cast<long>(at) + 1, a.end());
  const int e = static_cast<int>(entry);

  profiles->EnsureLoaded();
  if (!IsMenuItemShown(*item, profiles->Offers(e)))
    return Fail(ctx, std::string(MenuItemName(*item)) + " is not offered for " + DeviceName(*device) + " " +
                         profiles->EntryWord() + " " + std::to_string(e));
  std::string why;
  if (!profiles->AssignAllowed(profile, e, &why)) return Fail(ctx, why);
  if (!CheckChangeable(ctx, *profiles, profile)) return kExitFailed;
  // MayChange is asked with the same change that Announce later sends, so views holding this
  // device's profile can refuse it.
  const ModelChange change{ModelSubject::kProfiles, device, profile};
  if (!MayChange(ctx, change)) return kExitFailed;

  // The current entry is the starting point: compose cases edit a working copy, the macro case
  // replaces it, the default case lets AssignFromMenu change it.
  AssignmentEntry value = profiles->GetEntry(profile, e);
  const std::string what = a[at];
  switch (*item) {
    case MenuItem::kAssignLaunch:
    case MenuItem::kAssignString: {
      if (rest.size() != 1 || rest[0].empty())
        return UsageError(ctx, what + " takes one non-empty " + (*item == MenuItem::kAssignLaunch ? "program path" : "text"), usage);
      std::u16string text = Utf8ToUtf16(rest[0]);
      // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane uses
      // two of the 520.
      if (text.size() > 520) return UsageError(ctx, what + ": at most 520 characters", usage);
      // The entry is made to report to the computer before the path or text is stored; when it
      // cannot, neither is set.
      if (!AssignHostRequest(value, *item, static_cast<size_t>(e)))
        return Fail(ctx, DeviceName(*device) + " cannot report " + profiles->EntryWord() + " " + std::to_string(e) + " to the computer");
      if (*item == MenuItem::kAssignLaunch) profiles->SetLaunchPath(profile, e, text);
      else profiles->SetSendString(profile, e, text);
      break;
    }
    case MenuItem::kHotKey: {
      if (rest.size() != 1) return UsageError(ctx, "hotkey takes one combination, as ctrl+shift+C", usage);
      ShortcutChoice choice;
      std::string combo = rest[0], keyName;
      size_t start = 0;
      // Splits at '+', taking ctrl, shift, alt and win in any order and one other part as the key.
      // E.g. "ctrl+shift+C" gives ctrl, shift and key C.
      while (start <= combo.size()) {
        size_t plus = combo.find('+', start);
        // "ctrl++" names the plus key.
        if (plus == start && plus + 1 == combo.size()) plus = std::string::npos;
        std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        std::string k = NameKey(part);
        if (k == "ctrl" || k == "control") choice.ctrl = true;
        else if (k == "shift") choice.shift = true;
        else if (k == "alt") choice.alt = true;
        else if (k == "win" || k == "windows" || k == "super") choice.win = true;
        else if (keyName.empty()) keyName = part;
        else return UsageError(ctx, "hotkey takes one key besides the modifiers", usage);
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
      if (!keyName.empty()) {
        choice.keyWord = FindKeyWord(keyName);
        if (!choice.keyWord) return UsageError(ctx, "unknown key \"" + keyName + "\"", usage);
      }
      value = MacroEditorWorkingCopy(value, *item);
      if (!ComposeShortcut(value, choice)) return UsageError(ctx, "hotkey needs a key or a modifier", usage);
      break;
    }
    case MenuItem::kMouseBtnRepeat: {
      static const char* buttons[] = {"left", "right", "middle"};
      int choice = -1;
      // choice stays -1 unless there are exactly three arguments and the first names a button; the
      // choice < 0 test then keeps rest[1] and rest[2] from being read.
      if (rest.size() == 3)
        for (int i = 0; i < 3; ++i)
          if (NameKey(rest[0]) == buttons[i]) choice = i;
      std::u16string speed, shots;
      if (choice < 0 || !TakeByte(ctx, "speed", rest[1], &speed) || !TakeByte(ctx, "shots", rest[2], &shots))
        return UsageError(ctx, "fire takes left|right|middle, a speed 0..255 and a number of shots 0..255", usage);
      value = MacroEditorWorkingCopy(value, *item);
      ComposeMouseFire(value, choice, speed, shots);
      break;
    }
    case MenuItem::kKeyboardRepeat: {
      std::u16string speed, count;
      // key stays 0 unless there are three arguments, so the short-circuit keeps rest[1] and
      // rest[2] from being read.
      uint16_t key = rest.size() == 3 ? FindKeyWord(rest[0]) : 0;
      if (!key || !TakeByte(ctx, "speed", rest[1], &speed) || !TakeByte(ctx, "count", rest[2], &count))
        return UsageError(ctx, "key-fire takes a key, a speed 0..255 and a count 0..255", usage);
      value = MacroEditorWorkingCopy(value, *item);
      ComposeKeyFire(value, key, speed, count);
      break;
    }
    case MenuItem::kMacroManagement:
    case MenuItem::kMacroSelect: {
      if (rest.size() != 1) return UsageError(ctx, "macro takes the name of a macro of the library", usage);
      MacroLibrary& library = ctx.program.Macros();
      // A name not in the library fails without a usage message; a found one replaces the whole
      // entry with the library's entry.
      int index = library.FindMacroByName(Utf8ToUtf16(rest[0]));
      if (index < 0) return Fail(ctx, "no macro \"" + rest[0] + "\" in the library (see macro list)");
      value = library.Entry(index);
      break;
    }
    default:
      // Every other item takes no arguments and is written by AssignFromMenu into the current
      // value.
      if (!rest.empty()) return UsageError(ctx, what + " takes no arguments", usage);
      if (!AssignFromMenu(value, *item)) return Fail(ctx, what + " cannot be assigned");
  }
  // The entry is set in the profile before StoreProfile, which reports through applied whether it
  // reached the device.
  profiles->SetEntry(profile, e, value);
  bool applied = false;
  int stored = StoreProfile(ctx, *profiles, profile, &applied);
  // Announced even when storing failed, since the profile in memory already holds the new entry;
  // the failure code is returned after.
  Announce(ctx, change);
  if (stored) return stored;

  // Read back from the profile, so the report names the function as it was stored.
  std::string name = profiles->EntryFunctionName(profile, e);
  Json j = Json::Object();
  j.Set("device", DeviceName(*device));
  j.Set("profile", profile);
  j.Set("active", profile == device->ActiveProfile);
  j.Set(profiles->EntryWord(), e);
  j.Set("function", name);
  j.Set("item", MenuItemName(*item));
  j.Set("applied", applied);
  Emit(ctx, std::move(j),
       DeviceName(*device) + " profile " + std::to_string(profile) + ": " + profiles->EntryWord() + " " +
           std::to_string(e) + " = " + name + (applied ? " (written to the device)\n" : " (saved)\n"));
  return kExitOk;
}

}  // namespace merovane::cli
