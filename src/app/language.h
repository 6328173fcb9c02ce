// The language tables: every user-visible text by its index 0..298 in the current language, the
// table choice from the stored setting and the system language, and the font each language is
// shown in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process_environment.h"
#include "device/text_source.h"

namespace merovane {

class AppSettings;

inline constexpr int kLanguageTextCount = 299;

// Tags: the value stored as the "Language" setting.
inline constexpr int32_t kLanguageEnglish = 0;
inline constexpr int32_t kLanguageChineseSimplified = 1;
inline constexpr int32_t kLanguageChineseTraditional = 2;
inline constexpr int32_t kLanguageGerman = 3;
inline constexpr int32_t kLanguageJapanese = 4;
inline constexpr int32_t kLanguageTagCount = 5;

// Character sets a language's font is asked for in (the values the font systems know them by).
inline constexpr int kCharsetAnsi = 0;
inline constexpr int kCharsetDefault = 1;
inline constexpr int kCharsetShiftJis = 128;
inline constexpr int kCharsetGb2312 = 134;
inline constexpr int kCharsetBig5 = 136;
inline constexpr int kCharsetEastEurope = 238;

// Header entries of every table.
inline constexpr int kTextLanguageName = 1;
inline constexpr int kTextFontOwnScript = 3;
inline constexpr int kTextFontLatin = 4;

// The font used when neither of a language's own fonts is installed.
inline constexpr char16_t kFallbackFontName[] = u"Arial Unicode MS";

using LanguageTable = std::vector<std::u16string>;

// The table's own character set, by tag (ANSI for an unknown tag).
int LanguageCharset(int32_t tag);

// Reads a table file: UTF-8 lines "index=text" with indexes counting up from 0, "\n" for a line
// break and "\\" for a backslash inside a text; blank lines and lines starting with '#' are
// skipped. Nothing (and a reason in `error`) for a file that breaks these rules.
std::optional<LanguageTable> ParseLanguageTable(std::string_view utf8, std::string* error = nullptr);

// The table file built into the program for a tag (empty for an unknown tag).
std::string_view BuiltInLanguageData(int32_t tag);

// The system language's table from a POSIX locale name ("ja_JP.UTF-8", "zh_TW", "de",
// "zh-Hant"): Chinese of Taiwan, Hong Kong or Macau or in traditional script → traditional
// Chinese; other Chinese → simplified Chinese; German → German; Japanese → Japanese; anything else
// (including "C" and "POSIX") → English.
int32_t SystemLanguageTag(std::string_view locale);
// The locale that decides the messages' language: the first non-empty of LC_ALL, LC_MESSAGES, LANG.
std::string SystemLocaleFromEnvironment(const ProcessEnvironment& process = ThisProcess());

// Installed font families; the ui answers it from the font database.
class FontCatalog {
 public:
  virtual ~FontCatalog() = default;
  virtual bool HasFontFamily(std::u16string_view family) const = 0;
};

// A fixed list of families, compared without case (as font systems compare family names).
class FixedFontCatalog : public FontCatalog {
 public:
  FixedFontCatalog() = default;
  explicit FixedFontCatalog(std::vector<std::u16string> families) : families_(std::move(families)) {}
  bool HasFontFamily(std::u16string_view family) const override;

 private:
  std::vector<std::u16string> families_;
};

// Which header entry names the font a language is shown in; none: the fallback font.
enum class FontChoice { kNone = 0, kOwnScript = 3, kLatin = 4 };

// One item of the language menu, with the font decided when the menu is built.
struct LanguageMenuItem {
  int32_t tag = 0;
  std::u16string caption;  // entry 1, the language's own name
  FontChoice fontChoice = FontChoice::kNone;
  int charset = kCharsetDefault;
  std::u16string fontName;  // the chosen entry, or the fallback font
};

// What the ui does when the language changes; headless users pass none.
class LanguageView {
 public:
  virtual ~LanguageView() = default;
  // Font for the main window, everything it owns, the main skin and every model's pages.
  virtual void ApplyLanguageFont(const std::u16string& fontName, int charset) = 0;
  // Re-caption the tray menu, the function menu, the main window, the profile selector and pages.
  virtual void ApplyTexts() = 0;
  virtual void ShowCurrentPageAgain() = 0;
};

class Language : public TextSource {
 public:
  // Loads the built-in tables, builds the language menu with each offered language's font, and
  // chooses the table from the stored setting and the system locale.
  Language(AppSettings& settings, const FontCatalog& fonts, std::string systemLocale);
  // The same with tables given by tag (index = tag; a missing or wrong-sized table is not loaded).
  Language(AppSettings& settings, const FontCatalog& fonts, std::string systemLocale,
           std::vector<std::optional<LanguageTable>> tables);

  // "" without a current table, "[???]" for a negative index, "[299]" and so on past the end.
  std::u16string GetText(int index) const override;
  std::string GetTextUtf8(int index) const;

  // Nothing when the tag is the stored setting; otherwise stores it, chooses the table, applies
  // font and texts through the view and writes the setting to the file. True when it changed.
  bool SetLanguage(int32_t tag, LanguageView* view = nullptr);

  // The tag of the table in use (-1 when none could be loaded) and of the system language.
  int32_t CurrentTag() const { return current_; }
  int32_t SystemTag() const { return system_; }
  // Offered languages in menu order: English, then Japanese.
  const std::vector<LanguageMenuItem>& MenuItems() const { return menu_; }
  bool IsOffered(int32_t tag) const;

  // The font and character set of the current language, as ApplyLanguageFont uses them.
  std::u16string FontName() const;
  int Charset() const;

  // A loaded table by tag (all five are loaded; only offered ones can become current).
  const LanguageTable* Table(int32_t tag) const;

  // The table the rules give for a stored setting (-1 when that table failed to load).
  int32_t ChooseTable(int32_t setting) const;

 private:
  void BuildMenu(const FontCatalog& fonts);

  AppSettings& settings_;
  std::vector<std::optional<LanguageTable>> tables_;
  std::vector<LanguageMenuItem> menu_;
  int32_t system_ = kLanguageEnglish;
  int32_t current_ = -1;
};

}  // namespace merovane
