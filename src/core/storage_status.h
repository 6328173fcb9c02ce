// What the program tells the user about the files it keeps (profiles, the active-profile
// settings, the macro library, Light Sync): every store reports here whether it reached the disk.
// The first failure raises OnProblem, once; later failures stay quiet until every file that failed
// has been stored after all, so a full disk or a read-only folder is said once, not at every
// Apply. The data that could not be stored stays in memory with its owner.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace merovane {

struct StorageProblem {
  enum class Kind {
    FolderUnusable,  // the configuration folder cannot be created or written
    WriteFailed,     // one file could not be stored
  };
  Kind kind = Kind::WriteFailed;
  std::filesystem::path path;  // the folder or the file
  std::string message;         // one English sentence, as the command-line tool prints it
};

class StorageStatus {
 public:
  // The result of storing `path`; returns `stored` so callers can pass it on.
  bool Record(const std::filesystem::path& path, bool stored);
  // The configuration folder cannot be created or written: nothing will be kept.
  void ReportFolderUnusable(const std::filesystem::path& folder);

  // A problem has been raised and is not over yet (a file that failed is still not stored).
  bool HasProblem() const { return open_; }
  // The last problem raised (kept after a later success, for a window opened late).
  const std::optional<StorageProblem>& LastProblem() const { return last_; }
  // How many problems have been raised (each one said once).
  int ProblemCount() const { return raised_; }
  // Every store that failed so far, said or not, and the last file that failed: a caller compares
  // the count before and after an operation to tell whether all it saved reached the disk.
  int FailedStores() const { return failedStores_; }
  const std::filesystem::path& LastFailedPath() const { return lastFailedPath_; }

  // Called on the main thread with each problem when it is first seen.
  std::function<void(const StorageProblem&)> OnProblem;

 private:
  void Raise(StorageProblem problem);

  bool open_ = false;
  std::set<std::filesystem::path> failing_;  // files whose last store failed
  int raised_ = 0;
  int failedStores_ = 0;
  std::filesystem::path lastFailedPath_;
  std::optional<StorageProblem> last_;
};

}  // namespace merovane
