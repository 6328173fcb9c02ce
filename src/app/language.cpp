/*
 * Loads, parses and selects the per-language text tables and the font each offered language is
 * shown in. Built-in table bytes go through ParseLanguageTable. Language keeps one optional table
 * per tag and discards any that do not have exactly kLanguageTextCount entries. It then builds the
 * menu for the offered tags and only afterwards picks the current table, because that choice
 * consults the menu. GetText, FontName and Charset all answer from the current tag. SetLanguage
 * changes the tag, pushes the new font and texts through a LanguageView, and then stores the
 * setting.
 */
#include "app/language.h"


#include "app/app_settings.h"
#include "core/wide_text.h"

namespace merovane {

namespace resources {
extern const unsigned char kLanguageTable_en[];
extern const std::size_t kLanguageTable_enSize;
extern const unsigned char kLanguageTable_zh_Hans[];
extern const std::size_t kLanguageTable_zh_HansSize;
extern const unsigned char kLanguageTable_zh_Hant[];
extern const std::size_t kLanguageTable_zh_HantSize;
extern const unsigned char kLanguageTable_de[];
extern const std::size_t kLanguageTable_deSize;
extern const unsigned char kLanguageTable_ja[];
extern const std::size_t kLanguageTable_jaSize;
}  // namespace resources

namespace {

// The languages the menu offers, in menu order.
constexpr int32_t kOffered[] = {kLanguageEnglish, kLanguageJapanese};

// Views the linked table bytes as text without copying; the view stays valid as long as the static
// data.
std::string_view View(const unsigned char* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Lowers ASCII letters only; every other byte passes unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

int LanguageCharset(int32_t tag) {
  switch (tag) {
    case kLanguageChineseSimplified: return kCharsetGb2312;
    case kLanguageChineseTraditional: return kCharsetBig5;
    case kLanguageGerman: return kCharsetEastEurope;
    case kLanguageJapanese: return kCharsetShiftJis;
    default: return kCharsetAnsi;
  }
}

std::string_view BuiltInLanguageData(int32_t tag) {
  using namespace resources;
  switch (tag) {
    case kLanguageEnglish: return View(kLanguageTable_en, kLanguageTable_enSize);
    case kLanguageChineseSimplified: return View(kLanguageTable_zh_Hans, kLanguageTable_zh_HansSize);
    case kLanguageChineseTraditional: return View(kLanguageTable_zh_Hant, kLanguageTable_zh_HantSize);
    case kLanguageGerman: return View(kLanguageTable_de, kLanguageTable_deSize);
    case kLanguageJapanese: return View(kLanguageTable_ja, kLanguageTable_jaSize);
    default: return {};
  }
}

std::optional<LanguageTable> ParseLanguageTable(std::string_view utf8, std::string* error) {
  // Error messages carry the 1-based line number, which also counts skipped blank and comment
  // lines, so it matches the file.
  auto fail = [&](size_t lineNo, const std::string& why) -> std::optional<LanguageTable> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  LanguageTable table;
  size_t start = 0, lineNo = 0;
  while (start < utf8.size()) {
    size_t nl = utf8.find('\n', start);
    if (nl == std::string_view::npos) nl = utf8.size();
    std::string_view line = utf8.substr(start, nl - start);
    start = nl + 1;
    ++lineNo;
    // Strips the carriage return of a CRLF file. A final newline ends the loop without producing
    // an extra empty line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    // At most four characters come before '=', so the index stays below 10000 and cannot overflow.
    if (eq == std::string_view::npos || eq == 0 || eq > 4) return fail(lineNo, "expected index=text");
    size_t index = 0;
    for (char c : line.substr(0, eq)) {
      if (c < '0' || c > '9') return fail(lineNo, "index is not a number");
      index = index * 10 + static_cast<size_t>(c - '0');
    }
    // Indexes must run 0, 1, 2, ... with no gap or repeat: after two texts, the next line must
    // start with "2=".
    if (index != table.size()) return fail(lineNo, "expected index " + std::to_string(table.size()));
    std::string text;
    std::string_view raw = line.substr(eq + 1);
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        text += raw[i];
        continue;
      }
      if (i + 1 == raw.size()) return fail(lineNo, "backslash at end of line");
      char e = raw[++i];
      if (e == 'n') text += '\n';
      else if (e == '\\') text += '\\';
      else return fail(lineNo, std::string("unknown escape \\") + e);
    }
    table.push_back(Utf8ToUtf16(text));
  }
  return table;
}

int32_t SystemLanguageTag(std::string_view locale) {
  // language[_territory][.codeset][@modifier]; BCP 47 style tags use '-' and may carry a script.
  std::string l = Lower(locale);
  // Codeset and modifier are cut off the base. The modifier is whatever follows the first '@'.
  size_t cut = l.find_first_of(".@");
  std::string base = l.substr(0, cut);
  std::string modifier = l.find('@') != std::string::npos ? l.substr(l.find('@') + 1) : "";
  // Turning '-' into '_' lets "zh-Hant" become "zh_hant", which the script check below matches.
  for (char& c : base)
    if (c == '-') c = '_';
  std::string language = base.substr(0, base.find('_'));
  if (language == "zh") {
    // Script first: a traditional-script locale is traditional wherever it is used.
    if (base.find("_hant") != std::string::npos || modifier == "hant") return kLanguageChineseTraditional;
    if (base.find("_hans") != std::string::npos || modifier == "hans") return kLanguageChineseSimplified;
    // Territory decides only as the last three characters of a base of five or more. "zh_TW.UTF-8"
    // gives base "zh_tw", which is traditional; "zh_cn" falls through to simplified.
    for (const char* t : {"_tw", "_hk", "_mo"})
      if (base.size() >= 5 && base.compare(base.size() - 3, 3, t) == 0) return kLanguageChineseTraditional;
    return kLanguageChineseSimplified;
  }
  if (language == "de") return kLanguageGerman;
  if (language == "ja") return kLanguageJapanese;
  // Anything else, including "c", "posix" and an empty locale, is English.
  return kLanguageEnglish;
}

std::string SystemLocaleFromEnvironment(const ProcessEnvironment& process) {
  // The first non-empty variable wins. With none set, the empty result maps to English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = process.Variable(name);
    if (v && !v->empty()) return *v;
  }
  return {};
}

bool FixedFontCatalog::HasFontFamily(std::u16string_view family) const {
  for (const auto& f : families_)
    if (EqualsIgnoreCase(f, family)) return true;
  return false;
}

namespace {
std::vector<std::optional<LanguageTable>> BuiltInTables() {
  std::vector<std::optional<LanguageTable>> tables;
  // Index equals tag. A built-in table that fails to parse becomes an empty slot rather than an
  // error.
  for (int32_t tag = 0; tag < kLanguageTagCount; ++tag) tables.push_back(ParseLanguageTable(BuiltInLanguageData(tag)));
  return tables;
}
}  // namespace

Language::Language(AppSettings& settings, const FontCatalog& fonts, std::string systemLocale)
    : Language(settings, fonts, std::move(systemLocale), BuiltInTables()) {}

Language::Language(AppSettings& settings, const FontCatalog& fonts, std::string systemLocale,
                   std::vector<std::optional<LanguageTable>> tables)
    : settings_(settings), tables_(std::move(tables)), system_(SystemLanguageTag(systemLocale)) {
  // Pads a short list so any valid tag can be indexed. Wrong-sized tables are emptied so GetText
  // never serves a partial table.
  tables_.resize(kLanguageTagCount);
  for (auto& t : tables_)
    if (t && t->size() != static_cast<size_t>(kLanguageTextCount)) t.reset();
  // The menu must exist before ChooseTable runs, since ChooseTable asks IsOffered.
  BuildMenu(fonts);
  current_ = ChooseTable(settings_.Language());
}

void Language::BuildMenu(const FontCatalog& fonts) {
  const bool fallbackInstalled = fonts.HasFontFamily(kFallbackFontName);
  // Only English and Japanese are offered, and a tag whose table did not load gets no menu item.
  for (int32_t tag : kOffered) {
    const LanguageTable* t = Table(tag);
    if (!t) continue;
    LanguageMenuItem item;
    item.tag = tag;
    item.caption = (*t)[kTextLanguageName];
    const std::u16string& own = (*t)[kTextFontOwnScript];
    const std::u16string& latin = (*t)[kTextFontLatin];
    if (!own.empty() && fonts.HasFontFamily(own)) item.fontChoice = FontChoice::kOwnScript;
    else if (!latin.empty() && fonts.HasFontFamily(latin)) item.fontChoice = FontChoice::kLatin;
    // FontChoice values equal the header indexes 3 and 4, so the cast selects the font entry
    // directly. An installed own-script font wins over the Latin one.
    item.fontName = item.fontChoice == FontChoice::kNone ? std::u16string(kFallbackFontName)
                                                         : (*t)[static_cast<size_t>(item.fontChoice)];
    // Without any usable font, asking for the language's own character set lets the font system
    // substitute a font that can show the script.
    item.charset = item.fontChoice == FontChoice::kNone && !fallbackInstalled ? LanguageCharset(tag)
                                                                              : kCharsetDefault;
    menu_.push_back(std::move(item));
  }
}

const LanguageTable* Language::Table(int32_t tag) const {
  // Null for a tag out of range or one whose table was not loaded.
  if (tag < 0 || tag >= kLanguageTagCount || !tables_[static_cast<size_t>(tag)]) return nullptr;
  return &*tables_[static_cast<size_t>(tag)];
}

bool Language::IsOffered(int32_t tag) const {
  for (const auto& item : menu_)
    if (item.tag == tag) return true;
  return false;
}

// English or Japanese as the stored setting is taken as is. Any other value falls back to the
// system language if it is offered, else English. Setting 3 with "ja_JP.UTF-8" gives Japanese;
// setting 1 with "zh_CN" gives English, because Chinese is not offered.
int32_t Language::ChooseTable(int32_t setting) const {
  int32_t tag;
  if (setting == kLanguageEnglish) tag = kLanguageEnglish;
  else if (setting == kLanguageJapanese) tag = kLanguageJapanese;
  else tag = IsOffered(system_) ? system_ : kLanguageEnglish;
  // -1 only when the chosen table failed to load; GetText then returns "".
  return Table(tag) ? tag : -1;
}

std::u16string Language::GetText(int index) const {
  const LanguageTable* t = Table(current_);
  if (!t) return u"";
  if (index < 0) return u"[???]";
  if (static_cast<size_t>(index) >= t->size()) return Utf8ToUtf16("[" + std::to_string(index) + "]");
  return (*t)[static_cast<size_t>(index)];
}

std::string Language::GetTextUtf8(int index) const { return Utf16ToUtf8(GetText(index)); }

bool Language::SetLanguage(int32_t tag, LanguageView* view) {
  // Compares with the stored setting, not current_. A stored German setting shows English, and
  // asking for German again then changes nothing.
  if (tag == settings_.Language()) return false;
  // current_ is updated first because FontName and Charset look it up in the menu.
  current_ = ChooseTable(tag);
  std::u16string font = FontName();
  if (view) {
    if (!font.empty()) view->ApplyLanguageFont(font, Charset());
    view->ApplyTexts();
    view->ShowCurrentPageAgain();
  }
  // The setting is stored only after the view has been updated.
  settings_.SetLanguage(tag);
  return true;
}

// Falls back to the fallback font when current_ is -1 or has no menu item; Charset below does the
// same with kCharsetDefault.
std::u16string Language::FontName() const {
  for (const auto& item : menu_)
    if (item.tag == current_) return item.fontName;
  return kFallbackFontName;
}

int Language::Charset() const {
  for (const auto& item : menu_)
    if (item.tag == current_) return item.charset;
  return kCharsetDefault;
}

}  // namespace merovane
