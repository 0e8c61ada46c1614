#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/wire_text.h"
#include "checksum/algorithms.h"
#include "checksum/hash_file.h"
#include "platform/test_temp_dir.h"
#include "identification/progress_line.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// `prefix` goes before the command: variables ("TZ=UTC ") or a "cd DIR && ".
ToolRun RunIdentify(const std::string& args, const platform::TestTempDir& dir,
                    const std::string& prefix = "") {
  const std::string err_path = dir.Join("stderr.txt");
  const std::string command =
      prefix + std::string(ORVANE_IDENTIFY_BINARY) + " " + args + " 2>" + err_path;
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
  EXPECT_EQ(run.err, "signatures: binary V122, container 2026-01-19\nopen " + dir.Join("missing") +
                         ": No such file or directory\n");
  EXPECT_EQ(run.out.rfind(dir.Join("a.pdf") + "\tfmt/18\t", 0), 0u) << run.out;
}

const char kPdf[] = "%PDF-1.4\n%%EOF\n";
// sha256sum of kPdf.
const char kPdfSha256[] = "14bcd090baf31edba64e9cbd8cdfc15f943344aa72cb3675ad8e91bfcbce03ad";

TEST(OrvaneIdentify, CsvHasAHeaderAndQuotesFieldsThatNeedIt) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("a,b.pdf"), kPdf);
  const ToolRun run = RunIdentify("--format csv " + dir.Join("a,b.pdf"), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "path,id,format,version,mime,class,basis,warning\r\n\"" + dir.Join("a,b.pdf") +
                "\",fmt/18,Acrobat PDF 1.4 - Portable Document Format,1.4,application/pdf,"
                "Page Description,\"byte match at 0:8, 9:5; extension match pdf\",\r\n");
}

TEST(OrvaneIdentify, DroidGivesItsEighteenColumnsAndFlagsAMismatchedExtension) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("a.txt"), kPdf);
  const timespec times[2] = {{0, UTIME_OMIT}, {86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.Join("a.txt").c_str(), times, 0), 0);
  const ToolRun run = RunIdentify("--format=droid --hash sha256 " + dir.Join("a.txt"), dir, "TZ=UTC ");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "\"ID\",\"PARENT_ID\",\"URI\",\"FILE_PATH\",\"NAME\",\"METHOD\",\"STATUS\",\"SIZE\","
            "\"TYPE\",\"EXT\",\"LAST_MODIFIED\",\"EXTENSION_MISMATCH\",\"HASH\",\"FORMAT_COUNT\","
            "\"PUID\",\"MIME_TYPE\",\"FORMAT_NAME\",\"FORMAT_VERSION\"\r\n"
            "\"1\",\"\",\"file:" + dir.Join("a.txt") + "\",\"" + dir.Join("a.txt") +
                "\",\"a.txt\",\"Signature\",\"Done\",\"15\",\"File\",\"txt\",\"1970-01-02T00:00:00Z\","
                "\"TRUE\",\"" + kPdfSha256 + "\",\"1\",\"fmt/18\",\"application/pdf\","
                "\"Acrobat PDF 1.4 - Portable Document Format\",\"1.4\"\r\n");
}

TEST(OrvaneIdentify, JsonGivesOneObjectPerFileAndANonUtf8PathReversibly) {
  platform::TestTempDir dir;
  ::mkdir(dir.Join("in").c_str(), 0755);
  const std::string latin1 = dir.Join("in/caf\xE9.pdf");
  testing::WriteAll(latin1, kPdf);
  const timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, latin1.c_str(), times, 0), 0);
  const ToolRun run = RunIdentify("--format json --hash SHA256 " + dir.Join("in"), dir, "TZ=UTC ");
  EXPECT_EQ(run.status, 0) << run.err;
  // The byte 0xE9 travels as U+10FFE9, as on the contract.
  EXPECT_EQ(run.out, "{\"path\":\"" + dir.Join("in/caf") + "\xF4\x8F\xBF\xA9.pdf\",\"size\":15,"
                     "\"modified\":\"1970-01-01T00:00:00Z\",\"hash_algorithm\":\"SHA256\",\"hash\":\"" +
                         kPdfSha256 +
                         "\",\"signatures\":{\"binary\":\"V122\",\"container\":\"2026-01-19\"},"
                         "\"matches\":[{\"id\":\"fmt/18\",\"format\":\"Acrobat PDF 1.4 - Portable "
                         "Document Format\",\"version\":\"1.4\",\"mime\":\"application/pdf\",\"class\":"
                         "\"Page Description\",\"basis\":\"byte match at 0:8, 9:5; extension match pdf\","
                         "\"warning\":\"\"}]}\n");
  EXPECT_EQ(fromWire(run.out.substr(9, latin1.size() + 3)), latin1);
}

TEST(OrvaneIdentify, TsvWithAHashAppendsItAsTheLastColumn) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("a.pdf"), kPdf);
  const ToolRun run = RunIdentify("--hash sha256 " + dir.Join("a.pdf"), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, dir.Join("a.pdf") +
                         "\tfmt/18\tAcrobat PDF 1.4 - Portable Document Format\t1.4\tapplication/pdf\t"
                         "Page Description\tbyte match at 0:8, 9:5; extension match pdf\t\t" +
                         kPdfSha256 + "\n");
}

TEST(OrvaneIdentify, EveryAlgorithmOfTheTableHashesLikeTheChecksumLibrary) {
  platform::TestTempDir dir;
  // Larger than the two windows, so the middle is read after identification.
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
  testing::WriteAll(dir.Join("big.bin"), big);
  testing::WriteAll(dir.Join("small.pdf"), kPdf);
  for (const checksum::Algorithm& algorithm : checksum::kAlgorithms) {
    SCOPED_TRACE(std::string(algorithm.label));
    const std::unique_ptr<checksum::Digest> digest = algorithm.make();
    if (digest == nullptr) continue;
    const ToolRun run = RunIdentify("--format csv --hash " + std::string(algorithm.keyword) + " " +
                                        dir.Join("big.bin") + " " + dir.Join("small.pdf"),
                                    dir);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"big.bin", "small.pdf"}) {
      const Result<std::string> sum = checksum::HashFile(*digest, dir.Join(name));
      ASSERT_TRUE(sum.ok()) << sum.message();
      EXPECT_NE(run.out.find(dir.Join(name) + ",", 0), std::string::npos);
      EXPECT_NE(run.out.find("," + sum.value() + "\r\n"), std::string::npos) << name << run.out;
    }
  }
}

TEST(OrvaneIdentify, RefusesUnknownOptionsFormatsAndAlgorithms) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("a.pdf"), kPdf);
  for (const std::string args : {"--format xml", "--hash SHA3", "--frobnicate", "--format"}) {
    SCOPED_TRACE(args);
    const ToolRun run = RunIdentify(args + " " + dir.Join("a.pdf"), dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
  }
  // After "--", a name that starts with "-" is a path.
  testing::WriteAll(dir.Join("-x.pdf"), kPdf);
  const ToolRun run = RunIdentify("-- -x.pdf", dir, "cd " + dir.path() + " && ");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("-x.pdf\tfmt/18\t", 0), 0u) << run.out;
}

TEST(OrvaneIdentify, ArchiveMembersFollowTheirArchiveWithDroidParents) {
  platform::TestTempDir dir;
  ::mkdir(dir.Join("in").c_str(), 0755);
  const std::string inner = testing::ZipFile({{"c.pdf", kPdf}});
  testing::WriteAll(dir.Join("in/a.zip"), testing::ZipFile({{"b.zip", inner}, {"d.txt", "words"}}));
  testing::WriteAll(dir.Join("in/e.pdf"), kPdf);
  // Damage is the archive's warning, never the run's error.
  std::string words;
  for (int i = 0; words.size() < 60000; ++i) words += "record " + std::to_string(i * 7919 % 1000) + " ";
  std::string broken = testing::ZipFile({{"x.pdf", kPdf}, {"y.txt", words}});
  const size_t y_data = broken.find("y.txt") + 5;
  for (size_t i = 40; i < 80; ++i) broken[y_data + i] = static_cast<char>(0xFF - i);
  testing::WriteAll(dir.Join("in/f.zip"), broken);

  const ToolRun tsv = RunIdentify("-z -j 2 " + dir.Join("in"), dir);
  EXPECT_EQ(tsv.status, 0) << tsv.err;
  std::vector<std::string> paths;
  for (size_t at = 0; at < tsv.out.size();) {
    const size_t end = tsv.out.find('\n', at);
    std::string path = tsv.out.substr(at, tsv.out.find('\t', at) - at);
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
    at = end + 1;
  }
  const std::string in = dir.Join("in");
  EXPECT_EQ(paths, (std::vector<std::string>{in + "/a.zip", in + "/a.zip!/b.zip", in + "/a.zip!/b.zip!/c.pdf",
                                             in + "/a.zip!/d.txt", in + "/e.pdf", in + "/f.zip",
                                             in + "/f.zip!/x.pdf"}))
      << tsv.out;
  EXPECT_NE(tsv.out.find(in + "/a.zip!/b.zip!/c.pdf\tfmt/18\t"), std::string::npos);
  EXPECT_NE(tsv.out.find("\tarchive: "), std::string::npos) << tsv.out;

  const ToolRun droid = RunIdentify("-z --format droid " + dir.Join("in/a.zip") + " " + dir.Join("in/e.pdf"), dir);
  EXPECT_EQ(droid.status, 0) << droid.err;
  EXPECT_NE(droid.out.find("\"1\",\"\",\"file:" + in + "/a.zip\""), std::string::npos) << droid.out;
  EXPECT_NE(droid.out.find("\"2\",\"1\",\"file:" + in + "/a.zip%21/b.zip\""), std::string::npos) << droid.out;
  EXPECT_NE(droid.out.find("\"3\",\"2\",\"file:" + in + "/a.zip%21/b.zip%21/c.pdf\",\"" + in +
                               "/a.zip!/b.zip!/c.pdf\",\"c.pdf\",\"Signature\""),
            std::string::npos)
      << droid.out;
  EXPECT_NE(droid.out.find("\"4\",\"1\","), std::string::npos);
  EXPECT_NE(droid.out.find("\"5\",\"\",\"file:" + in + "/e.pdf\""), std::string::npos);
  EXPECT_NE(droid.out.find("\"Done\",\"" + std::to_string(testing::ReadAll(dir.Join("in/a.zip")).size()) +
                               "\",\"Container\""),
            std::string::npos);
}

TEST(OrvaneIdentify, ThreadsGiveTheOutputOfOneThread) {
  platform::TestTempDir dir;
  ::mkdir(dir.Join("in").c_str(), 0755);
  for (int i = 0; i < 60; ++i) {
    ::mkdir(dir.Join("in/d" + std::to_string(i % 7)).c_str(), 0755);
    const std::string name = "in/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    switch (i % 4) {
      case 0:
        testing::WriteAll(dir.Join(name + ".pdf"), kPdf);
        break;
      case 1:
        testing::WriteAll(dir.Join(name + ".docx"), testing::ZipFile({{"a", std::string(i * 1000, 'x')}}));
        break;
      case 2:
        testing::WriteAll(dir.Join(name + ".odt"), testing::OdfFile("application/vnd.oasis.opendocument.text", "1.2"));
        break;
      default:
        testing::WriteAll(dir.Join(name + ".bin"), std::string(i * 9000, static_cast<char>(i)));
    }
  }
  // A path that cannot be opened keeps its place between the others.
  const std::string paths = dir.Join("in/d2") + " " + dir.Join("missing") + " " + dir.Join("in");
  for (const std::string format : {"tsv", "droid", "json"}) {
    SCOPED_TRACE(format);
    const std::string args = "--format " + format + " --hash md5 ";
    // Both streams into one file, where the order of lines shows.
    auto run = [&](const std::string& threads) {
      const std::string both = dir.Join("both.txt");
      const int status = std::system(("TZ=UTC " + std::string(ORVANE_IDENTIFY_BINARY) + " " + threads + " " +
                                      args + paths + " >" + both + " 2>&1")
                                         .c_str());
      EXPECT_EQ(WEXITSTATUS(status), 1);
      return testing::ReadAll(both);
    };
    const std::string one = run("-j 1");
    EXPECT_EQ(run("-j4"), one);
    EXPECT_EQ(run("-j 3"), one);
    const size_t error_at = one.find("open " + dir.Join("missing") + ": No such file or directory\n");
    ASSERT_NE(error_at, std::string::npos) << one;
    // After d2's files, before the walk of in/ begins again at d0.
    EXPECT_LT(one.find("/d2/f2."), error_at);
    EXPECT_GT(one.find("/d0/f0."), error_at);
    EXPECT_GT(one.size(), 60u * 40);
  }
  EXPECT_EQ(RunIdentify("-j 0 " + dir.Join("in"), dir).status, 2);
  EXPECT_EQ(RunIdentify("-j x " + dir.Join("in"), dir).status, 2);
}

// What a person at a terminal sees: standard error is a pseudo-terminal, and
// standard output the same terminal or a file.
struct TerminalRun {
  int status = -1;
  std::string screen;  // what reached the terminal, as the terminal got it
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& stdout_file) {
  TerminalRun run;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return run;
  }
  std::vector<char*> argv;
  std::string binary = ORVANE_IDENTIFY_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    const int out = stdout_file.empty() ? slave : ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.screen.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program closed its end
    }
  }
  ::close(master);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

bool HasControlCharacters(const std::string& text) {
  for (char c : text) {
    if (c == '\r' || c == '\033') return true;
  }
  return false;
}

TEST(OrvaneIdentifyProgress, StandsOnTheTerminalAndNeverInTheResults) {
  platform::TestTempDir dir;
  ::mkdir(dir.Join("in").c_str(), 0755);
  for (int i = 0; i < 3; ++i) testing::WriteAll(dir.Join("in/f" + std::to_string(i) + ".pdf"), kPdf);
  const std::string results = dir.Join("results.tsv");
  const TerminalRun run = RunOnTerminal({dir.Join("in")}, results);
  EXPECT_EQ(run.status, 0);
  // Left standing with the final figures, on a line of its own.
  EXPECT_NE(run.screen.find("identified 3 of 3 files"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.back(), '\n') << run.screen;
  const std::string written = testing::ReadAll(results);
  EXPECT_FALSE(HasControlCharacters(written)) << written;
  EXPECT_EQ(written, RunIdentify(dir.Join("in"), dir).out);
}

TEST(OrvaneIdentifyProgress, NoProgressLeavesOnlyWhichSignaturesAnswer) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("a.pdf"), kPdf);
  const TerminalRun run = RunOnTerminal({"--no-progress", dir.Join("a.pdf")}, dir.Join("results.tsv"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen, "signatures: binary V122, container 2026-01-19\r\n");
}

TEST(OrvaneIdentifyProgress, ResultsOnTheSameTerminalAreNeverMixedIntoTheLine) {
  platform::TestTempDir dir;
  ::mkdir(dir.Join("in").c_str(), 0755);
  for (int i = 0; i < 20; ++i) testing::WriteAll(dir.Join("in/f" + std::to_string(i) + ".pdf"), kPdf);
  const TerminalRun run = RunOnTerminal({dir.Join("in")}, "");
  EXPECT_EQ(run.status, 0);
  // The terminal turns each line feed into CR LF; the line is erased with
  // CR and "erase to end of line" before each result.
  std::string screen = run.screen;
  for (size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.replace(at, 2, "\n");
  size_t lines = 0;
  for (size_t start = 0; start < screen.size();) {
    const size_t end = screen.find('\n', start);
    const std::string line = screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? screen.size() : end + 1;
    // What stays visible of a line is what follows its last erase.
    const size_t erase = line.rfind("\r\033[K");
    const std::string visible = erase == std::string::npos ? line : line.substr(erase + 4);
    if (visible.rfind(dir.Join("in/f"), 0) == 0) {
      ++lines;
      EXPECT_EQ(visible.find("identified"), std::string::npos) << visible;
      EXPECT_NE(visible.find("\tfmt/18\t"), std::string::npos) << visible;
    }
  }
  EXPECT_EQ(lines, 20u) << run.screen;
  EXPECT_NE(screen.rfind("identified 20 of 20 files"), std::string::npos);
}

TEST(OrvaneIdentifyProgress, CountsReadAtAGlance) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(GroupThousands(n), text);
}

}  // namespace
}  // namespace orvane::identification

namespace orvane::identification {
namespace {

// Newer published files in place of the built-in parts, from the command
// line: the answers, the release said on standard error and in JSON, and a
// broken file refused before any file is read.
TEST(OrvaneIdentifySignatureFiles, NewerFilesAnswerAndSayWhichReleaseTheyAre) {
  const std::string pronom = testing::PronomDir();
  if (pronom.empty()) GTEST_SKIP() << "no PRONOM folder";
  platform::TestTempDir dir;
  std::string binary = testing::ReadAll(pronom + "/DROID_SignatureFile_V122.xml");
  for (const auto& [anchor, added] : std::vector<std::pair<std::string, std::string>>{
           {"</InternalSignatureCollection>",
            "<InternalSignature ID=\"99001\"><ByteSequence Reference=\"BOFoffset\"><SubSequence "
            "Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4F52564E"
            "</Sequence></SubSequence></ByteSequence></InternalSignature>"},
           {"</FileFormatCollection>",
            "<FileFormat ID=\"99001\" Name=\"Orvane Test\" PUID=\"fmt/99001\"><InternalSignatureID>"
            "99001</InternalSignatureID></FileFormat>"},
           {"Version=\"122\"", ""}}) {
    const size_t at = binary.find(anchor);
    ASSERT_NE(at, std::string::npos);
    if (added.empty()) {
      binary.replace(at, anchor.size(), "Version=\"125\"");
    } else {
      binary.insert(at, added);
    }
  }
  testing::WriteAll(dir.Join("DROID_SignatureFile_V125.xml"), binary);
  testing::WriteAll(dir.Join("container-signature-20260904.xml"),
                    testing::ReadAll(pronom + "/container-signature-20260119.xml"));
  testing::WriteAll(dir.Join("a.bin"), "ORVN1");
  const std::string files = "--signature-file " + dir.Join("DROID_SignatureFile_V125.xml") +
                            " --container-signature-file=" +
                            dir.Join("container-signature-20260904.xml");

  const ToolRun json = RunIdentify(files + " --no-progress --format json " + dir.Join("a.bin"), dir);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "signatures: binary V125, container 2026-09-04\n");
  EXPECT_NE(json.out.find("\"signatures\":{\"binary\":\"V125\",\"container\":\"2026-09-04\"},"
                          "\"matches\":[{\"id\":\"fmt/99001\",\"format\":\"Orvane Test\""),
            std::string::npos)
      << json.out;

  // The other formats keep their columns exactly.
  const ToolRun tsv = RunIdentify(files + " --no-progress " + dir.Join("a.bin"), dir);
  EXPECT_EQ(tsv.out, dir.Join("a.bin") + "\tfmt/99001\tOrvane Test\t\t\t\tbyte match at 0:4\t\n");
  const ToolRun builtin = RunIdentify("--no-progress " + dir.Join("a.bin"), dir);
  EXPECT_EQ(builtin.err, "signatures: binary V122, container 2026-01-19\n");
  EXPECT_EQ(builtin.out.find("fmt/99001"), std::string::npos) << builtin.out;
}

TEST(OrvaneIdentifySignatureFiles, ABrokenFileStopsTheRunWithItsReason) {
  platform::TestTempDir dir;
  testing::WriteAll(dir.Join("broken.xml"), "<FFSignatureFile><InternalSignatureCollection>");
  testing::WriteAll(dir.Join("a.pdf"), "%PDF-1.4\n%%EOF\n");
  const ToolRun run = RunIdentify("--signature-file " + dir.Join("broken.xml") + " " + dir.Join("a.pdf"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("signature set: " + dir.Join("broken.xml") + ": line 1: not well-formed XML", 0), 0u)
      << run.err;
  const ToolRun bare = RunIdentify("--container-signature-file " + dir.Join("a.pdf"), dir);
  EXPECT_EQ(bare.status, 2) << "a file option without a PATH after it";
}

}  // namespace
}  // namespace orvane::identification
