/*
 * Runs the `profile` command's six subcommands (show, select, set, reset, import, export) against
 * one model's profile records. Each one resolves a device and profile through ResolveTarget and
 * checks with MayChange that nothing holds the subject open. It then changes the record through
 * the model's ModelProfiles view, calls Announce, and emits JSON together with a text form. A
 * change to the active profile of a connected device goes to the device through StoreProfile; any
 * other change is only saved to the profile file. CheckChangeable refuses edits to the active
 * profile of a disconnected device, because the device's own copy would replace them.
 */
#include "cli/profile_commands.h"

#include <algorithm>

#include "cli/device_words.h"
#include "core/files.h"
#include "core/wide_text.h"
#include "macros/macro_record.h"

namespace merovane::cli {

// Printed with the error when the subcommand word is missing or unknown.
const char kProfileUsage[] =
    "profile show DEVICE [PROFILE] | select DEVICE PROFILE | set DEVICE [PROFILE] NAME=VALUE... |\n"
    "       reset DEVICE [PROFILE] | import DEVICE [PROFILE] FILE | export DEVICE [PROFILE] FILE";

namespace {

// What a subcommand acts on: the device found, the model view it owns, and the profile number,
// which ResolveTarget always overwrites with the active profile or the parsed word.
struct Target {
  TClassDevice* device = nullptr;
  std::unique_ptr<ModelProfiles> profiles;
  int profile = 0;
};

// DEVICE and, when `profileWord` is given, the profile it names (else the active one).
int ResolveTarget(CliContext& ctx, const std::string& deviceWord, const std::string* profileWord, Target& t,
                  const std::string& usage) {
  std::string message;
  t.device = FindDevice(ctx.program.Devices(), deviceWord, &message);
  // A nonzero return is an exit code; every caller returns it at once through the `if (int rc =
  // ...)` pattern.
  if (!t.device) return UsageError(ctx, message, usage);
  t.profiles = ProfilesOf(*t.device);
  if (!t.profiles) return UsageError(ctx, "the device " + deviceWord + " keeps no profiles", usage);
  // The active profile is the default, and ParseProfile replaces it only when a profile word was
  // given.
  t.profile = t.device->ActiveProfile;
  if (profileWord && !ParseProfile(*profileWord, &t.profile, &message)) return UsageError(ctx, message, usage);
  // Records are loaded only after the device and profile are known to be valid, so a usage error
  // reads no files.
  t.profiles->EnsureLoaded();
  return kExitOk;
}

// The fields every subcommand's JSON starts with; "active" is true only when the target is the
// device's active profile.
Json Header(Target& t) {
  Json j = Json::Object();
  j.Set("device", DeviceName(*t.device));
  j.Set("profile", t.profile);
  j.Set("active", t.profile == t.device->ActiveProfile);
  return j;
}

// The subject passed to MayChange before a change to one profile's record and to Announce after
// it.
ModelChange ProfileChange(Target& t) { return {ModelSubject::kProfiles, t.device, t.profile}; }

std::string HeaderText(Target& t) {
  return DeviceName(*t.device) + " profile " + std::to_string(t.profile) +
         (t.profile == t.device->ActiveProfile ? " (active)" : "");
}

// Pads to the column width; a name at or over the width still gets one space. For example, "dpi"
// at width 26 gets 23 spaces.
std::string Padded(const std::string& s, size_t width) { return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' '); }

int Show(CliContext& ctx, const std::vector<std::string>& a) {
  const std::string usage = "profile show DEVICE [PROFILE]";
  if (a.empty() || a.size() > 2) return UsageError(ctx, "profile show takes a device and an optional profile", usage);
  Target t;
  if (int rc = ResolveTarget(ctx, a[0], a.size() > 1 ? &a[1] : nullptr, t, usage)) return rc;
  Json j = Header(t);
  j.Set("connected", DeviceUsable(*t.device));
  // What is shown is what is stored; the window may hold edits of it that are not applied yet.
  const bool pending = t.device->HasUnappliedEdits(t.profile);
  j.Set("pendingEdits", pending);
  Json settings = Json::Object();
  std::string text = HeaderText(t) + (DeviceUsable(*t.device) ? "" : "  [device not connected]") +
                     (pending ? "  [unapplied edits in the window]" : "") + "\n";
  // Each setting adds a name-to-value pair to the JSON and one padded line to the text.
  for (auto& s : t.profiles->Show(t.profile)) {
    settings.Set(s.name, s.value);
    text += "  " + Padded(s.name, 26) + Printable(s.text) + "\n";
  }
  j.Set("settings", std::move(settings));
  Emit(ctx, std::move(j), text);
  return kExitOk;
}

int Select(CliContext& ctx, const std::vector<std::string>& a) {
  const std::string usage = "profile select DEVICE PROFILE";
  if (a.size() != 2) return UsageError(ctx, "profile select takes a device and a profile", usage);
  Target t;
  if (int rc = ResolveTarget(ctx, a[0], &a[1], t, usage)) return rc;
  TClassDevice& d = *t.device;
  // Selection works only on the device itself, so a disconnected device is refused before anything
  // changes.
  if (!DeviceUsable(d)) return Fail(ctx, DeviceName(d) + " is not connected; a profile is made active on the device itself");
  if (!MayChange(ctx, {ModelSubject::kActive, &d, -1})) return kExitFailed;
  // The profile selector makes the profile current, Apply writes it and makes it active.
  d.CurrentProfile = t.profile;
  d.CommittedProfile = t.profile;
  // makeActive is true and force is false; success needs both a complete write and the device's
  // active profile now matching the target.
  bool ok = t.profiles->WriteToDevice(true, false);
  // The change is announced before the outcome is checked, so listeners hear of it even when the
  // device did not take the profile.
  Announce(ctx, {ModelSubject::kActive, &d, -1});
  if (!ok || d.ActiveProfile != t.profile)
    return Fail(ctx, DeviceName(d) + " did not take profile " + std::to_string(t.profile) + "; the files are kept");
  Json j = Header(t);
  j.Set("applied", true);
  Emit(ctx, std::move(j), DeviceName(d) + ": profile " + std::to_string(t.profile) + " is active\n");
  return kExitOk;
}

// Splits "name=value" words; false on a word without "=".
bool SplitAssignments(const std::vector<std::string>& words, std::vector<std::pair<std::string, std::string>>& out,
                      std::string* bad) {
  for (auto& w : words) {
    size_t eq = w.find('=');
    // An empty name ("=5") is refused, but an empty value ("dpi=") is passed on to the model's
    // Set.
    if (eq == std::string::npos || eq == 0) {
      *bad = w;
      return false;
    }
    // The split is at the first "=", so "a=b=c" gives the name "a" and the value "b=c".
    out.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  return true;
}

int Set(CliContext& ctx, const std::vector<std::string>& a) {
  const std::string usage = "profile set DEVICE [PROFILE] NAME=VALUE...";
  if (a.size() < 2) return UsageError(ctx, "profile set takes a device and NAME=VALUE pairs", usage);
  long number = 0;
  // A second word that parses as an integer is the profile: "set mouse 2 dpi=800" edits profile 2,
  // while "set mouse dpi=800" edits the active one.
  bool hasProfile = ParseInt(a[1], &number);
  Target t;
  if (int rc = ResolveTarget(ctx, a[0], hasProfile ? &a[1] : nullptr, t, usage)) return rc;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string bad;
  std::vector<std::string> rest(a.begin() + (hasProfile ? 2 : 1), a.end());
  if (rest.empty()) return UsageError(ctx, "profile set needs at least one NAME=VALUE", usage);
  if (!SplitAssignments(rest, pairs, &bad)) return UsageError(ctx, "\"" + bad + "\" is not NAME=VALUE", usage);
  // Both checks run before any edit, so a refusal here leaves the record untouched.
  if (!CheckChangeable(ctx, *t.profiles, t.profile)) return kExitFailed;
  if (!MayChange(ctx, ProfileChange(t))) return kExitFailed;

  // Every pair is checked in the order given (an effect chosen first enables its speed); nothing
  // is kept when one of them is refused.
  const std::vector<uint8_t> before = t.profiles->Snapshot(t.profile);
  // Warnings are collected and printed only after every pair is accepted, so a refused run prints
  // none.
  std::vector<std::string> warnings;
  for (auto& [name, value] : pairs) {
    SetResult r = t.profiles->Set(t.profile, name, value);
    if (r.outcome != SetResult::Outcome::kOk) {
      t.profiles->Restore(t.profile, before);  // nothing changes
      if (r.outcome == SetResult::Outcome::kUsage) return UsageError(ctx, r.message, usage);
      return Fail(ctx, name + " refused: " + r.message + "; nothing changed");
    }
    warnings.insert(warnings.end(), r.warnings.begin(), r.warnings.end());
  }
  for (auto& w : warnings) Warn(ctx, w);
  bool applied = false;
  // The change is announced whether or not storing succeeded, since the record in memory has
  // changed either way.
  int stored = StoreProfile(ctx, *t.profiles, t.profile, &applied);
  Announce(ctx, ProfileChange(t));
  if (stored) return stored;

  // What the record now holds for each setting named, as `show` prints it.
  Json j = Header(t);
  j.Set("applied", applied);
  Json settings = Json::Object();
  std::string text;
  auto shown = t.profiles->Show(t.profile);
  // The output follows the order of the pairs, and a name given twice is printed twice.
  for (auto& [name, value] : pairs)
    for (auto& s : shown)
      if (s.name == name) {
        settings.Set(s.name, s.value);
        text += DeviceName(*t.device) + " profile " + std::to_string(t.profile) + ": " + s.name + " = " + s.text + "\n";
      }
  j.Set("settings", std::move(settings));
  text += applied ? "written to the device\n" : "saved (the device does not hold this profile now)\n";
  Emit(ctx, std::move(j), text);
  return kExitOk;
}

int Reset(CliContext& ctx, const std::vector<std::string>& a) {
  const std::string usage = "profile reset DEVICE [PROFILE]";
  if (a.empty() || a.size() > 2) return UsageError(ctx, "profile reset takes a device and an optional profile", usage);
  Target t;
  if (int rc = ResolveTarget(ctx, a[0], a.size() > 1 ? &a[1] : nullptr, t, usage)) return rc;
  if (!CheckChangeable(ctx, *t.profiles, t.profile)) return kExitFailed;
  TClassDevice& d = *t.device;
  bool applied = false;
  // Only the active profile of a connected device is reset on the device; any other profile is
  // reset in its file alone.
  if (t.profile == d.ActiveProfile && DeviceUsable(d)) {
    // "Reset to default" on the shown profile: defaults saved and written to the device whole. It
    // makes the profile the shown one, so nothing of the device may be held open.
    if (!MayChange(ctx, {ModelSubject::kActive, &d, -1})) return kExitFailed;
    d.CurrentProfile = t.profile;
    // The defaults are applied with CurrentProfile set to the target, so the reset acts on this
    // profile.
    d.ResetProfileToDefaults();
    Announce(ctx, {ModelSubject::kActive, &d, -1});
    // The device can disappear during the reset; a failed save is reported in preference to the
    // disconnection message.
    if (!DeviceUsable(d)) {
      if (SaveFailed(ctx, DeviceName(d) + " went away during the reset")) return kExitFailed;
      return Fail(ctx, DeviceName(d) + " went away during the reset; the files hold the defaults");
    }
    applied = true;
    if (int rc = SaveFailed(ctx, "the defaults were written to " + DeviceName(d))) return rc;
  } else {
    if (!MayChange(ctx, ProfileChange(t))) return kExitFailed;
    // The record is reset in memory first, then Save writes it to its file; nothing is sent to the
    // device.
    t.profiles->ResetRecord(t.profile);
    t.profiles->Save(t.profile);
    Announce(ctx, ProfileChange(t));
    if (int rc = SaveFailed(ctx)) return rc;
  }
  Json j = Header(t);
  j.Set("applied", applied);
  Emit(ctx, std::move(j), HeaderText(t) + ": back to the defaults" + (applied ? ", written to the device\n" : "\n"));
  return kExitOk;
}

// A path that is one of the program's own profile files is never imported or exported over.
bool OwnProfileFile(CliContext& ctx, const std::filesystem::path& path) {
  Catalogue& c = ctx.program.Devices();
  for (int i = 0; i < c.DeviceCount; ++i)
    if (TClassDevice* m = c.Model(i); m && !m->IsForeignFile(path)) return true;
  return false;
}

int Transfer(CliContext& ctx, const std::vector<std::string>& a, bool import) {
  const std::string usage = std::string("profile ") + (import ? "import" : "export") + " DEVICE [PROFILE] FILE";
  if (a.size() < 2 || a.size() > 3) return UsageError(ctx, "takes a device, an optional profile and a file", usage);
  Target t;
  // With three words the middle one is the profile; the file is always the last word, and that
  // word is kept for messages.
  if (int rc = ResolveTarget(ctx, a[0], a.size() == 3 ? &a[1] : nullptr, t, usage)) return rc;
  const std::string& shown = a.back();
  std::filesystem::path path = CommandFile(ctx, shown);
  if (OwnProfileFile(ctx, path)) return Fail(ctx, shown + " is one of the program's own profile files");
  TClassDevice& d = *t.device;
  Json j = Header(t);
  j.Set("file", shown);
  // Export only reads the record, so it skips the changeable and MayChange checks that import
  // needs.
  if (!import) {
    if (std::string problem = ExportFolderProblem(path, shown); !problem.empty()) return Fail(ctx, problem);
    if (!t.profiles->Export(t.profile, path))
      return Fail(ctx, "cannot write " + shown + "; nothing was exported");
    Emit(ctx, std::move(j), HeaderText(t) + " exported to " + shown + "\n");
    return kExitOk;
  }
  if (!CheckChangeable(ctx, *t.profiles, t.profile)) return kExitFailed;
  if (!MayChange(ctx, ProfileChange(t))) return kExitFailed;
  // The imported buttons' macros join the library: nothing may hold it open either.
  if (!MayChange(ctx, {ModelSubject::kMacros, nullptr, -1})) return kExitFailed;
  // Readability is checked before Import, so an unreadable file fails before the record is
  // touched.
  if (std::string problem = UserFileReadProblem(path); !problem.empty())
    return Fail(ctx, "cannot read " + shown + ": " + problem + "; nothing changed");
  if (!t.profiles->Import(t.profile, path))
    return Fail(ctx, shown + " is missing or not a valid " + DeviceName(d) + " profile file; nothing changed");
  // Macros of the imported buttons join the library under their names.
  MacroLibrary& library = ctx.program.Macros();
  bool adopted = false;
  // Each macro entry's record is handed to the library through a span over the entry, and the
  // entry is written back so that any change adoption made to it is kept.
  for (int e = 0; e < t.profiles->EntryCount(); ++e) {
    AssignmentEntry entry = t.profiles->GetEntry(t.profile, e);
    if (BlockKind(EntryBlock(entry)) != kKindMacro) continue;
    library.AdoptImportedMacro(std::span<uint8_t, kMacroRecordSize>(entry));
    t.profiles->SetEntry(t.profile, e, entry);
    adopted = true;
  }
  // A library that cannot be saved is only a warning; the imported profile is still stored.
  if (adopted && !library.SaveMacroLibrary()) Warn(ctx, "the macro library could not be written");
  if (adopted) Announce(ctx, {ModelSubject::kMacros, nullptr, -1});
  bool applied = false;
  int stored = StoreProfile(ctx, *t.profiles, t.profile, &applied);
  Announce(ctx, ProfileChange(t));
  if (stored) return stored;
  j.Set("applied", applied);
  Emit(ctx, std::move(j), HeaderText(t) + " imported from " + shown + (applied ? ", written to the device\n" : "\n"));
  return kExitOk;
}

}  // namespace

// Refuses only the active profile of a disconnected device; any other profile, or any profile of a
// connected device, passes.
bool CheckChangeable(CliContext& ctx, ModelProfiles& m, int profile) {
  TClassDevice& d = m.Device();
  if (profile != d.ActiveProfile || DeviceUsable(d)) return true;
  Fail(ctx, DeviceName(d) + " is not connected, and profile " + std::to_string(profile) +
                " is its active profile: the device's own copy replaces it when the device connects. "
                "Connect the device, or change another profile");
  return false;
}

// Returns an exit code and sets *applied only when the device took the write.
int StoreProfile(CliContext& ctx, ModelProfiles& m, int profile, bool* applied) {
  TClassDevice& d = m.Device();
  *applied = false;
  if (profile == d.ActiveProfile && DeviceUsable(d)) {
    // Apply: the profile written to the device (the files are saved first). The device's write
    // sequence takes the shown profile; the window keeps showing the one it showed.
    const int32_t shown = d.CurrentProfile;
    d.CurrentProfile = profile;
    d.CommittedProfile = profile;
    bool ok = m.WriteToDevice(true, false);
    d.CurrentProfile = shown;
    if (!ok) {
      if (SaveFailed(ctx, DeviceName(d) + " did not take the change")) return kExitFailed;
      return Fail(ctx, DeviceName(d) + " did not take the change; the profile file holds it");
    }
    *applied = true;
    // A good device write still goes through SaveFailed, so a file save that failed afterwards is
    // reported.
    return SaveFailed(ctx, DeviceName(d) + " took the change");
  }
  // When the profile is not active or the device is not connected, the record is only saved to its
  // file, and *applied stays false.
  m.Save(profile);
  // "saved" is said only of what reached the disk.
  return SaveFailed(ctx);
}

// The first word picks the subcommand, and the remaining words go to it unchanged.
int RunProfileCommand(CliContext& ctx, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(ctx, "profile needs show, select, set, reset, import or export", kProfileUsage);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string& sub = args[0];
  if (sub == "show") return Show(ctx, rest);
  if (sub == "select") return Select(ctx, rest);
  if (sub == "set") return Set(ctx, rest);
  if (sub == "reset") return Reset(ctx, rest);
  if (sub == "import") return Transfer(ctx, rest, true);
  if (sub == "export") return Transfer(ctx, rest, false);
  return UsageError(ctx, "unknown profile command " + sub, kProfileUsage);
}

}  // namespace merovane::cli
