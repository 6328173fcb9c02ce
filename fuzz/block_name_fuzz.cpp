// Naming and repairing an assignment block as a device reports it, whatever its bytes say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/assignment.h"
#include "device/function_menu.h"
#include "macros/key_names.h"

namespace {

class IndexTexts : public merovane::TextSource {
 public:
  std::u16string GetText(int index) const override { return index < 0 || index > 298 ? u"[?]" : u"text"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  merovane::AssignmentEntry entry{};
  std::copy_n(data, std::min(size, entry.size()), entry.begin());
  merovane::AssignmentBlock block = merovane::EntryBlock(entry);
  (void)merovane::FindTemplate(block);
  merovane::AssignmentBlock repaired = block;
  merovane::RepairFunctionCode(repaired);
  // A repaired block always carries a function code and is left alone by a second repair.
  if (merovane::BlockFunctionCode(repaired) == 0) std::abort();
  merovane::AssignmentBlock twice = repaired;
  if (merovane::RepairFunctionCode(twice) || twice != repaired) std::abort();

  merovane::TableOnlyLayout layout;
  merovane::KeyNamesMacroDescriber describer(layout);
  IndexTexts texts;
  std::u16string path = u"C:\\dir/sub\\file.exe";
  (void)merovane::FunctionName(entry, size > 300 ? path : u"", u"", texts, describer);
  for (size_t i = 0; i + 1 < size; i += 2)
    (void)merovane::KeyCodeName(layout, static_cast<uint16_t>(data[i] | data[i + 1] << 8));
  return 0;
}
