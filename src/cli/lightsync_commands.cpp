/*
 * Runs the lightsync command: show prints the stored Light Sync record, set edits a copy of it
 * pair by pair, and apply sends it again unchanged. Shown renders a record both as a JSON object
 * and as aligned text lines, SetOne checks and applies one NAME=VALUE, and Apply stores the record
 * (for set only) and sends it to the connected devices, counting confirmations. Before any
 * sending, MayApply asks MayChange about the record and the current profile of each Light Sync
 * device in the mask, and Announce follows the change.
 */
#include "cli/lightsync_commands.h"

#include "cli/model_profiles.h"
#include "lighting/light_sync.h"

namespace merovane::cli {

namespace {

const char kLightSyncUsage[] =
    "lightsync show | set NAME=VALUE... | apply\n"
    "  names: effect, colour-mode (rgb|single), brightness 0..3, speed 0..3,\n"
    "         devices (keyboard,mouse,hub or none), colour RRGGBB, palette.0..palette.8 RRGGBB";

// The kinds of the three products, by their kind bit.
struct Kind {
  const char* word;
  uint32_t bit;
};
// Shown lists the device words in this order, whatever order they were given in set.
constexpr Kind kKinds[] = {{"keyboard", 1}, {"mouse", 2}, {"hub", 256}};

std::string EffectName(uint8_t effect) {
  // Effects 0..3 take their English text; any other value prints as e.g. "unknown 5", and set
  // cannot choose it, since it only tries 0..3.
  return effect < 4 ? EnglishText(kLightSyncEffectTexts[effect]) : "unknown " + std::to_string(effect);
}

Json Shown(const LightSyncData& r, std::string* text) {
  Json j = Json::Object();
  auto line = [&](const std::string& name, Json value, const std::string& t) {
    j.Set(name, std::move(value));
    *text += "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ') + t + "\n";
  };
  line("effect", EffectName(r.Effect()), EffectName(r.Effect()));
  std::string mode = r.ColourMode() ? "rgb" : "single";
  line("colour-mode", mode, mode);
  line("brightness", static_cast<int>(r.Brightness()), std::to_string(r.Brightness()));
  line("speed", static_cast<int>(r.Speed()), std::to_string(r.Speed()));
  Json devices = Json::Array();
  std::string list;
  for (auto& k : kKinds)
    if (r.DeviceMask() & k.bit) {
      devices.Push(k.word);
      list += (list.empty() ? "" : ",") + std::string(k.word);
    }
  line("devices", std::move(devices), list.empty() ? "none" : list);
  line("colour", ColourText(r.CurrentColour()), ColourText(r.CurrentColour()));
  for (int i = 0; i < kLightSyncPaletteSize; ++i) {
    std::string c = ColourText(r.Palette(i));
    line("palette." + std::to_string(i), c, c);
  }
  return j;
}

// These read the record as it stands, so in set the order of the pairs matters: on an rgb record,
// colour-mode=single colour=FF0000 passes, while the reverse order is refused.
bool SpeedEnabled(const LightSyncData& r) { return r.ColourMode() == 1 || r.Effect() != 0; }
bool ColoursEnabled(const LightSyncData& r) { return r.ColourMode() == 0 && r.Effect() != 2; }

// One NAME=VALUE on the record with the dialog's rules; the exit status.
int SetOne(CliContext& ctx, LightSyncData& r, const std::string& name, const std::string& value) {
  // Parses a number and clamps it into 0..3 with a warning rather than an error: brightness=7
  // warns and stores 3, brightness=-2 stores 0.
  auto number = [&](long* v) {
    if (!ParseInt(value, v)) return false;
    if (*v < 0 || *v > 3) {
      Warn(ctx, name + " " + value + " is outside 0..3; " + std::to_string(*v < 0 ? 0 : 3) + " is used");
      *v = *v < 0 ? 0 : 3;
    }
    return true;
  };
  long v = 0;
  uint32_t colour = 0;
  if (name == "effect") {
    std::string key = NameKey(value);
    for (uint8_t e = 0; e < 4; ++e)
      if (key == NameKey(EffectName(e)) || value == std::to_string(e)) {
        r.SetEffect(e);
        return kExitOk;
      }
    return UsageError(ctx, "effect takes 0 \"All light\", 1 \"Breathe\", 2 \"Colorful cycle\" or 3 \"Light trails\"",
                      kLightSyncUsage);
  }
  if (name == "colour-mode") {
    if (NameKey(value) == "rgb") r.SetColourMode(1);
    else if (NameKey(value) == "single") r.SetColourMode(0);
    else return UsageError(ctx, "colour-mode takes rgb or single", kLightSyncUsage);
    return kExitOk;
  }
  if (name == "brightness") {
    if (!number(&v)) return UsageError(ctx, "brightness takes a number 0..3", kLightSyncUsage);
    r.SetBrightness(static_cast<uint8_t>(v));
    return kExitOk;
  }
  if (name == "speed") {
    // Refused before the value is parsed, so a speed with a bad value on an all-light
    // single-colour record is reported as refused, not as a usage error.
    if (!SpeedEnabled(r)) return Fail(ctx, "speed refused: \"All light\" in single colour mode has no speed; nothing changed");
    if (!number(&v)) return UsageError(ctx, "speed takes a number 0..3", kLightSyncUsage);
    r.SetSpeed(static_cast<uint8_t>(v));
    return kExitOk;
  }
  if (name == "devices") {
    uint32_t mask = 0;
    if (NameKey(value) != "none") {
      size_t start = 0;
      // Splits at commas; an empty word (an empty value, or a leading, doubled or trailing comma)
      // matches no kind and is a usage error. A repeated word just sets the same bit again.
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string word = NameKey(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        bool known = false;
        for (auto& k : kKinds)
          if (word == k.word) {
            mask |= k.bit;
            known = true;
          }
        if (!known) return UsageError(ctx, "devices takes keyboard, mouse and hub separated by commas, or none", kLightSyncUsage);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    // Kinds other than the three products keep their bits.
    r.SetDeviceMask((r.DeviceMask() & ~(1u | 2u | 256u)) | mask);
    return kExitOk;
  }
  bool isPalette = name.rfind("palette.", 0) == 0;
  if (name == "colour" || isPalette) {
    // The same gate covers the palette, so a bad slot number is only caught after it, once the
    // colours are enabled.
    if (!ColoursEnabled(r)) return Fail(ctx, name + " refused: the colours apply only in single colour mode with an effect other than \"Colorful cycle\"; nothing changed");
    if (!ParseColour(value, &colour)) return UsageError(ctx, name + " takes six hexadecimal digits red, green, blue", kLightSyncUsage);
    if (!isPalette) {
      r.SetCurrentColour(colour);
      return kExitOk;
    }
    long slot = -1;
    // substr(8) skips "palette."; the slot must be a plain integer from 0 up to below
    // kLightSyncPaletteSize.
    if (!ParseInt(name.substr(8), &slot) || slot < 0 || slot >= kLightSyncPaletteSize)
      return UsageError(ctx, "palette slots are palette.0..palette.8", kLightSyncUsage);
    r.SetPalette(static_cast<int>(slot), colour);
    return kExitOk;
  }
  return UsageError(ctx, "unknown Light Sync setting \"" + name +
                             "\"; the settings are: effect, colour-mode, brightness, speed, devices, colour, palette.0..palette.8",
                    kLightSyncUsage);
}

// What the dialog's Ok does with the record: kept, written, applied for good, tick counts sent.
// The number of devices that confirmed showing it (a device lost or refusing on the way is not
// counted), or -1 when the file could not be written.
int Apply(CliContext& ctx, LightSync& sync, const LightSyncData& record, bool store) {
  // A failed store returns before any device is asked, so nothing is sent when the file cannot be
  // written.
  if (store && !sync.StoreRecord(record)) {
    Fail(ctx, "cannot write " + sync.FilePath().string());
    return -1;
  }
  // The connected devices in the record show it; the others show their own lighting again.
  int asked = 0, applied = 0;
  Catalogue& c = ctx.program.Devices();
  // Counts the devices expected to confirm: connected, supporting Light Sync and with their kind
  // bit in the record's mask; the applied count is checked against this.
  for (int i = 0; i < c.DeviceCount; ++i)
    if (TClassDevice* m = c.Model(i);
        m && m->IsConnected() && m->SupportsLightSync() && (record.DeviceMask() & static_cast<uint32_t>(m->GetKindBit())))
      ++asked;
  sync.ApplyLightSyncToDevices(&record, true, false, -1, &applied);
  sync.SendTickCounts(-1);
  if (applied < asked)
    Warn(ctx, std::to_string(asked - applied) + " of the " + std::to_string(asked) +
                  " connected device(s) did not confirm the lighting");
  return applied;
}

}  // namespace

// Light Sync shows on the devices' current profiles: nothing of them, nor the record, may be held
// open by another view.
bool MayApply(CliContext& ctx, uint32_t mask) {
  // Returns false at the first subject MayChange refuses. Devices need not be connected here:
  // every Light Sync device whose kind bit is in the mask has its current profile checked.
  if (!MayChange(ctx, {ModelSubject::kLightSync, nullptr, -1})) return false;
  Catalogue& c = ctx.program.Devices();
  for (int i = 0; i < c.DeviceCount; ++i)
    if (TClassDevice* m = c.Model(i); m && m->SupportsLightSync() && (mask & static_cast<uint32_t>(m->GetKindBit())))
      if (!MayChange(ctx, {ModelSubject::kProfiles, m, m->CurrentProfile})) return false;
  return true;
}

int RunLightSyncCommand(CliContext& ctx, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(ctx, "lightsync needs show, set or apply", kLightSyncUsage);
  LightSync& sync = ctx.program.Lighting();
  const std::string& sub = args[0];
  if (sub == "show") {
    if (args.size() != 1) return UsageError(ctx, "lightsync show takes no arguments", kLightSyncUsage);
    std::string text = "Light Sync\n";
    Emit(ctx, Shown(sync.Record(), &text), text);
    return kExitOk;
  }
  if (sub == "set") {
    if (args.size() < 2) return UsageError(ctx, "lightsync set needs NAME=VALUE pairs", kLightSyncUsage);
    // Edits a copy: if any pair fails, the stored record is untouched and nothing is sent.
    LightSyncData r = sync.Record();
    for (size_t i = 1; i < args.size(); ++i) {
      size_t eq = args[i].find('=');
      if (eq == std::string::npos || eq == 0) return UsageError(ctx, "\"" + args[i] + "\" is not NAME=VALUE", kLightSyncUsage);
      if (int rc = SetOne(ctx, r, args[i].substr(0, eq), args[i].substr(eq + 1))) return rc;
    }
    // The union of the new and old masks: a device taken out of the record changes too, since it
    // goes back to its own lighting.
    if (!MayApply(ctx, r.DeviceMask() | sync.Record().DeviceMask())) return kExitFailed;
    // Apply returns -1 only on a failed store; Announce is made either way before that is
    // reported.
    int rc = Apply(ctx, sync, r, true);
    Announce(ctx, {ModelSubject::kLightSync, nullptr, -1});
    if (rc < 0) return kExitFailed;
    std::string text = "Light Sync saved and applied to " + std::to_string(rc) + " device(s)\n";
    Json j = Shown(sync.Record(), &text);
    j.Set("applied", rc);
    Emit(ctx, std::move(j), text);
    return kExitOk;
  }
  if (sub == "apply") {
    if (args.size() != 1) return UsageError(ctx, "lightsync apply takes no arguments", kLightSyncUsage);
    LightSyncData r = sync.Record();
    if (!MayApply(ctx, r.DeviceMask())) return kExitFailed;
    // No store, so the record is sent again as it stands and n is never -1 here.
    int n = Apply(ctx, sync, r, false);
    Announce(ctx, {ModelSubject::kLightSync, nullptr, -1});
    std::string text = "Light Sync applied to " + std::to_string(n) + " device(s)\n";
    Json j = Shown(r, &text);
    j.Set("applied", n);
    Emit(ctx, std::move(j), text);
    return kExitOk;
  }
  return UsageError(ctx, "unknown lightsync command " + sub, kLightSyncUsage);
}

}  // namespace merovane::cli
