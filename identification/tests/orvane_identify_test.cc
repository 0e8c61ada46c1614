#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/test_temp_dir.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun RunIdentify(const std::string& args, const platform::TestTempDir& dir) {
  const std::string err_path = dir.Join("stderr.txt");
  const std::string command = std::string(ORVANE_IDENTIFY_BINARY) + " " + args + " 2>" + err_path;
  FILE* p = popen(command.c_str(), "r");
  ToolRun run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  run.status = WEXITSTATUS(pclose(p));
  run.err = testing::ReadAll(err_path);
  return run;
}

TEST(OrvaneIdentify, WalksFoldersAndPrintsOneLinePerIdentification) {
  platform::TestTempDir dir;
  ::mkdir(dir.Join("docs").c_str(), 0755);
  ::mkdir(dir.Join("docs/sub").c_str(), 0755);
  testing::WriteAll(dir.Join("docs/sub/a.pdf"), "%PDF-1.4\n%%EOF\n");
  testing::WriteAll(dir.Join("docs/b.unknownext"), "zz");
  const ToolRun run = RunIdentify(dir.Join("docs"), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            dir.Join("docs/b.unknownext") + "\tUNKNOWN\t\t\t\t\t\tno match\n" + dir.Join("docs/sub/a.pdf") +
                "\tfmt/18\tAcrobat PDF 1.4 - Portable Document Format\t1.4\tapplication/pdf\t"
                "Page Description\tbyte match at 0:8, 9:5; extension match pdf\t\n");
}

TEST(OrvaneIdentify, AnUnreadablePathIsReportedAndTheRestIdentified) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("a.pdf"), "%PDF-1.4\n%%EOF\n");
  const ToolRun run = RunIdentify(dir.Join("missing") + " " + dir.Join("a.pdf"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "open " + dir.Join("missing") + ": No such file or directory\n");
  EXPECT_EQ(run.out.rfind(dir.Join("a.pdf") + "\tfmt/18\t", 0), 0u) << run.out;
}

}  // namespace
}  // namespace orvane::identification
