// The controls self-test: virtual controllers through the device rules, checked against
// what the dev_modes cartridge reads on its ports. Runs headless, with real controllers
// hidden from SDL.
#include <gtest/gtest.h>

#include "devmodes.h"
#include "devmodes_support.h"

namespace {

TEST(DevmodesControls, SelfTestPassesHeadless) {
  TempDir dir;
  ChildResult r = runInChild([&] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return devStart(dir.path, "dev_modes") ? modeTestControls() : 99;
  });
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\ncontrols test passed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  // Every mask check printed its line: 1 + 6 cases + 5 device rules + online + unplug.
  size_t oks = 0;
  for (size_t p = r.out.find("  OK\n"); p != std::string::npos; p = r.out.find("  OK\n", p + 1))
    oks++;
  EXPECT_EQ(oks, 14u) << r.out;
  EXPECT_NE(r.out.find("left stick left -> VEXA Left     player2=040 player1=000  game reads "
                       "port2=0200 port1=0000  OK\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(
                "settings text \"controller 1\" / \"controller 2\" reads back the same: OK\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("all controllers unplugged -> both players idle: OK\n"), std::string::npos);
}

}  // namespace
