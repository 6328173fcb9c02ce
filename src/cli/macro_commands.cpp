/*
 * Runs the `macro` subcommands against the program's one macro library, which is loaded on first
 * use. Each subcommand checks its exact argument count and then resolves the macro word with
 * FindMacro, which tries the name first and then the list number. Summary builds the JSON object
 * that list, show, import, export and rename emit, and their text output reads the name and repeat
 * fields back from it. Only import, delete and rename change the library. They must pass MayChange
 * first, and they are announced when RunMacroCommand returns. Import saves through
 * ConfirmMacroManager, while delete and rename save through SaveMacroLibrary.
 */
#include "cli/macro_commands.h"

#include "core/files.h"
#include "core/wide_text.h"
#include "macros/event_list.h"
#include "macros/macro_file.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"

namespace merovane::cli {

namespace {

const char kMacroUsage[] =
    "macro list | show MACRO | import FILE | export MACRO FILE | delete MACRO | rename MACRO NEWNAME\n"
    "  MACRO: a macro's name, or its number in the list";

// A macro by its name, or by its number in the list when no macro has that name.
int FindMacro(MacroLibrary& library, const std::string& word) {
  // The name is tried before the number, so a macro actually named "3" wins over the macro at
  // position 3.
  int byName = library.FindMacroByName(Utf8ToUtf16(word));
  if (byName >= 0) return byName;
  long n = -1;
  // A number is taken only if it parses and lies in 0..Count()-1. With 5 macros, "2" gives 2,
  // while "7" and "-1" give -1.
  if (ParseInt(word, &n) && n >= 0 && n < library.Count()) return static_cast<int>(n);
  return -1;
}

// The two open-ended modes have fixed words. kTimes, and any value the switch does not name, falls
// through to the count byte, giving text such as "3 times".
std::string RepeatText(const MacroRecord& r) {
  switch (RecordRepeatMode(r)) {
    case RepeatMode::kUntilPressedAgain: return "until pressed again";
    case RepeatMode::kWhileHeld: return "while held";
    case RepeatMode::kTimes: break;
  }
  return std::to_string(r[kRecordRepeatCountOffset]) + " times";
}

// The "events" count comes from the record's event block. The keys set here are the ones List,
// Show, import, export and rename later read back with Find.
Json Summary(const MacroLibrary& library, int i) {
  const MacroRecord& r = library.Entry(i);
  Json j = Json::Object();
  j.Set("index", i);
  j.Set("name", Utf16ToUtf8(RecordName(r)));
  j.Set("events", static_cast<long long>(BlockEventCount(RecordBlock(r))));
  j.Set("repeat", RepeatText(r));
  return j;
}

int List(CliContext& ctx, MacroLibrary& library) {
  Json macros = Json::Array();
  std::string text;
  for (int i = 0; i < library.Count(); ++i) {
    Json s = Summary(library, i);
    // Each line looks like "0  NAME  (12 events, while held)". The name passes through Printable
    // before it is printed.
    text += std::to_string(i) + "  " + Printable(s.Find("name")->String()) + "  (" + std::to_string(s.Find("events")->Number()) +
            " events, " + s.Find("repeat")->String() + ")\n";
    macros.Push(std::move(s));
  }
  Json j = Json::Object();
  j.Set("count", library.Count());
  j.Set("capacity", kMacroLibraryCapacity);
  j.Set("macros", std::move(macros));
  // Only the text changes for an empty library; the JSON still carries count 0 and an empty
  // "macros" array.
  if (library.Count() == 0) text = "the macro library is empty\n";
  Emit(ctx, std::move(j), text);
  return kExitOk;
}

int Show(CliContext& ctx, MacroLibrary& library, int i) {
  // The layout and the EventList give one row per event in the record's block, each with a kind, a
  // text and a word.
  static const TableOnlyLayout layout;
  Json j = Summary(library, i);
  const MacroRecord& r = library.Entry(i);
  EventList list(layout);
  list.Fill(RecordBlock(r));
  Json rows = Json::Array();
  std::string text = Printable(j.Find("name")->String()) + " (" + j.Find("repeat")->String() + ")\n";
  for (auto& row : list.Rows()) {
    // This array is indexed by the numeric value of row.kind, so its order must follow the order
    // of that kind's values.
    static const char* kinds[] = {"key press", "key release", "delay", "mouse press", "mouse release"};
    Json e = Json::Object();
    e.Set("kind", kinds[static_cast<int>(row.kind)]);
    e.Set("text", Utf16ToUtf8(row.text));
    e.Set("word", static_cast<long long>(row.word));
    text += "  " + std::string(kinds[static_cast<int>(row.kind)]) + "  " + Utf16ToUtf8(row.text) + "\n";
    rows.Push(std::move(e));
  }
  j.Set("rows", std::move(rows));
  Emit(ctx, std::move(j), text);
  return kExitOk;
}

}  // namespace

int RunMacroCommand(CliContext& ctx, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(ctx, "macro needs list, show, import, export, delete or rename", kMacroUsage);
  MacroLibrary& library = ctx.program.Macros();
  // Loading happens only when the library is not already loaded, so a library that is already open
  // is never reloaded here.
  if (!library.IsLoaded()) library.LoadMacroLibrary(true);
  const std::string& sub = args[0];
  // Changes go through the one library every view shows, and only while no view holds it open.
  const ModelChange change{ModelSubject::kMacros, nullptr, -1};
  // Only import, delete and rename need permission. A refusal returns before anything is touched
  // or announced.
  const bool changes = sub == "import" || sub == "delete" || sub == "rename";
  if (changes && !MayChange(ctx, change)) return kExitFailed;
  // The destructor announces the change on every return path after this point whenever `on` is
  // set. This includes usage errors and failed lookups of a changing subcommand, so "macro delete
  // nosuch" still announces.
  struct Announcer {
    CliContext& ctx;
    const ModelChange& change;
    bool on;
    ~Announcer() {
      if (on) Announce(ctx, change);
    }
  } announce{ctx, change, changes};
  // n counts the words after the subcommand, and need() demands that exact count.
  const size_t n = args.size() - 1;
  auto need = [&](size_t count) { return n == count; };
  // On failure find reports the error itself, so each caller only returns kExitFailed.
  auto find = [&](const std::string& word, int* index) {
    *index = FindMacro(library, word);
    if (*index >= 0) return true;
    Fail(ctx, "no macro \"" + word + "\" in the library (see macro list)");
    return false;
  };
  int i = -1;
  if (sub == "list") {
    if (!need(0)) return UsageError(ctx, "macro list takes no arguments", kMacroUsage);
    return List(ctx, library);
  }
  if (sub == "show") {
    if (!need(1)) return UsageError(ctx, "macro show takes a macro", kMacroUsage);
    if (!find(args[1], &i)) return kExitFailed;
    return Show(ctx, library, i);
  }
  if (sub == "import") {
    if (!need(1)) return UsageError(ctx, "macro import takes a file", kMacroUsage);
    // A full library is checked before the file is read, so nothing is parsed when there is no
    // room.
    if (library.Full()) return Fail(ctx, "the macro library already holds " + std::to_string(kMacroLibraryCapacity) + " macros");
    const std::filesystem::path file = CommandFile(ctx, args[1]);
    if (std::string problem = UserFileReadProblem(file); !problem.empty())
      return Fail(ctx, "cannot read " + args[1] + ": " + problem + "; nothing changed");
    bool cleaned = false;
    // ImportMacro returns the new macro's index, or a negative value on failure. It also sets
    // `cleaned` when the name had to be altered.
    int at = ImportMacro(library, file, &cleaned);
    if (at < 0) return Fail(ctx, args[1] + " is missing or not a valid macro file; nothing changed");
    if (!library.ConfirmMacroManager()) return Fail(ctx, "the macro library could not be written");
    Json j = Summary(library, at);
    if (cleaned) Warn(ctx, "the macro's name held control characters; they were replaced by \"_\"");
    Emit(ctx, j, "imported as " + Printable(j.Find("name")->String()) + " (" + std::to_string(at) + ")\n");
    return kExitOk;
  }
  if (sub == "export") {
    if (!need(2)) return UsageError(ctx, "macro export takes a macro and a file", kMacroUsage);
    if (!find(args[1], &i)) return kExitFailed;
    // CanExportMacro and ExportMacro receive the library and the row count but not the index, so
    // the macro is selected first.
    library.Select(i);
    size_t rows = BlockEventCount(RecordBlock(library.Entry(i)));
    if (!CanExportMacro(library, rows)) return Fail(ctx, "the macro has no events or no name; nothing to export");
    std::filesystem::path file = CommandFile(ctx, args[2]);
    if (std::string problem = ExportFolderProblem(file, args[2]); !problem.empty()) return Fail(ctx, problem);
    if (!ExportMacro(library, rows, file)) return Fail(ctx, "cannot write " + args[2] + "; nothing was exported");
    Json j = Summary(library, i);
    j.Set("file", args[2]);
    std::string text = Printable(j.Find("name")->String()) + " exported to " + Printable(args[2]) + "\n";
    Emit(ctx, std::move(j), text);
    return kExitOk;
  }
  if (sub == "delete") {
    if (!need(1)) return UsageError(ctx, "macro delete takes a macro", kMacroUsage);
    if (!find(args[1], &i)) return kExitFailed;
    // The name is copied before RemoveMacro, because index i no longer refers to this macro
    // afterwards.
    std::string name = Utf16ToUtf8(RecordName(library.Entry(i)));
    library.RemoveMacro(i);
    if (!library.SaveMacroLibrary()) return Fail(ctx, "the macro library could not be written");
    Json j = Json::Object();
    j.Set("deleted", name);
    j.Set("count", library.Count());
    Emit(ctx, std::move(j), Printable(name) + " deleted\n");
    return kExitOk;
  }
  if (sub == "rename") {
    if (!need(2)) return UsageError(ctx, "macro rename takes a macro and a new name", kMacroUsage);
    if (!find(args[1], &i)) return kExitFailed;
    // The emptiness check runs after CutMacroName, so it tests the name as it would actually be
    // stored.
    std::u16string cut = CutMacroName(Utf8ToUtf16(args[2]));
    if (cut.empty()) return UsageError(ctx, "a macro's name cannot be empty", kMacroUsage);
    // Names stay unique, so that a macro can be named on the command line.
    if (int other = library.FindMacroByName(cut); other >= 0 && other != i)
      return Fail(ctx, "another macro is already named \"" + Utf16ToUtf8(cut) + "\"");
    // The warning compares UTF-16 lengths before and after cutting, and appears only when
    // CutMacroName shortened the name.
    if (cut.size() < Utf8ToUtf16(args[2]).size()) Warn(ctx, "the name is cut to 15 characters");
    library.RenameMacro(i, cut);
    if (!library.SaveMacroLibrary()) return Fail(ctx, "the macro library could not be written");
    Json j = Summary(library, i);
    Emit(ctx, j, "renamed to " + Printable(j.Find("name")->String()) + "\n");
    return kExitOk;
  }
  // Reached for any subcommand not matched above. A word such as "Import" differs from "import",
  // so it is not a changing subcommand and no announcement is made.
  return UsageError(ctx, "unknown macro command " + sub, kMacroUsage);
}

}  // namespace merovane::cli
