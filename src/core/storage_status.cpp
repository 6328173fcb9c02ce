#include "core/storage_status.h"

namespace merovane {

bool StorageStatus::Record(const std::filesystem::path& path, bool stored) {
  if (stored) {
    // Once every file that failed has been stored (a disk that had filled up has room again, a
    // folder has been made writable), the next failure is news again.
    failing_.erase(path);
    if (failing_.empty()) open_ = false;
    return true;
  }
  failing_.insert(path);
  ++failedStores_;
  lastFailedPath_ = path;
  if (!open_)
    Raise({StorageProblem::Kind::WriteFailed, path,
           "cannot save " + path.string() + ": the change is kept only until the program ends"});
  return false;
}

void StorageStatus::ReportFolderUnusable(const std::filesystem::path& folder) {
  if (open_) return;
  Raise({StorageProblem::Kind::FolderUnusable, folder,
         "the settings folder " + folder.string() +
             " cannot be created or written: settings are kept only until the program ends"});
}

void StorageStatus::Raise(StorageProblem problem) {
  open_ = true;
  ++raised_;
  last_ = problem;
  if (OnProblem) OnProblem(problem);
}

}  // namespace merovane
