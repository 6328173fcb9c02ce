/*
 * Tests the built-in language tables and the Language class that chooses among them.
 * ParseLanguageTable reads numbered text files. Each built-in table must have 299 entries with the
 * same printf placeholders and line breaks as English, as found by the Markers scanner. The locale
 * comes from LC_ALL, LC_MESSAGES and LANG and is mapped to a tag. Language honours a stored choice
 * only for English or Japanese, saves it in AppSettings, and has a LanguageView apply the font,
 * the texts and the page in that order, with font and charset depending on what FixedFontCatalog
 * lists.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "app/app_settings.h"
#include "app/language.h"
#include "core/wide_text.h"

namespace merovane {
namespace {
namespace fs = std::filesystem;

// Creates a fresh directory under /tmp for settings and removes it with all its contents on
// destruction, so each test starts without stored settings.
class ConfigDir {
 public:
  ConfigDir() {
    char tmpl[] = "/tmp/merovane_language_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~ConfigDir() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Parses a built-in table and fails the test with the parser's message if that fails. It then
// returns an empty table so callers still reach their size checks.
LanguageTable BuiltIn(int32_t tag) {
  std::string error;
  auto t = ParseLanguageTable(BuiltInLanguageData(tag), &error);
  EXPECT_TRUE(t) << "table " << tag << ": " << error;
  return t.value_or(LanguageTable{});
}

// printf placeholders and line breaks, in order: what a translation must keep.
std::vector<std::string> Markers(const std::u16string& text) {
  // Scans the UTF-8 form so the byte-wise character sets below apply.
  const std::string s = Utf16ToUtf8(text);
  const std::string flags = "-+ #0", digits = "0123456789*", lengths = "hlLqjzt",
                    conversions = "diouxXeEfFgGaAcspn%";
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      out.push_back("\n");
      continue;
    }
    if (s[i] != '%') continue;
    // A placeholder is %, then flags, a width, an optional precision, length letters and one
    // conversion letter, as in printf.
    size_t j = i + 1;
    while (j < s.size() && flags.find(s[j]) != std::string::npos) ++j;
    while (j < s.size() && digits.find(s[j]) != std::string::npos) ++j;
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && digits.find(s[j]) != std::string::npos) ++j;
    }
    while (j < s.size() && lengths.find(s[j]) != std::string::npos) ++j;
    // For "%-5lu", - is a flag, 5 a width, l a length and u the conversion, so all six characters
    // are kept and i jumps past them. When no conversion letter follows, as the ! in "100 %!",
    // only a lone % is recorded.
    if (j < s.size() && conversions.find(s[j]) != std::string::npos) {
      out.push_back(s.substr(i, j + 1 - i));
      i = j;
    } else {
      out.push_back("%");  // a bare percent sign must stay bare
    }
  }
  return out;
}

TEST(LanguageTables, PlaceholderScanner) {
  // "%%" is caught by the same rule because % is itself in the conversion set.
  EXPECT_EQ(Markers(u"%s of %d at %.2f%%\nnext %-5lu"),
            (std::vector<std::string>{"%s", "%d", "%.2f", "%%", "\n", "%-5lu"}));
  EXPECT_EQ(Markers(u"100 %!"), (std::vector<std::string>{"%"}));
}

TEST(LanguageTables, EveryTableComplete) {
  const LanguageTable en = BuiltIn(kLanguageEnglish);
  ASSERT_EQ(en.size(), 299u);
  struct Header {
    int32_t tag;
    std::u16string name, ownFont, latinFont;
  };
  const Header headers[] = {
      {kLanguageEnglish, u"ENGLISH", u"Arial", u"Arial"},
      {kLanguageChineseSimplified, u"中文(简体)", u"宋体", u"SimSun"},
      {kLanguageChineseTraditional, u"中文(繁體)", u"微軟正黑體", u"Microsoft JhengHei"},
      {kLanguageGerman, u"DEUTSCH", u"Arial", u"Arial"},
      {kLanguageJapanese, u"日本語", u"ＭＳ Ｐゴシック", u"MS PGothic"},
  };
  for (const auto& h : headers) {
    SCOPED_TRACE(h.tag);
    const LanguageTable t = BuiltIn(h.tag);
    ASSERT_EQ(t.size(), 299u);
    // Entry 1 is the language's own name, entry 2 is empty, entry 3 is the font name in the
    // language's own script and entry 4 is its Latin name.
    EXPECT_EQ(t[1], h.name);
    EXPECT_EQ(t[2], u"");
    EXPECT_EQ(t[3], h.ownFont);
    EXPECT_EQ(t[4], h.latinFont);
    for (size_t i = 0; i < t.size(); ++i) {
      // Every entry must keep English's placeholders and line breaks in the same order and contain
      // no U+FFFD replacement character.
      EXPECT_EQ(Markers(t[i]), Markers(en[i])) << "entry " << i;
      EXPECT_EQ(t[i].find(u'\uFFFD'), std::u16string::npos) << "entry " << i;
      // Only the unused entries are empty; every used text is translated.
      EXPECT_EQ(t[i].empty(), en[i].empty()) << "entry " << i;
      // Product terms stay as they are.
      for (const char16_t* term : {u"DPI", u"PX-2201", u"FW", u"WASD", u"Alt + F4", u"*.EXE"}) {
        if (en[i].find(term) != std::u16string::npos) {
          EXPECT_NE(t[i].find(term), std::u16string::npos) << "entry " << i;
        }
      }
    }
  }
}

TEST(LanguageTables, EnglishIsTheMessageCatalogue) {
  const LanguageTable en = BuiltIn(kLanguageEnglish);
  ASSERT_EQ(en.size(), 299u);
  const std::pair<int, std::u16string> samples[] = {
      {0, u"英文"},
      {5, u"Configuration"},
      {159, u"Key Combinnation"},
      {222, u"Device initial…"},
      {240, u"AT LEAST ONE BUTTON MUST BE \"CLICK\""},
      {265, u"Unsupported firmware detected!"},
      {285, u"※ If the mouse is left floating, calibration will not be possible."},
      {298, u"Angle Snapping"},
  };
  for (const auto& [i, text] : samples) EXPECT_EQ(en[static_cast<size_t>(i)], text) << i;
}

TEST(LanguageTables, FileFormat) {
  auto t = ParseLanguageTable("\xEF\xBB\xBF# comment\r\n0=a\\nb\r\n\r\n1=c\\\\d=e\n2=\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (LanguageTable{u"a\nb", u"c\\d=e", u""}));
  // Refused are: indices not starting at 0, a repeated index, a non-numeric index, an unknown
  // escape, a backslash at the end of a line, and a line without =.
  const char* bad[] = {"1=skipped zero\n", "0=a\n0=again\n", "x=a\n", "0=bad \\t escape\n", "0=end\\\n", "no index\n"};
  for (const char* b : bad) EXPECT_FALSE(ParseLanguageTable(b)) << b;
}

TEST(Language, SystemLocale) {
  // Chinese maps by script or region: Hant, TW, HK and MO give traditional, while CN, SG and a
  // bare zh give simplified. A language part such as dea is not taken as de, and unsupported
  // languages fall back to English.
  const std::pair<const char*, int32_t> cases[] = {
      {"ja_JP.UTF-8", kLanguageJapanese},   {"de_AT.UTF-8@euro", kLanguageGerman},
      {"zh_TW.UTF-8", kLanguageChineseTraditional}, {"zh_HK", kLanguageChineseTraditional},
      {"zh_MO.UTF-8", kLanguageChineseTraditional}, {"zh_CN.GB18030", kLanguageChineseSimplified},
      {"zh_SG.UTF-8", kLanguageChineseSimplified}, {"zh-Hant-SG", kLanguageChineseTraditional},
      {"zh", kLanguageChineseSimplified},     {"en_US.UTF-8", kLanguageEnglish},
      {"C", kLanguageEnglish},                {"", kLanguageEnglish},
      {"fr_FR", kLanguageEnglish},            {"dea_XX", kLanguageEnglish},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(SystemLanguageTag(locale), tag) << locale;
}

TEST(Language, EnvironmentOrder) {
  const char* saved[3];
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // The values are copied because a later setenv may overwrite the storage that getenv's pointer
  // refers to.
  std::string keep[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = getenv(names[i]);
    if (saved[i]) keep[i] = saved[i];
  }
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  // An empty LC_ALL is skipped, so LC_MESSAGES wins over LANG. A non-empty LC_ALL wins over both.
  setenv("LC_ALL", "", 1);
  EXPECT_EQ(SystemLocaleFromEnvironment(), "ja_JP.UTF-8");
  setenv("LC_ALL", "zh_TW", 1);
  EXPECT_EQ(SystemLocaleFromEnvironment(), "zh_TW");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(SystemLocaleFromEnvironment(), "de_DE.UTF-8");
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST(Language, GetTextSpecialResults) {
  ConfigDir dir;
  AppSettings settings(dir.Path());
  FixedFontCatalog fonts;
  Language lang(settings, fonts, "en_GB.UTF-8");
  EXPECT_EQ(lang.GetText(299), u"[299]");
  EXPECT_EQ(lang.GetText(1000), u"[1000]");
  EXPECT_EQ(lang.GetText(-1), u"[???]");
  EXPECT_EQ(lang.GetText(265), u"Unsupported firmware detected!");
  EXPECT_EQ(lang.GetTextUtf8(6), "Exit");

  // Without any loaded table every text is empty, even the special ones.
  Language none(settings, fonts, "en_GB.UTF-8", {});
  EXPECT_EQ(none.CurrentTag(), -1);
  EXPECT_EQ(none.GetText(5), u"");
  EXPECT_EQ(none.GetText(-1), u"");
  EXPECT_EQ(none.GetText(299), u"");
}

TEST(Language, ChoiceOnGermanAndJapaneseSystems) {
  FixedFontCatalog fonts;
  {
    ConfigDir dir;
    AppSettings settings(dir.Path());
    Language lang(settings, fonts, "de_DE.UTF-8");
    EXPECT_EQ(lang.SystemTag(), kLanguageGerman);
    // The menu offers only English and Japanese, so a German system falls back to English, and a
    // stored German choice also leaves English current even though SetLanguage returns true.
    EXPECT_EQ(lang.CurrentTag(), kLanguageEnglish);  // German is not offered
    EXPECT_EQ(lang.GetText(6), u"Exit");
    // A stored German choice is not offered either.
    EXPECT_TRUE(lang.SetLanguage(kLanguageGerman));
    EXPECT_EQ(lang.CurrentTag(), kLanguageEnglish);
  }
  ConfigDir dir;
  {
    AppSettings settings(dir.Path());
    Language lang(settings, fonts, "ja_JP.UTF-8");
    EXPECT_EQ(lang.CurrentTag(), kLanguageJapanese);
    EXPECT_EQ(lang.GetText(6), u"終了");
    EXPECT_TRUE(lang.SetLanguage(kLanguageEnglish));
    EXPECT_EQ(lang.CurrentTag(), kLanguageEnglish);
    EXPECT_EQ(lang.GetText(6), u"Exit");
  }
  // The English choice made above was saved, so a new AppSettings on the same directory reads it
  // back and it overrides the Japanese system.
  AppSettings restarted(dir.Path());
  EXPECT_EQ(restarted.Language(), kLanguageEnglish);
  Language lang(restarted, fonts, "ja_JP.UTF-8");
  EXPECT_EQ(lang.CurrentTag(), kLanguageEnglish);
  // Any other setting follows the system: simplified Chinese stored on a Japanese system.
  EXPECT_EQ(lang.ChooseTable(kLanguageChineseSimplified), kLanguageJapanese);
  EXPECT_EQ(lang.ChooseTable(-1), kLanguageJapanese);
  EXPECT_EQ(lang.ChooseTable(kLanguageJapanese), kLanguageJapanese);
  EXPECT_EQ(lang.ChooseTable(kLanguageEnglish), kLanguageEnglish);
}

class RecordingView : public LanguageView {
 public:
  void ApplyLanguageFont(const std::u16string& fontName, int charset) override {
    calls.push_back("font:" + Utf16ToUtf8(fontName) + ":" + std::to_string(charset));
  }
  void ApplyTexts() override { calls.push_back("texts"); }
  void ShowCurrentPageAgain() override { calls.push_back("page"); }
  std::vector<std::string> calls;
};

TEST(Language, SetLanguageAppliesFontAndTextsOnce) {
  ConfigDir dir;
  AppSettings settings(dir.Path());
  // Installed names match regardless of letter case: the catalog lists "ms pgothic" yet the view
  // receives "MS PGothic".
  FixedFontCatalog fonts({u"ms pgothic", u"Arial"});
  Language lang(settings, fonts, "en_US");
  RecordingView view;
  EXPECT_TRUE(lang.SetLanguage(kLanguageJapanese, &view));
  EXPECT_EQ(view.calls, (std::vector<std::string>{"font:MS PGothic:1", "texts", "page"}));
  EXPECT_EQ(AppSettings(dir.Path()).Language(), kLanguageJapanese);
  view.calls.clear();
  // Choosing the language that is already current returns false and makes no view calls.
  EXPECT_FALSE(lang.SetLanguage(kLanguageJapanese, &view));
  EXPECT_TRUE(view.calls.empty());
}

TEST(Language, MenuAndFontChoice) {
  struct Case {
    std::vector<std::u16string> installed;
    FontChoice english, japanese;
    int englishCharset, japaneseCharset;
    std::u16string japaneseFont;
  };
  // With no fonts, neither item has a font choice and Japanese falls back to Arial Unicode MS with
  // the Shift-JIS charset. Once Arial Unicode MS is installed, both charsets become the default.
  // With Arial and MS PGothic, English uses its own-script font and Japanese uses the Latin name.
  // With the Japanese-script name installed, Japanese uses it, while English, lacking Arial, keeps
  // the ANSI charset.
  const Case cases[] = {
      {{}, FontChoice::kNone, FontChoice::kNone, kCharsetAnsi, kCharsetShiftJis, u"Arial Unicode MS"},
      {{u"Arial Unicode MS"}, FontChoice::kNone, FontChoice::kNone, kCharsetDefault, kCharsetDefault,
       u"Arial Unicode MS"},
      {{u"Arial", u"MS PGothic"}, FontChoice::kOwnScript, FontChoice::kLatin, kCharsetDefault, kCharsetDefault,
       u"MS PGothic"},
      {{u"ＭＳ Ｐゴシック", u"MS PGothic"}, FontChoice::kNone, FontChoice::kOwnScript, kCharsetAnsi,
       kCharsetDefault, u"ＭＳ Ｐゴシック"},
  };
  ConfigDir dir;
  AppSettings settings(dir.Path());
  // One settings directory serves all cases. Nothing here stores a choice, so each Language starts
  // from the Japanese system locale.
  for (const auto& c : cases) {
    FixedFontCatalog fonts(c.installed);
    Language lang(settings, fonts, "ja_JP");
    const auto& menu = lang.MenuItems();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].tag, kLanguageEnglish);
    EXPECT_EQ(menu[0].caption, u"ENGLISH");
    EXPECT_EQ(menu[1].tag, kLanguageJapanese);
    EXPECT_EQ(menu[1].caption, u"日本語");
    EXPECT_EQ(menu[0].fontChoice, c.english);
    EXPECT_EQ(menu[1].fontChoice, c.japanese);
    EXPECT_EQ(menu[0].charset, c.englishCharset);
    EXPECT_EQ(menu[1].charset, c.japaneseCharset);
    EXPECT_EQ(lang.FontName(), c.japaneseFont);
    EXPECT_EQ(lang.Charset(), c.japaneseCharset);
  }
}

}  // namespace
}  // namespace merovane
