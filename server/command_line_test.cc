/*
 * Pins how ParseCommandLine turns arguments and a token into a CommandLine, with no server
 * running; the token is handed in as an argument. Results come in two kinds. A line to run on
 * leaves exitText empty and fills the settings; a line to stop at sets exitText, with exitStatus 0
 * for help and 2 for a refusal. The tests look at the settings in the first case and at the
 * status, the text or both in the second, and go through the flags in turn, then the token and the
 * help text.
 */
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
  // In the rows that exit, port is a filler that the loop does not compare; in the others the same
  // holds for status. Port 0 in the fifth row is a real value that has to be accepted, while a
  // value with a tail, such as 12x, is refused as a whole rather than read as 12.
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

TEST(CommandLine, ReadsTheParentProcess) {
  EXPECT_FALSE(ParseCommandLine({}).parentPid.has_value()) << "a server started by hand";
  // An empty optional is unequal to any number, so comparing with 4242 also proves that the value
  // was set.
  EXPECT_EQ(ParseCommandLine({"-parent-pid", "4242"}).parentPid, 4242);
  EXPECT_EQ(ParseCommandLine({"--parent-pid=17", "-port", "4000"}).parentPid, 17);
  for (const char* bad : {"0", "-3", "x"}) {
    CommandLine line = ParseCommandLine({"-parent-pid", bad});
    EXPECT_EQ(line.exitStatus, 2) << bad;
    EXPECT_TRUE(line.exitText.has_value()) << bad;
  }
}

TEST(CommandLine, ReadsTheThreadsOfAJob) {
  EXPECT_FALSE(ParseCommandLine({}).threads.has_value()) << "as many as the cores";
  EXPECT_EQ(ParseCommandLine({"-threads", "3"}).threads, 3);
  EXPECT_EQ(ParseCommandLine({"--threads=1024", "-port", "4000"}).threads, 1024);
  // With 1024 taken above and 1025 refused here, the upper limit is fixed exactly; 0 and -1 lie
  // below the lower one.
  for (const char* bad : {"0", "-1", "1025", "two"}) {
    CommandLine line = ParseCommandLine({"-threads", bad});
    EXPECT_EQ(line.exitStatus, 2) << bad;
    ASSERT_TRUE(line.exitText.has_value()) << bad;
    EXPECT_NE(line.exitText->find("-threads"), std::string::npos) << *line.exitText;
  }
}

TEST(CommandLine, ReadsTheSignatureFiles) {
  const CommandLine none = ParseCommandLine({});
  EXPECT_FALSE(none.signatureFile.has_value() || none.containerSignatureFile.has_value())
      << "the built-in set, as before";
  const CommandLine both = ParseCommandLine(
      {"-signature-file", "/s/DROID_SignatureFile_V125.xml", "--container-signature-file=c.xml"});
  EXPECT_EQ(both.signatureFile, "/s/DROID_SignatureFile_V125.xml");
  EXPECT_EQ(both.containerSignatureFile, "c.xml");
  for (const char* flag : {"-signature-file", "-container-signature-file"}) {
    EXPECT_EQ(ParseCommandLine({std::string(flag) + "="}).exitStatus, 2) << flag;
    EXPECT_EQ(ParseCommandLine({flag}).exitStatus, 2) << flag << " without its file";
  }
}

TEST(CommandLine, ReadsTheWorkspace) {
  EXPECT_FALSE(ParseCommandLine({}).workspace.has_value()) << "memory alone, as before";
  EXPECT_EQ(ParseCommandLine({"-workspace", "/tmp/a b.orvane"}).workspace, "/tmp/a b.orvane");
  EXPECT_EQ(ParseCommandLine({"--workspace=w.orvane", "-port", "4000"}).workspace, "w.orvane");
  CommandLine line = ParseCommandLine({"-workspace="});
  EXPECT_EQ(line.exitStatus, 2);
  ASSERT_TRUE(line.exitText.has_value());
  EXPECT_NE(line.exitText->find("-workspace"), std::string::npos) << *line.exitText;
  EXPECT_EQ(ParseCommandLine({"-workspace"}).exitStatus, 2) << "a flag without its file";
}

TEST(CommandLine, TakesTheTokenAndRefusesAnEmptyOne) {
  EXPECT_FALSE(ParseCommandLine({}).token.has_value());
  EXPECT_EQ(ParseCommandLine({}, "abc").token, "abc");
  CommandLine empty = ParseCommandLine({}, "");
  EXPECT_EQ(empty.exitStatus, 2);
  ASSERT_TRUE(empty.exitText.has_value());
  // rfind with start position 0 can match at the beginning alone, so this is a test for a prefix.
  EXPECT_EQ(empty.exitText->rfind("ORVANE_TOKEN is set but empty", 0), 0u) << *empty.exitText;
}

TEST(CommandLine, HelpTellsOfTheTokenAndTheLoopbackAddresses) {
  // The empty token would by itself end with status 2; the 0 expected here shows that help is
  // answered first.
  CommandLine help = ParseCommandLine({"-h"}, "");
  EXPECT_EQ(help.exitStatus, 0) << "help is given whatever the environment";
  ASSERT_TRUE(help.exitText.has_value());
  for (const char* told : {"ORVANE_TOKEN", "authorization: Bearer <token>", "UNAUTHENTICATED",
                           "-parent-pid", "-workspace", "-signature-file",
                           "-container-signature-file", "::1", "127.0.0.1"}) {
    EXPECT_NE(help.exitText->find(told), std::string::npos) << told;
  }
}

}  // namespace
}  // namespace orvane
