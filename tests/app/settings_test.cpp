/*
 * Checks how Folders::Resolve picks the settings folder from a FolderSources (command-line option,
 * environment, portable marker beside the program, XDG config home, then home/.config). It also
 * checks that AppSettings keeps the language in config_main.ini across instances. Each case builds
 * its sources by hand and runs inside its own TempDir, so no real home or environment is read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/app_settings.h"
#include "app/folders.h"
#include "app/portable_marker.h"
#include "core/files.h"

namespace merovane {
namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable char array, not a
  // string literal.
  TempDir() {
    char tmpl[] = "/tmp/merovane_settings_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Owner write permission is added back first because one test makes bin read-only, and
    // remove_all could not delete entries inside it otherwise; the error_code overloads keep the
    // destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A program folder with the portable marker keeps its settings beside it; one without (an
// installed program, run by root or not) never writes there, however writable the folder is.
TEST(Folders, ConfigBesideTheProgramOnlyForAPortableCopy) {
  struct Case {
    const char* what;
    // Whether the portable marker file is written into bin before resolving.
    bool marker;
    // Whether xdgConfigHome is set; home is never set here, so the second case has neither.
    bool xdg;
    const char* expected;  // relative to the temporary folder
  };
  const Case cases[] = {
      {"portable copy", true, true, "bin/config"},
      {"portable copy without any home", true, false, "bin/config"},
      {"installed program", false, true, "xdg/merovane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case, so a config folder made by one case cannot satisfy the next.
    TempDir tmp;
    fs::create_directories(tmp.Path() / "bin");
    if (c.marker) {
      ASSERT_TRUE(WriteFileAtomic(tmp.Path() / "bin" / kPortableMarkerFile, std::string("portable\n")));
    }
    FolderSources src;
    src.programFolder = tmp.Path() / "bin";
    if (c.xdg) src.xdgConfigHome = (tmp.Path() / "xdg").string();
    Folders f = Folders::Resolve(src);
    EXPECT_EQ(f.ConfigFolder(), tmp.Path() / c.expected);
    EXPECT_TRUE(fs::is_directory(f.ConfigFolder()));
    // bin/config exists exactly when the marker was written: an installed program never gets a
    // folder beside it.
    EXPECT_EQ(fs::exists(tmp.Path() / "bin" / "config"), c.marker) << "nothing written beside an installed program";
    // Skins stay beside the program with a trailing slash wherever the config folder ends up.
    EXPECT_EQ(f.SkinFolderText(), (tmp.Path() / "bin" / "skins").string() + "/");
    EXPECT_EQ(f.ConfigFolderText().back(), '/');
  }
}

// No marker and no bin folder: the option wins over the environment variable, and neither creates
// bin/config.
TEST(Folders, OptionThenEnvironmentOverride) {
  TempDir tmp;
  FolderSources src;
  src.programFolder = tmp.Path() / "bin";
  src.configDirEnv = (tmp.Path() / "env").string();
  EXPECT_EQ(Folders::Resolve(src).ConfigFolder(), tmp.Path() / "env");
  src.configDirOption = tmp.Path() / "opt";
  EXPECT_EQ(Folders::Resolve(src).ConfigFolder(), tmp.Path() / "opt");
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "opt"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "bin" / "config"));
}

TEST(Folders, FallsBackToXdgWhenProgramFolderIsReadOnly) {
  // Permission bits do not stop root, so bin would stay writable and the portable folder would
  // win.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir tmp;
  fs::create_directories(tmp.Path() / "bin");
  ASSERT_TRUE(WriteFileAtomic(tmp.Path() / "bin" / kPortableMarkerFile, std::string("portable\n")));
  // Only read and execute remain for the owner, so bin/config cannot be created despite the
  // marker.
  fs::permissions(tmp.Path() / "bin", fs::perms::owner_read | fs::perms::owner_exec);
  FolderSources src;
  src.programFolder = tmp.Path() / "bin";
  src.xdgConfigHome = (tmp.Path() / "xdg").string();
  src.home = (tmp.Path() / "home").string();
  EXPECT_EQ(Folders::Resolve(src).ConfigFolder(), tmp.Path() / "xdg" / "merovane");
  // With XDG gone, resolution falls through to home/.config/merovane.
  src.xdgConfigHome.reset();
  EXPECT_EQ(Folders::Resolve(src).ConfigFolder(), tmp.Path() / "home" / ".config" / "merovane");
}

TEST(Folders, FallsBackWhenConfigIsAFile) {
  // Works as root too: a plain file where the folder should be cannot become a folder.
  TempDir tmp;
  fs::create_directories(tmp.Path() / "bin");
  ASSERT_TRUE(WriteFileAtomic(tmp.Path() / "bin" / kPortableMarkerFile, std::string("portable\n")));
  // A plain file named config occupies the portable folder's place.
  ASSERT_TRUE(WriteFileAtomic(tmp.Path() / "bin" / "config", std::string("x")));
  FolderSources src;
  src.programFolder = tmp.Path() / "bin";
  src.xdgConfigHome = (tmp.Path() / "xdg").string();
  Folders f = Folders::Resolve(src);
  EXPECT_EQ(f.ConfigFolder(), tmp.Path() / "xdg" / "merovane");
  EXPECT_TRUE(fs::is_directory(f.ConfigFolder()));
  // A relative XDG_CONFIG_HOME is invalid and ignored in favour of ~/.config.
  src.xdgConfigHome = "relative/xdg";
  src.home = (tmp.Path() / "home").string();
  EXPECT_EQ(Folders::Resolve(src).ConfigFolder(), tmp.Path() / "home" / ".config" / "merovane");
}

TEST(AppSettings, LanguageDefaultsAndSurvivesRestart) {
  TempDir tmp;
  {
    AppSettings s(tmp.Path());
    // -1 is the default when no language was stored.
    EXPECT_EQ(s.Language(), -1);
    EXPECT_TRUE(s.SetLanguage(0));
  }
  // A second instance on the same folder reads what the first one saved.
  AppSettings again(tmp.Path());
  EXPECT_EQ(again.Language(), 0);
  // Deleting the folder while the program is closed gives defaults again.
  fs::remove_all(tmp.Path());
  // Load on an existing object rereads the folder; with the folder gone, the stored value is
  // dropped back to -1.
  again.Load();
  EXPECT_EQ(again.Language(), -1);
  EXPECT_TRUE(again.SetLanguage(4));
  // Saving recreates the deleted folder and its config_main.ini.
  EXPECT_TRUE(fs::exists(tmp.Path() / "config_main.ini"));
}

TEST(AppSettings, NonNumericLanguageIsSystem) {
  TempDir tmp;
  // Cases: a word instead of a number, an empty value, the key in the wrong section, and bytes
  // that are not INI text; each must read as -1.
  const char* texts[] = {"[Setting]\nLanguage=English\n", "[Setting]\nLanguage=\n", "[Other]\nLanguage=4\n",
                         "\x01\x02\x03"};
  for (const char* t : texts) {
    ASSERT_TRUE(WriteFileAtomic(tmp.Path() / "config_main.ini", std::string(t)));
    EXPECT_EQ(AppSettings(tmp.Path()).Language(), -1) << t;
  }
  // The section and key match despite lower case, and the space before the value is accepted,
  // giving 4.
  ASSERT_TRUE(WriteFileAtomic(tmp.Path() / "config_main.ini", std::string("[setting]\nlanguage= 4\n")));
  EXPECT_EQ(AppSettings(tmp.Path()).Language(), 4);
}

}  // namespace
}  // namespace merovane
