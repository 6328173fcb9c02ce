// The meeting point of the program's views: which held things a change touches, holders asked in
// turn, followers told in order even when one of them stops following while it is told.
#include <gtest/gtest.h>

#include "app/live_model.h"

namespace merovane {
namespace {

TEST(LiveModel, AChangeTouchesWhatIsHeldOnlyForTheSameThing) {
  auto* a = reinterpret_cast<TClassDevice*>(0x10);
  auto* b = reinterpret_cast<TClassDevice*>(0x20);
  using S = ModelSubject;
  struct Case {
    ModelChange wanted, held;
    bool touches;
  };
  const Case cases[] = {
      {{S::kProfiles, a, 1}, {S::kProfiles, a, 1}, true},
      {{S::kProfiles, a, 1}, {S::kProfiles, a, 2}, false},
      {{S::kProfiles, a, 1}, {S::kProfiles, b, 1}, false},
      {{S::kProfiles, a, 1}, {S::kProfiles, a, -1}, true},   // a dialog over every profile
      {{S::kProfiles, a, -1}, {S::kProfiles, a, 3}, true},   // a change of every profile
      {{S::kActive, a, -1}, {S::kProfiles, a, 4}, true},     // the active profile: any edit of the device
      {{S::kProfiles, nullptr, -1}, {S::kProfiles, b, 0}, true},
      {{S::kMacros, nullptr, -1}, {S::kProfiles, nullptr, -1}, false},
      {{S::kLightSync, nullptr, -1}, {S::kLightSync, nullptr, -1}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Touches(c.wanted, c.held), c.touches)
        << static_cast<int>(c.wanted.subject) << "/" << c.wanted.profile << " vs " << static_cast<int>(c.held.subject)
        << "/" << c.held.profile;
}

TEST(LiveModel, HoldersAreAskedUntilOneRefusesAndTicketsLetGo) {
  LiveModel live;
  std::vector<int> asked;
  {
    LiveModelTicket free(&live, live.Hold([&](const ModelChange&) { asked.push_back(1); return std::string(); }), true);
    LiveModelTicket busy(&live, live.Hold([&](const ModelChange& w) {
                             asked.push_back(2);
                             return w.subject == ModelSubject::kMacros ? std::string("close the editor") : std::string();
                           }),
                         true);
    EXPECT_EQ(live.Blocker({ModelSubject::kMacros}), "close the editor");
    EXPECT_EQ(live.Blocker({ModelSubject::kLightSync}), "");
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 1, 2}));
  }
  EXPECT_EQ(live.Blocker({ModelSubject::kMacros}), "") << "a ticket gone releases its hold";
}

TEST(LiveModel, EveryFollowerIsToldOnceEvenWhenOneStopsFollowingMeanwhile) {
  LiveModel live;
  std::vector<std::string> told;
  LiveModelTicket second;
  LiveModelTicket first(&live, live.Follow([&](const ModelChange&) {
                          told.push_back("first");
                          second.Reset();  // a dialog closing while it is told
                        }),
                        false);
  second = LiveModelTicket(&live, live.Follow([&](const ModelChange&) { told.push_back("second"); }), false);
  LiveModelTicket third(&live, live.Follow([&](const ModelChange&) { told.push_back("third"); }), false);
  live.Changed({ModelSubject::kDevices});
  EXPECT_EQ(told, (std::vector<std::string>{"first", "third"}));
}

}  // namespace
}  // namespace merovane
