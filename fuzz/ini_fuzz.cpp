// The settings reader on arbitrary file contents: reading, writing one key and reading it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  merovane::IniFile f = merovane::IniFile::Parse(text);
  (void)f.ReadInteger("Setting", "Language", -1);
  (void)f.ReadInteger("Setting", "ActiveProfile", 0, true);
  (void)f.GetInt("Setting", "Language", -1);
  (void)merovane::ParseIniInteger(text, false);
  (void)merovane::ParseIniInteger(text, true);
  f.WriteInteger("Setting", "Language", 4);
  merovane::IniFile again = merovane::IniFile::Parse(f.Text());
  // Writing a key must always make it readable, whatever else the file held.
  if (again.ReadInteger("Setting", "Language", -1) != 4) std::abort();
  return 0;
}
