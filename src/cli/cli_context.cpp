#include "cli/cli_context.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace merovane::cli {

int Fail(CliContext& ctx, const std::string& message) {
  std::fprintf(ctx.err, "merovane-cli: %s\n", message.c_str());
  return kExitFailed;
}

int UsageError(CliContext& ctx, const std::string& message, const std::string& usage) {
  std::fprintf(ctx.err, "merovane-cli: %s\nusage: merovane-cli [options] %s\n", message.c_str(), usage.c_str());
  return kExitUsage;
}

void Warn(CliContext& ctx, const std::string& message) {
  std::fprintf(ctx.err, "merovane-cli: warning: %s\n", message.c_str());
  ctx.warnings.push_back(message);
}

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
    std::fputs(text.c_str(), ctx.out);
  }
  std::fflush(ctx.out);
}

std::filesystem::path CommandFile(const CliContext& ctx, const std::string& name) {
  std::filesystem::path p(name);
  if (ctx.workDir.empty() || p.is_absolute()) return p;
  return ctx.workDir / p;
}

std::string ExportFolderProblem(const std::filesystem::path& file, const std::string& shown) {
  std::filesystem::path p(shown);
  std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::string folderShown = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return "cannot write " + shown + ": the folder " + folderShown + " does not exist; nothing was exported";
  if (std::filesystem::is_directory(file, ec)) return "cannot write " + shown + ": it is a folder; nothing was exported";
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
  if (word.empty() || word.size() > 18) return false;
  size_t i = (word[0] == '-' || word[0] == '+') ? 1 : 0;
  if (i == word.size()) return false;
  for (size_t k = i; k < word.size(); ++k)
    if (word[k] < '0' || word[k] > '9') return false;
  errno = 0;
  long v = std::strtol(word.c_str(), nullptr, 10);
  if (errno) return false;
  *value = v;
  return true;
}

}  // namespace merovane::cli
