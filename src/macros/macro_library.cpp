/*
 * Keeps the macro library in memory as a checksummed image of a count and a fixed number of
 * records, plus a list of names kept in step with it, a selected index and a working record for
 * the editor. Select copies an entry into working_, and StoreMacro or CommitEvents copy it back.
 * The Adopt methods bring macros from assignment entries into the library, reloading it from the
 * file first.
 */
#include "macros/macro_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/files.h"
#include "core/wide_text.h"

namespace merovane {

namespace {

constexpr size_t kRecordsOffset = 2;
constexpr size_t kNameTerminatorOffset = 30;

// Two blocks match when their event counts are equal and the first count words, at most
// kMaxEventWords of two bytes each, are equal; later bytes are ignored.
bool SameEvents(std::span<const uint8_t, kAssignmentBlockSize> a, const uint8_t* b) {
  if (a[kBlockCountOffset] != b[kBlockCountOffset]) return false;
  size_t count = a[kBlockCountOffset] < kMaxEventWords ? a[kBlockCountOffset] : kMaxEventWords;
  return std::memcmp(a.data() + kBlockEventsOffset, b + kBlockEventsOffset, 2 * count) == 0;
}

std::u16string Numbered(const char* format, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, n);
  return Utf8ToUtf16(buf);
}

}  // namespace

// The cut name is shortened so that it fits with its suffix: a name already at kRecordNameUnits
// loses two units for "#3" and three for "#12".
std::u16string SuffixedMacroName(std::u16string_view name, int n) {
  std::u16string suffix = u"#" + Utf8ToUtf16(std::to_string(n));
  std::u16string base = CutMacroName(name);
  if (base.size() + suffix.size() > kRecordNameUnits) base.resize(kRecordNameUnits - suffix.size());
  return base + suffix;
}

std::optional<MacroLibraryImage> ParseMacroLibrary(std::span<const uint8_t> bytes) {
  if (bytes.size() != kMacroLibraryFileSize) return std::nullopt;
  if (!ChecksumValid(kMacroLibraryChecksumStart, bytes)) return std::nullopt;
  MacroLibraryImage image;
  image.count = GetU16(bytes.data());
  // A count above capacity rejects an otherwise valid file. Every slot is copied whatever the
  // count, so unused slots keep their old bytes, and SerializeMacroLibrary writes them back.
  if (image.count > kMacroLibraryCapacity) return std::nullopt;
  for (size_t i = 0; i < image.entries.size(); ++i)
    std::memcpy(image.entries[i].data(), bytes.data() + kRecordsOffset + i * kMacroRecordSize, kMacroRecordSize);
  return image;
}

std::vector<uint8_t> SerializeMacroLibrary(const MacroLibraryImage& image) {
  std::vector<uint8_t> bytes(kMacroLibraryFileSize);
  PutU16(bytes.data(), image.count);
  for (size_t i = 0; i < image.entries.size(); ++i)
    std::memcpy(bytes.data() + kRecordsOffset + i * kMacroRecordSize, image.entries[i].data(), kMacroRecordSize);
  SealChecksum(kMacroLibraryChecksumStart, bytes);
  return bytes;
}

MacroLibrary::MacroLibrary(std::filesystem::path configDir) : configDir_(std::move(configDir)) {}

std::filesystem::path MacroLibrary::FilePath() const { return configDir_ / kMacroLibraryFile; }

void MacroLibrary::LoadMacroLibrary(bool fillList) {
  auto bytes = ReadFileBytes(FilePath(), kMacroLibraryFileSize);
  std::optional<MacroLibraryImage> image;
  if (bytes) image = ParseMacroLibrary(*bytes);
  if (image) {
    image_ = *image;
  } else {
    // A missing, wrongly sized or corrupt file is replaced on disk by an empty library.
    image_ = MacroLibraryImage{};
    SaveMacroLibrary();
  }
  if (fillList)
    for (int i = 0; i < image_.count; ++i) PutU16(At(i).data() + kNameTerminatorOffset, 0);
  RebuildList();
  if (selected_ >= image_.count) selected_ = -1;
}

bool MacroLibrary::SaveMacroLibrary() {
  std::error_code ec;
  std::filesystem::create_directories(configDir_, ec);
  return WriteFileAtomic(FilePath(), SerializeMacroLibrary(image_));
}

void MacroLibrary::RebuildList() {
  list_.clear();
  for (int i = 0; i < image_.count; ++i) list_.push_back(RecordName(At(i)));
}

int MacroLibrary::FindMacroByName(std::u16string_view name) const {
  for (int i = 0; i < image_.count; ++i)
    if (RecordName(Entry(i)) == name) return i;
  return -1;
}

// A negative start counts as 0; AdoptImportedMacro starts at a name match to find the first
// matching block at or after it.
int MacroLibrary::FindMacroByContent(std::span<const uint8_t, kAssignmentBlockSize> block, int start) const {
  for (int i = start < 0 ? 0 : start; i < image_.count; ++i)
    if (SameEvents(block, Entry(i).data() + kEntryBlockOffset)) return i;
  return -1;
}

int MacroLibrary::NewMacroEntry(std::u16string_view name) {
  if (Full()) return -1;
  working_ = NewMacroRecord();
  int index = image_.count++;
  if (!name.empty()) SetRecordName(working_, name);
  At(index) = working_;
  list_.push_back(RecordName(working_));
  return index;
}

int MacroLibrary::AppendMacroWithBlock(std::u16string_view name, std::span<const uint8_t, kMacroRecordSize> record) {
  if (Full()) return -1;
  int index = image_.count++;
  MacroRecord& e = At(index);
  // Only the host part is cleared and given the default editor state. The block is copied from the
  // same offset of the given record.
  std::memset(e.data(), 0, kAssignmentHostPartSize);
  SetDefaultEditorState(e);
  SetRecordName(e, name);
  std::memcpy(e.data() + kEntryBlockOffset, record.data() + kEntryBlockOffset, kAssignmentBlockSize);
  list_.push_back(RecordName(e));
  return index;
}

bool MacroLibrary::StoreMacro(int index) {
  if (index < 0 || index >= image_.count) return false;
  At(index) = working_;
  list_[static_cast<size_t>(index)] = RecordName(working_);
  return true;
}

bool MacroLibrary::RenameMacro(int index, std::u16string_view name) {
  std::u16string cut = CutMacroName(name);
  if (index < 0 || index >= image_.count || cut.empty()) return false;
  SetRecordName(At(index), cut);
  list_[static_cast<size_t>(index)] = cut;
  if (index == selected_) SetRecordName(working_, cut);
  return true;
}

bool MacroLibrary::RemoveMacro(int index) {
  if (index < 0 || index >= image_.count) return false;
  // Later entries move down one place. A selection stays at its index or moves to the new last
  // entry; when the library becomes empty, Select(-1) clears it.
  for (int i = index; i + 1 < image_.count; ++i) At(i) = At(i + 1);
  // The entry past the new count keeps its stale copy, as the file has always held it.
  --image_.count;
  list_.erase(list_.begin() + index);
  if (selected_ >= 0) {
    int keep = selected_ < image_.count ? selected_ : image_.count - 1;
    Select(keep);
  }
  return true;
}

int MacroLibrary::FreeNumberedName(const char* format, int first, int last) const {
  for (int n = first; n <= last; ++n)
    if (FindMacroByName(Numbered(format, n)) < 0) return n;
  return -1;
}

void MacroLibrary::NameUnnamedMacro(bool allRows) {
  for (int i = 0; i < image_.count; ++i) {
    if (!allRows && i != selected_) continue;
    if (!list_[static_cast<size_t>(i)].empty()) continue;
    // Each empty name gets the lowest free name from New-00001 to New-00100; once all 100 are
    // taken, the remaining rows stay unnamed.
    int n = FreeNumberedName("New-%05d", 1, 100);
    if (n < 0) return;
    RenameMacro(i, Numbered("New-%05d", n));
  }
}

void MacroLibrary::Select(int index) {
  if (index < 0 || index >= image_.count) {
    selected_ = -1;
    return;
  }
  selected_ = index;
  working_ = At(index);
}

bool MacroLibrary::CommitEvents(std::span<const uint16_t> words, std::u16string_view repeatText) {
  if (selected_ < 0 || words.size() > kMaxEventWords) return false;
  if (!ComposeMacro(working_, words, repeatText)) return false;
  return StoreMacro(selected_);
}

bool MacroLibrary::ConfirmMacroManager() {
  NameUnnamedMacro(true);
  return SaveMacroLibrary();
}

void MacroLibrary::Refresh() {
  if (OnLibraryChanged) OnLibraryChanged();
}

void MacroLibrary::AdoptDeviceMacro(std::span<uint8_t, kMacroRecordSize> entry) {
  const uint8_t* block = entry.data() + kEntryBlockOffset;
  // Entries without events are ignored. The library is reloaded from its file before the search
  // and the append.
  if (block[kBlockCountOffset] == 0) return;
  LoadMacroLibrary(false);
  // The host part up to the repeat break is reset and the repeat count comes from the block, with
  // 0 becoming 1. The until-pressed bit selects until pressed again; otherwise a non-zero repeat
  // selects times and 0 selects while held.
  std::memset(entry.data(), 0, kRecordRepeatBreakOffset + 1);
  entry[kRecordOptionsOffset] = kOptionRecordDelays | kOptionInsertAfter;
  PutI32(entry.data() + kRecordFixedDelayOffset, kDefaultFixedDelayMs);
  uint8_t repeat = block[kBlockRepeatOffset];
  entry[kRecordRepeatCountOffset] = repeat ? repeat : 1;
  if (block[kBlockKindOffset] & kRepeatUntilPressedBit)
    SetRecordRepeatMode(entry, RepeatMode::kUntilPressedAgain);
  else
    SetRecordRepeatMode(entry, repeat > 0 ? RepeatMode::kTimes : RepeatMode::kWhileHeld);

  std::span<const uint8_t, kAssignmentBlockSize> blockSpan(block, kAssignmentBlockSize);
  // A library macro with the same events lends its name. Otherwise the block is appended under the
  // first free name from "[00000]" to "[00099]" and saved; when all are taken, nothing is added.
  int found = FindMacroByContent(blockSpan, 0);
  if (found >= 0) {
    SetRecordName(entry, RecordName(At(found)));
  } else {
    int n = FreeNumberedName("[%05d]", 0, 99);
    if (n >= 0) {
      int index = AppendMacroWithBlock(Numbered("[%05d]", n), entry);
      if (index >= 0) {
        SetRecordName(entry, RecordName(At(index)));
        SaveMacroLibrary();
      }
    }
  }
  Refresh();
}

void MacroLibrary::AdoptImportedMacro(std::span<uint8_t, kMacroRecordSize> entry) {
  const uint8_t* block = entry.data() + kEntryBlockOffset;
  if (block[kBlockCountOffset] == 0) return;
  LoadMacroLibrary(false);
  std::span<const uint8_t, kAssignmentBlockSize> blockSpan(block, kAssignmentBlockSize);
  const std::u16string name = RecordName(entry);

  // The imported host part from the repeat count onward replaces the appended defaults, and the
  // entry takes the stored name.
  auto add = [&](const std::u16string& chosen) {
    int index = AppendMacroWithBlock(chosen, entry);
    if (index < 0) return;
    SetRecordName(entry, RecordName(At(index)));
    std::memcpy(At(index).data() + kRecordRepeatCountOffset, entry.data() + kRecordRepeatCountOffset,
                kAssignmentHostPartSize - kRecordRepeatCountOffset);
    SaveMacroLibrary();
    Refresh();
  };

  int a = FindMacroByName(name);
  if (a < 0) {
    add(name);
    return;
  }
  // If the macro with the same name has the same events, nothing changes. Otherwise suffixed names
  // are tried and the first free one is added. Reaching the name held by b, the first matching
  // block at or after a, stops the search, and the entry then takes b's name.
  int b = FindMacroByContent(blockSpan, a);
  if (b == a) return;
  for (int n = 1; n <= kMacroLibraryCapacity; ++n) {
    std::u16string candidate = SuffixedMacroName(name, n);
    int holder = FindMacroByName(candidate);
    if (holder < 0) {
      add(candidate);
      return;
    }
    if (holder == b) break;
  }
  if (b >= 0) SetRecordName(entry, RecordName(At(b)));
}

void MacroLibrary::DeriveShortcutFlags(std::span<uint8_t, kMacroRecordSize> entry) const {
  const uint8_t* block = entry.data() + kEntryBlockOffset;
  // With at least four events, flag j is set when event word j has any of its low 12 bits set, and
  // the none flag is cleared.
  if (block[kBlockCountOffset] < 4) return;
  for (size_t j = 0; j < 4; ++j) {
    uint16_t word = GetU16(block + kBlockEventsOffset + 2 * j);
    entry[kRecordShortcutFlagsOffset + j] = (word & 0x0FFF) != 0;
  }
  entry[kRecordShortcutNoneOffset] = 0;
}

}  // namespace merovane
