// What every command of merovane-cli works with: the program (catalogue, macro library, Light
// Sync, firmware update), a way to let device events run, where to print, and the output form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "cli/json.h"

namespace merovane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
  using RunUntil = std::function<bool(const std::function<bool()>& pred, uint32_t ms)>;
  CliContext(Program& p, RunUntil run) : program(p), runUntil(std::move(run)) {}

  Program& program;
  // Lets device events and timers run until pred() holds or `ms` pass; true when pred() held.
  RunUntil runUntil;
  FILE* out = stdout;
  FILE* err = stderr;
  bool json = false;
  // Standard output is a terminal: progress is drawn as a bar on one line.
  bool terminal = false;
  // Asks a yes/no question on the terminal; absent (or false) means no.
  std::function<bool(const std::string& question)> confirm;
  // The folder relative file names are taken from: empty for this process's own working folder;
  // the tool's folder when the tray program runs a command handed to it.
  std::filesystem::path workDir;
  // Warnings of the running command, also carried in its JSON answer.
  std::vector<std::string> warnings;
  // The program's count of failed stores when the command began (see SaveFailed).
  int failedStoresBefore = 0;
  // The command has said that something it saved did not reach the disk.
  bool saveFailureSaid = false;
  // `serve`: the port of --sdk-server=PORT (0 any free port), -2 for --sdk-server alone, -1 none.
  int sdkServerPort = -1;
};

// "merovane-cli: message" on stderr; the operation failed.
int Fail(CliContext& ctx, const std::string& message);
// "merovane-cli: message" and the usage line of the command on stderr.
int UsageError(CliContext& ctx, const std::string& message, const std::string& usage);
// "merovane-cli: warning: message" on stderr, kept for the JSON answer.
void Warn(CliContext& ctx, const std::string& message);
// When something the command stored has not reached the disk since it began: says which file,
// with `done` (what did happen, e.g. "written to the device"), and returns kExitFailed; else
// kExitOk. Said once per command.
int SaveFailed(CliContext& ctx, const std::string& done = {});
// Prints the JSON form (with the warnings when there are any and the answer is an object) or the
// text form.
void Emit(CliContext& ctx, Json json, const std::string& text);

// A file named on the command line, relative names taken from ctx.workDir. Messages and answers
// keep the name as it was given.
std::filesystem::path CommandFile(const CliContext& ctx, const std::string& name);

// Why a file cannot be written at `file` (its folder is missing or not a folder, or something
// other than a regular file is at the name, a symbolic link included), or empty; `shown` is the
// name the message uses. Exports never create folders: a mistyped path is reported, not made.
std::string ExportFolderProblem(const std::filesystem::path& file, const std::string& shown);

// A change other views hold open (unapplied edits in the window, a dialog that edits the same
// thing) is refused with the reason and what to do first; true when it may go ahead.
bool MayChange(CliContext& ctx, const ModelChange& wanted);
// Every view of the running program shows the accepted change.
void Announce(CliContext& ctx, const ModelChange& change);

// Text for a terminal: control characters other than tab (and line breaks when `keepLineBreaks`)
// shown as "\x1b" and the like, so that a name from a file or a device can neither move the
// cursor nor change the terminal. Names go through it with their line breaks escaped too.
std::string Printable(const std::string& text, bool keepLineBreaks = false);

// Decimal integer, the whole word; false otherwise.
bool ParseInt(const std::string& word, long* value);

}  // namespace merovane::cli
