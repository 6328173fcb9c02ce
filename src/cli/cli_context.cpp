/*
 * Shared helpers for every command that works with a CliContext: messages to ctx.err that return
 * the exit status, answers to ctx.out in JSON or text, file names resolved against ctx.workDir,
 * checks made before an export or a model change, and strict integer parsing. Text from outside
 * the tool goes through Printable before it reaches a terminal. SaveFailed relies on
 * failedStoresBefore and saveFailureSaid, which RunCommand sets before each command runs.
 */
#include "cli/cli_context.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"

namespace merovane::cli {

std::string Printable(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  char esc[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && !(keepLineBreaks && c == '\n')) || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F: the eight-bit controls some terminals still obey (CSI is U+009B).
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int Fail(CliContext& ctx, const std::string& message) {
  std::fprintf(ctx.err, "merovane-cli: %s\n", Printable(message, true).c_str());
  return kExitFailed;
}

int UsageError(CliContext& ctx, const std::string& message, const std::string& usage) {
  std::fprintf(ctx.err, "merovane-cli: %s\nusage: merovane-cli [options] %s\n", Printable(message, true).c_str(), usage.c_str());
  return kExitUsage;
}

void Warn(CliContext& ctx, const std::string& message) {
  std::fprintf(ctx.err, "merovane-cli: warning: %s\n", Printable(message, true).c_str());
  ctx.warnings.push_back(message);
}

int SaveFailed(CliContext& ctx, const std::string& done) {
  StorageStatus& storage = ctx.program.Storage();
  // If the count has not moved since the command began, nothing failed to store. With a count of 2
  // before and 3 now, the first call prints one message; a second call returns kExitFailed without
  // printing again.
  if (storage.FailedStores() == ctx.failedStoresBefore) return kExitOk;
  if (ctx.saveFailureSaid) return kExitFailed;
  ctx.saveFailureSaid = true;
  return Fail(ctx, (done.empty() ? std::string() : done + ", but ") + "cannot save " +
                       storage.LastFailedPath().string() + ": the change is kept only until the program ends");
}

// json is taken by value, so adding the warnings changes only this answer. Only an object answer
// gets them; an array answer goes out without its warnings.
void Emit(CliContext& ctx, Json json, const std::string& text) {
  if (ctx.json) {
    if (json.type() == Json::Type::kObject && !ctx.warnings.empty()) {
      Json w = Json::Array();
      for (auto& s : ctx.warnings) w.Push(s);
      json.Set("warnings", std::move(w));
    }
    std::string s = json.Dump() + "\n";
    std::fputs(s.c_str(), ctx.out);
  } else {
    // Names are escaped where they are put in; this keeps anything else that came from a file
    // or a device from reaching the terminal as a control sequence.
    std::fputs(Printable(text, true).c_str(), ctx.out);
  }
  std::fflush(ctx.out);
}

std::filesystem::path CommandFile(const CliContext& ctx, const std::string& name) {
  std::filesystem::path p(name);
  // With workDir "/home/u", the name "p.json" becomes "/home/u/p.json"; an absolute name is used
  // unchanged.
  if (ctx.workDir.empty() || p.is_absolute()) return p;
  return ctx.workDir / p;
}

std::string ExportFolderProblem(const std::filesystem::path& file, const std::string& shown) {
  std::filesystem::path p(shown);
  // A bare name such as "out.json" is checked against ".", and the message names the folder as it
  // was given.
  std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::string folderShown = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    // A folder that is missing says so; one the system cannot reach gives the system's reason.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return "cannot write " + shown + ": " + ec.message() + "; nothing was exported";
    return "cannot write " + shown + ": the folder " + folderShown + " does not exist; nothing was exported";
  }
  if (std::string problem = UserFileWriteProblem(file); !problem.empty())
    return "cannot write " + shown + ": " + problem + "; nothing was exported";
  return "";
}

bool MayChange(CliContext& ctx, const ModelChange& wanted) {
  std::string why = ctx.program.Live().Blocker(wanted);
  if (why.empty()) return true;
  Fail(ctx, why + "; nothing changed");
  return false;
}

void Announce(CliContext& ctx, const ModelChange& change) { ctx.program.Live().Changed(change); }

bool ParseInt(const std::string& word, long* value) {
  // The length limit counts the sign. "+7" and "-12" pass; "-", " 5" and "12a" fail the digit
  // check before strtol runs.
  if (word.empty() || word.size() > 18) return false;
  size_t i = (word[0] == '-' || word[0] == '+') ? 1 : 0;
  if (i == word.size()) return false;
  for (size_t k = i; k < word.size(); ++k)
    if (word[k] < '0' || word[k] > '9') return false;
  // errno is cleared first so an out-of-range value (ERANGE) is told apart from an earlier error.
  // *value is left untouched on any failure.
  errno = 0;
  long v = std::strtol(word.c_str(), nullptr, 10);
  if (errno) return false;
  *value = v;
  return true;
}

}  // namespace merovane::cli
