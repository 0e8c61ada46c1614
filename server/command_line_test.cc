#include "server/command_line.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CommandLine, ReadsThePortInEveryForm) {
  struct Case {
    std::vector<std::string> args;
    int port;
    bool exits;
    int status;
  };
  const Case cases[] = {
      {{}, 51911, false, 0},
      {{"-port", "4000"}, 4000, false, 0},
      {{"-port=4001"}, 4001, false, 0},
      {{"--port=4002"}, 4002, false, 0},
      {{"-port", "0"}, 0, false, 0},
      {{"-port"}, 0, true, 2},
      {{"-port=abc"}, 0, true, 2},
      {{"-port", "12x"}, 0, true, 2},
      {{"-port="}, 0, true, 2},
      {{"-other=1"}, 0, true, 2},
      {{"positional"}, 0, true, 2},
      {{"-"}, 0, true, 2},
      {{"-h"}, 0, true, 0},
      {{"-help"}, 0, true, 0},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.exitText.has_value(), c.exits) << label;
    if (c.exits) {
      EXPECT_EQ(line.exitStatus, c.status) << label;
      EXPECT_NE(line.exitText->find("Port for orvane GRPC server"), std::string::npos) << label;
    } else {
      EXPECT_EQ(line.port, c.port) << label;
    }
  }
}

}  // namespace
}  // namespace orvane
