// orvane-bag as a script runs it: exit status, standard output and error,
// and for make, the bag it leaves.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/version.h"
#include "platform/file_write.h"
#include "platform/local_time.h"
#include "platform/test_temp_dir.h"
#include "tools/make_progress.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every entry below root, relative, sorted; folders end with "/".
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  // A root that does not exist gives an empty list, the same as an empty folder, so a test that
  // must tell the two apart has to ask fs::exists as well.
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_directory() follows links, so a link to a folder is also marked "/", though the iterator
    // does not go into it.
    out.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  // The iterator promises no order, and ElementsAre compares by position. A folder sorts just
  // before what it holds: "data/", then "data/a.txt".
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test a fresh temporary folder with a small source tree in it, and a way to run the
// built binary on it. The three files hold 5 bytes each, which is where the 15 bytes and the Oxum
// 15.3 expected below come from; changing their contents changes those numbers.
class OrvaneBagTest : public ::testing::Test {
 protected:
  OrvaneBagTest() : source_(dir_.Join("source")) {
    fs::create_directories(source_ + "/sub/deeper");
    Put("source/a.txt", "alpha");
    Put("source/sub/b.txt", "beta!");
    Put("source/sub/deeper/c.txt", "gamma");
    // The first entry is the access time, the second the modification time. The nanosecond part of
    // 7 shows whether a copy keeps more than whole seconds.
    const timespec times[2] = {{1000000000, 0}, {1100000000, 7}};
    // Comes after the last Put, since creating an entry in sub would set its modification time
    // anew.
    utimensat(AT_FDCWD, (source_ + "/sub").c_str(), times, 0);
  }

  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(dir_.Join(relative)).parent_path());
    // A failed assertion returns from Put only; the constructor or test that called it goes on
    // with the failure recorded.
    ASSERT_TRUE(platform::WriteFile(dir_.Join(relative), bytes).ok());
  }

  // Runs orvane-bag with `args`; its exit status, output in out_, error in err_.
  int Run(const std::string& args) {
    // The line goes through a shell, so `args` is split at spaces and may quote with '...'. The
    // output files lie beside the source and the bags, not in them, so they never show up in a
    // bag's tree. Input comes from /dev/null, so the tool cannot wait on a terminal.
    const int status = std::system((std::string(ORVANE_BAG_BINARY) + " " + args + " >" + dir_.Join(".out") +
                                    " 2>" + dir_.Join(".err") + " </dev/null")
                                       .c_str());
    out_ = platform::ReadAll(dir_.Join(".out"));
    err_ = platform::ReadAll(dir_.Join(".err"));
    // -1 is no possible exit status, so a run that did not end by exiting matches none of the
    // expected values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Must stay declared before source_, whose initializer calls dir_.Join; members are initialized
  // in order of declaration.
  platform::TestTempDir dir_;
  const std::string source_;
  std::string out_;
  std::string err_;
};

TEST_F(OrvaneBagTest, ValidateExitStatus) {
  const std::string bag = dir_.Join("bag");
  ASSERT_EQ(Run("make " + source_ + " " + bag), 0) << err_;
  EXPECT_EQ(Run("validate " + bag), 0);
  EXPECT_EQ(out_, bag + ": valid bag (3 files, 15 bytes)\n");
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Run("validate --fast " + bag), 0);
  // Status 2 stands for a request that cannot be carried out: no bag named, an unknown option, or
  // a path that is not there. Status 1, below, is for a bag that was read and found invalid.
  EXPECT_EQ(Run("validate"), 2);
  EXPECT_EQ(Run("validate --slow " + bag), 2);
  EXPECT_EQ(Run("validate " + dir_.Join("none")), 2);
  // Same length as "alpha", so the file count and the 15 bytes still agree and only the checksum
  // can tell.
  Put("bag/data/a.txt", "alphA");
  EXPECT_EQ(Run("validate " + bag), 1);
  EXPECT_THAT(out_, HasSubstr("data/a.txt: SHA256 mismatch"));
  // The first bag alone would give 1 and the missing one 2; with both, the 2 wins.
  EXPECT_EQ(Run("validate " + bag + " " + dir_.Join("none")), 2);
}

TEST_F(OrvaneBagTest, MakesAVerifiedBagWithTagManifests) {
  // The folder "out" does not exist yet, so make has to create the parent too.
  const std::string bag = dir_.Join("out/bag");
  ASSERT_EQ(Run("make " + source_ + " " + bag), 0) << err_;
  EXPECT_EQ(out_, bag + ": bag made: 3 files written and verified against their sources\n");
  EXPECT_EQ(err_, "");  // no progress where no person watches
  EXPECT_THAT(tree(bag),
              ElementsAre("bag-info.txt", "bagit.txt", "data/", "data/a.txt", "data/sub/", "data/sub/b.txt",
                          "data/sub/deeper/", "data/sub/deeper/c.txt", "manifest-sha256.txt",
                          "manifest-sha512.txt", "tagmanifest-sha256.txt", "tagmanifest-sha512.txt"));
  // Compared whole, so the order of the fields counts as well. The first ten characters of an RFC
  // 3339 time are its date, YYYY-MM-DD, here in local time.
  EXPECT_EQ(platform::ReadAll(bag + "/bag-info.txt"),
            "Bag-Software-Agent: Orvane " + std::string(kOrvaneVersion) + "\nBagging-Date: " +
                platform::NowRfc3339Local().substr(0, 10) + "\nPayload-Oxum: 15.3\n");
  // A folder from disk keeps its time, as in any commit.
  struct stat st {};
  ASSERT_EQ(stat((bag + "/data/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  EXPECT_EQ(Run("validate " + bag), 0) << out_;
  EXPECT_EQ(err_, "");
}

// A link to the folder, as a shell's completion may give it, bags the folder.
TEST_F(OrvaneBagTest, ALinkToTheSourceFolderBagsTheFolder) {
  ASSERT_EQ(symlink(source_.c_str(), dir_.Join("link").c_str()), 0);
  const std::string bag = dir_.Join("bag");
  ASSERT_EQ(Run("make " + dir_.Join("link") + " " + bag), 0) << err_;
  EXPECT_TRUE(fs::exists(bag + "/data/sub/deeper/c.txt"));
  EXPECT_EQ(Run("validate " + bag), 0) << out_;
}

TEST_F(OrvaneBagTest, AlgorithmsAndFieldsAsGiven) {
  const std::string bag = dir_.Join("bag");
  fs::create_directory(bag);  // an empty folder will do
  // The field splits at its first "=", so Contact-Name=A=B gives the value "A=B". The source here
  // is a single file, which lands directly under data/. Algorithms named this way replace the
  // default sha256 and sha512 rather than adding to them.
  ASSERT_EQ(Run("make --algorithm md5 --algorithm blake2b512 --info 'Source-Organization=Example Archive' "
                "--info Contact-Name=A=B " + source_ + "/a.txt " + bag),
            0)
      << err_;
  EXPECT_THAT(tree(bag), ElementsAre("bag-info.txt", "bagit.txt", "data/", "data/a.txt", "manifest-blake2b512.txt",
                                     "manifest-md5.txt", "tagmanifest-blake2b512.txt", "tagmanifest-md5.txt"));
  // Given fields come first, in the order given, ahead of those the tool writes itself.
  EXPECT_THAT(platform::ReadAll(bag + "/bag-info.txt"),
              StartsWith("Source-Organization: Example Archive\nContact-Name: A=B\nBag-Software-Agent: Orvane"));
  EXPECT_EQ(Run("validate " + bag), 0) << out_;
}

TEST_F(OrvaneBagTest, RefusesBeforeWritingAnything) {
  Put("full/kept.txt", "kept");
  Put("file", "a file");
  fs::create_directory(dir_.Join("empty-source"));
  Put("profile.json", "{not json");
  // Whole messages are compared, and standard output must stay empty. Status 2 marks a request
  // refused as given; a source that exists but holds no file gives 1.
  const struct {
    std::string args;
    int status;
    std::string error;
  } cases[] = {
      {"make " + source_ + " " + dir_.Join("full"), 2,
       "orvane-bag: " + dir_.Join("full") + ": already holds something: a bag is made only where there is nothing\n"},
      {"make " + source_ + " " + dir_.Join("file"), 2,
       "orvane-bag: " + dir_.Join("file") + ": already holds something: a bag is made only where there is nothing\n"},
      {"make " + dir_.Join("none") + " " + dir_.Join("new"), 2,
       "orvane-bag: lstat " + dir_.Join("none") + ": No such file or directory\n"},
      {"make --algorithm crc " + source_ + " " + dir_.Join("new"), 2,
       "orvane-bag: algorithm crc makes no BagIt manifest\n"},
      {"make --algorithm sha3 " + source_ + " " + dir_.Join("new"), 2, "orvane-bag: unknown algorithm sha3\n"},
      {"make --algorithm md5 --algorithm md5 " + source_ + " " + dir_.Join("new"), 2,
       "orvane-bag: algorithm md5 given twice\n"},
      {"make --info Payload-Oxum=1.1 " + source_ + " " + dir_.Join("new"), 2,
       "orvane-bag: bag-info field \"Payload-Oxum\" is counted from what is written\n"},
      {"make --info ' Label=x' " + source_ + " " + dir_.Join("new"), 2,
       "orvane-bag: bag-info field \" Label\" has a label beginning or ending with whitespace\n"},
      {"make " + dir_.Join("empty-source") + " " + dir_.Join("new"), 1,
       "orvane-bag: " + dir_.Join("empty-source") + ": holds no file to bag\n"},
  };
  for (const auto& c : cases) {
    // The checks in the loop do not stop it, so a failure needs the arguments to show which case
    // it came from.
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_EQ(err_, c.error);
    EXPECT_EQ(out_, "");
  }
  // Checked once after the loop, which is enough: anything a case had written would still be
  // there.
  EXPECT_THAT(tree(dir_.Join("full")), ElementsAre("kept.txt"));
  EXPECT_FALSE(fs::exists(dir_.Join("new")));
  EXPECT_EQ(Run("make --profile " + dir_.Join("profile.json") + " " + source_ + " " + dir_.Join("new")), 2);
  // Only the start is compared; what follows is the reason the profile could not be read.
  EXPECT_THAT(err_, StartsWith("orvane-bag: profile " + dir_.Join("profile.json") + ": "));
  // Malformed command lines: missing operands, --info without a value or without "=", one operand
  // too many, and --fast, which validate takes but make does not.
  for (const std::string& args : std::vector<std::string>{"make", "make --info", "make --info x " + source_ + " new",
                                                          "make a", "make a b c", "make --fast a b"}) {
    EXPECT_EQ(Run(args), 2) << args;
  }
  EXPECT_FALSE(fs::exists(dir_.Join("new")));
}

// The profile's rules are checked before anything is written.
TEST_F(OrvaneBagTest, AProfileTheBagWouldNotMeetStopsItUnwritten) {
  Put("profile.json", R"({"BagIt-Profile-Info": {"BagIt-Profile-Identifier": "https://example.org/p.json",
      "BagIt-Profile-Version": "1.4.0", "Source-Organization": "Example", "Version": "1"},
      "Accept-BagIt-Version": ["1.0"],
      "Bag-Info": {"Contact-Name": {"required": true}}, "Manifests-Allowed": ["sha256"]})");
  EXPECT_EQ(Run("make --profile " + dir_.Join("profile.json") + " " + source_ + " " + dir_.Join("new")), 1);
  // The missing contact is the sole complaint. The default sha512 is not reported although the
  // profile allows sha256 alone, because the profile narrows the algorithms, as the second run
  // shows.
  EXPECT_EQ(err_, "orvane-bag: the bag would not meet profile " + dir_.Join("profile.json") +
                      ":\nbag-info field Contact-Name is required\n");
  EXPECT_FALSE(fs::exists(dir_.Join("new")));
  // Uses the same target again, which works only because the refused run left nothing there.
  ASSERT_EQ(Run("make --profile " + dir_.Join("profile.json") + " --info Contact-Name=Ann " + source_ + " " +
                dir_.Join("new")),
            0)
      << err_;
  EXPECT_TRUE(fs::exists(dir_.Join("new/manifest-sha256.txt")));
  EXPECT_FALSE(fs::exists(dir_.Join("new/manifest-sha512.txt")));
  EXPECT_THAT(platform::ReadAll(dir_.Join("new/bag-info.txt")),
              HasSubstr("BagIt-Profile-Identifier: https://example.org/p.json\n"));
}

TEST(MakeProgressText, SaysTheStepAndHowFar) {
  TaskProgress::Snapshot bytes;
  bytes.unit = "bytes";
  // Shifting by 20 turns MiB into bytes. 4096 MiB is 2^32 bytes, too much for a 32-bit int, hence
  // int64_t.
  bytes.done = int64_t{1536} << 20;
  bytes.total = int64_t{4096} << 20;
  // 1536 / 4096 is 37.5%, shown as 37: the percentage is cut, not rounded.
  EXPECT_EQ(MakeProgressText("checksums", bytes), "checksums: 1,536 of 4,096 MiB (37%)");
  // With no total known, both the "of" part and the percentage go.
  bytes.total.reset();
  EXPECT_EQ(MakeProgressText("writing", bytes), "writing: 1,536 MiB");
  TaskProgress::Snapshot records;
  records.unit = "records";
  records.done = 12345;
  // Records are counted as they are, without scaling, and called entries in the text.
  EXPECT_EQ(MakeProgressText("adding", records), "adding: 12,345 entries");
  // A snapshot with nothing filled in leaves the step's name alone, with no colon or zero count.
  EXPECT_EQ(MakeProgressText("writing", TaskProgress::Snapshot{}), "writing");
}

}  // namespace
}  // namespace orvane
