// The manual page and the shell completion scripts are written by hand beside the tool; these
// tests take every command, device word, setting and effect from the tool itself and fail when one
// of them is missing from merovane-cli(1), the bash script or the zsh script.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli_harness.h"
#include "cli/commands.h"
#include "cli/device_words.h"
#include "cli/model_profiles.h"

namespace merovane::testing {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The manual as a reader sees it: escapes undone, every run of blanks one space.
struct Manual {
  std::string text;
  std::set<std::string> terms;  // the first word of every entry (.TP)
};

Manual ReadManual(const std::string& path) {
  std::string roff = ReadText(path);
  for (const char* font : {"\\fB", "\\fR", "\\fI", "\\&"}) roff = Replace(roff, font, "");
  roff = Replace(Replace(roff, "\\-", "-"), "\\e", "\\");
  Manual m;
  std::istringstream lines(roff);
  std::string line;
  bool termNext = false;
  while (std::getline(lines, line)) {
    if (termNext) m.terms.insert(line.substr(0, line.find(' ')));
    termNext = line == ".TP";
    if (!line.empty() && line[0] == '.') continue;
    m.text += line + " ";
  }
  m.text = std::regex_replace(m.text, std::regex("\\s+"), " ");
  return m;
}

// The words of a completion script.
std::set<std::string> ScriptWords(const std::string& path) {
  std::string text = ReadText(path);
  std::set<std::string> words;
  std::regex word("[A-Za-z0-9._-]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    words.insert(it->str());
  return words;
}

// "dpi.3.enabled" is written "dpi.N.enabled" in the manual.
std::string Generic(const std::string& name) { return std::regex_replace(name, std::regex("[0-9]+"), "N"); }

// The names inside a message that lists them as 0 "All light", 1 "Breathe", ...
std::vector<std::string> QuotedNames(const std::string& message) {
  std::vector<std::string> names;
  std::regex quoted("[0-9]+ \"([^\"]+)\"");
  for (auto it = std::sregex_iterator(message.begin(), message.end(), quoted); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

struct Names {
  std::vector<std::string> commands;             // "profile set", "list", ...
  std::vector<std::string> devices;              // mouse, keyboard, hub
  std::vector<std::string> shownSettings;        // everything `profile show` and `lightsync show` print
  std::vector<std::string> settableSettings;     // what `set` takes
  std::vector<std::string> effects;              // English names of every device's and Light Sync's effects
};

// Everything the tool knows, from the tool: its help's command list, and the models of a program
// with every product plugged in.
Names FromTheTool() {
  Names n;
  std::istringstream help(cli::kUsage);
  std::string line;
  bool inCommands = false;
  while (std::getline(help, line)) {
    if (line.empty() || line[0] != ' ') {
      inCommands = line == "commands:";
      continue;
    }
    std::smatch m;
    if (inCommands && std::regex_search(line, m, std::regex("^  ([a-z]+)( ([a-z]+))?"))) {
      n.commands.push_back(m[1].str() + (m[3].matched ? " " + m[3].str() : ""));
    }
  }
  for (const std::string& word : cli::CommandWords()) {
    bool listed = false;
    for (const std::string& c : n.commands) listed = listed || c.substr(0, c.find(' ')) == word;
    EXPECT_TRUE(listed) << "the help's command list lacks " << word;
  }

  CliHarness h;
  Catalogue& catalogue = h.program().Devices();
  for (int i = 0; i < catalogue.DeviceCount; ++i) {
    TClassDevice& device = *catalogue.Model(i);
    auto profiles = cli::ProfilesOf(device);
    if (!profiles) continue;
    profiles->EnsureLoaded();
    n.devices.push_back(cli::DeviceWord(device));
    for (const auto& s : profiles->Show(0)) n.shownSettings.push_back(s.name);
    for (const auto& s : profiles->SettableNames()) n.settableSettings.push_back(s);
    auto bytes = profiles->Snapshot(0);
    auto refused = profiles->Set(0, "effect", "no such effect");
    profiles->Restore(0, bytes);
    for (const auto& e : QuotedNames(refused.message)) n.effects.push_back(e);
  }
  CliRun show = h.Run({"lightsync", "show"});
  std::istringstream shown(show.out);
  while (std::getline(shown, line))
    if (line.rfind("  ", 0) == 0) {
      std::string name = line.substr(2, line.find(' ', 2) - 2);
      n.shownSettings.push_back(name);
      n.settableSettings.push_back(name);
    }
  for (const auto& e : QuotedNames(h.Run({"lightsync", "set", "effect=no-such-effect"}).err)) n.effects.push_back(e);
  return n;
}

class NamesInStep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { names_ = new Names(FromTheTool()); }
  static void TearDownTestSuite() { delete names_; }
  static Names* names_;
};
Names* NamesInStep::names_ = nullptr;

TEST_F(NamesInStep, TheToolHasNamesToCheck) {
  // A harness that found no devices would make every other test here pass on nothing.
  EXPECT_GE(names_->commands.size(), 15u);
  EXPECT_EQ(names_->devices.size(), 3u);
  EXPECT_GE(names_->settableSettings.size(), 40u);
  EXPECT_GE(names_->effects.size(), 30u);
}

TEST_F(NamesInStep, ManualPageNamesEverySettingEffectAndDevice) {
  Manual man = ReadManual(MEROVANE_MAN_DIR "/merovane-cli.1");
  ASSERT_FALSE(man.text.empty());
  for (const auto& c : names_->commands) EXPECT_NE(man.text.find(c), std::string::npos) << "command " << c;
  for (const auto& d : names_->devices) EXPECT_TRUE(man.terms.count(d)) << "device " << d;
  for (const auto& s : names_->shownSettings)
    EXPECT_TRUE(man.terms.count(s) || man.terms.count(Generic(s))) << "setting " << s;
  for (const auto& e : names_->effects) EXPECT_NE(man.text.find(e), std::string::npos) << "effect " << e;
}

TEST_F(NamesInStep, CompletionScriptsOfferEveryCommandSettingEffectAndDevice) {
  for (const char* script : {MEROVANE_COMPLETION_DIR "/merovane-cli.bash", MEROVANE_COMPLETION_DIR "/_merovane-cli"}) {
    SCOPED_TRACE(script);
    std::set<std::string> words = ScriptWords(script);
    ASSERT_FALSE(words.empty());
    std::set<std::string> keys;
    for (const auto& w : words) keys.insert(cli::NameKey(w));
    for (const auto& c : names_->commands) {
      std::istringstream parts(c);
      std::string part;
      while (parts >> part) EXPECT_TRUE(words.count(part)) << "command " << c;
    }
    for (const auto& d : names_->devices) EXPECT_TRUE(words.count(d)) << "device " << d;
    for (const auto& s : names_->settableSettings) EXPECT_TRUE(words.count(s)) << "setting " << s;
    // The scripts offer effects as the tool takes them, "light-trails" for "Light trails".
    for (const auto& e : names_->effects) EXPECT_TRUE(keys.count(cli::NameKey(e))) << "effect " << e;
  }
}

}  // namespace
}  // namespace merovane::testing
