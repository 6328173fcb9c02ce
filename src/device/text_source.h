// The language texts as the device layer sees them: a text by its index in the current table.
#pragma once

#include <string>

namespace merovane {

class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual std::u16string GetText(int index) const = 0;
};

}  // namespace merovane
