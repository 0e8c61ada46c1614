// orvane-identify against `file -b --mime-type` (libmagic) on the same files in
// the same run: PRONOM's skeleton folder, and a generated corpus of 2,000
// files of 100 KB to 5 MB (PDF, PNG, JPEG, OOXML and plain ZIP, text). Prints
// the medians of warm runs, each tool's precision on the corpus, the load
// time of the built-in set, and the cost of one identification of a 1 MB and
// a 1 GB (sparse) file. A tool that exits with an error, or a file that
// cannot be made or read, stops the benchmark with an error instead of a
// figure.
//
// identify_benchmark ORVANE_IDENTIFY SCRATCH_DIR [SKELETON_DIR]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_checks.h"
#include "bench/timing.h"
#include "identification/byte_source.h"
#include "identification/identifier.h"
#include "platform/platform_error.h"

namespace {

using orvane::bench::Median;
using orvane::bench::Seconds;

using Clock = std::chrono::steady_clock;
using orvane::Result;
using orvane::Status;
// Counted runs of each tool in a warm comparison. Compare loops from 0 to kRuns inclusive, so a
// warm comparison makes six runs of each tool and counts five, while a cold one counts all six.
constexpr int kRuns = 5;

// Runs argv with stdout into `out` (when given), stderr discarded; an error
// unless it exits with 0.
Status RunTool(const std::vector<std::string>& argv, std::string* out) {
  // The child's output comes back through this pipe. The parent reads it to the end before it
  // waits: a child with more output than the pipe holds would block on writing, and waiting first
  // would then hang both.
  int pipefd[2];
  if (pipe(pipefd) != 0) return orvane::platform::ErrnoError("pipe", argv[0], errno);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(pipefd[0]);
    // execvp needs an array of plain pointers ended by a null pointer. The pointers refer to the
    // strings in argv, which stay alive until the new program replaces this process image.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit skips the exit handlers and the stdio buffers copied from
    // the parent, so benchmark output still buffered is not printed twice. The nonzero status
    // makes the run count as failed.
    _exit(127);
  }
  // The parent has to give up its own write end, or the read below would never see end of file.
  // After a failed fork this closes the last write end, so the loop ends at once.
  close(pipefd[1]);
  char buf[1 << 16];
  ssize_t n;
  // The pipe is drained even when the caller wants no output, so the tool can write everything and
  // exit normally.
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
    if (out) out->append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = -1;
  // A failed fork or wait leaves -1 here in place of a real wait status, and that value goes to
  // ExitStatusOf.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) status = -1;
  // The message gives the number of arguments instead of the arguments, since a command here can
  // carry thousands of paths. With "-j 1" and the 2,000 corpus files it reads 2002.
  return orvane::bench::ExitStatusOf(argv[0] + " (with " + std::to_string(argv.size() - 1) + " arguments)",
                                     status);
}

// Wall time of one whole process: fork, program start, the work, the draining of its output and
// its exit. Both tools are timed this way, so start-up costs count for each.
Result<double> TimeTool(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  Status ran = RunTool(argv, nullptr);
  if (!ran.ok()) return ran;
  return Seconds(Clock::now() - start);
}

// Fills whole 8-byte blocks from the generator. The last n % 8 bytes stay zero: for n = 20, 16
// bytes are random and 4 are zero.
std::string RandomBytes(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

// Text of at least n bytes. The length is tested before each word, so the result can pass n by up
// to 8 bytes: at n - 1 bytes, "transfer" and its separator add 9. About one separator in eleven is
// a newline.
std::string Words(std::mt19937_64& rng, size_t n) {
  static const char* const kWords[] = {"archive", "record", "transfer", "the", "of", "council",
                                       "minutes", "and", "letter", "meeting", "report", "1998"};
  std::string s;
  while (s.size() < n) {
    s += kWords[rng() % 12];
    s += (rng() % 11 == 0) ? "\n" : " ";
  }
  return s;
}

// The stream is a temporary, so it is flushed and closed when the statement ends, before the
// caller goes on to the next file.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// libzip does not copy the buffers given to zip_source_buffer, and the final 0 leaves their
// ownership here. They are read in zip_close, so `entries` must outlive that call; the callers'
// temporary lists do, as they last until the end of the calling statement. ZIP_TRUNCATE discards
// an archive left at the same path.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    // The returned index selects the entry whose compression is set below. Size alone decides: the
    // 20,000-byte word/document.xml is stored like the media, while the 2,000-byte readme.txt
    // keeps the default method.
    const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
    // Random media does not deflate; store it as real documents do.
    if (data.size() > 4096) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  zip_close(z);
}

// One generated file and the answer expected for it. Precision compares `mime` as an exact string
// with what each tool prints, so it must be spelled as the tools spell it.
struct CorpusFile {
  std::string path;
  std::string mime;  // the true type
};

// 2,000 files, sizes log-uniform between 100 KB and 5 MB, kinds in turn.
std::vector<CorpusFile> MakeCorpus(const std::string& dir) {
  // The result is ignored, so a folder left by an earlier run is reused and its files are
  // overwritten.
  mkdir(dir.c_str(), 0755);
  // A fixed seed, so that every run with the same standard library draws the same sizes and
  // contents. Adding, removing or reordering draws changes all the files that follow.
  std::mt19937_64 rng(2026);
  std::vector<CorpusFile> files;
  const char* const kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  for (int i = 0; i < 2000; ++i) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // 100e3 * 50^u: u = 0 gives 100,000 bytes, u = 0.5 about 707,000, and u near 1 just under
    // 5,000,000. Equal ratios of size are thus equally likely. This is the size of the payload;
    // headers and other entries come on top.
    const size_t size = static_cast<size_t>(100e3 * std::pow(50.0, u));
    const std::string stem = dir + "/file" + std::to_string(i);
    // 2000 = 6 * 333 + 2, so there are 334 PDF and 334 PNG files and 333 of each other kind.
    switch (i % 6) {
      case 0:
        files.push_back({stem + ".pdf", "application/pdf"});
        Write(files.back().path, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length " + std::to_string(size) +
                                     " >>\nstream\n" + RandomBytes(rng, size) +
                                     "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
        break;
      case 1:
        files.push_back({stem + ".png", "image/png"});
        // The explicit lengths are needed because the literals contain zero bytes, at which a
        // string built from a bare literal would end. The first 33 bytes are the 8-byte signature
        // and the 25-byte IHDR chunk; the closing 12 are the IEND chunk.
        Write(files.back().path, std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x04\0\0\0\x03\0\x08\x02\0\0\0\x12\x34\x56\x78", 33) +
                                     std::string("\0\x01\0\0IDAT", 8) + RandomBytes(rng, size) +
                                     std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
        break;
      case 2:
        files.push_back({stem + ".jpg", "image/jpeg"});
        Write(files.back().path, std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xDA\0\x08", 26) +
                                     RandomBytes(rng, size) + "\xFF\xD9");
        break;
      case 3:
        files.push_back({stem + ".docx", kDocx});
        // The content type entry and the word/ names set this archive apart from the plain ZIP of
        // the next case. A braced list is evaluated left to right, so the words are drawn before
        // the media bytes and the corpus stays reproducible.
        WriteZip(files.back().path,
                 {{"[Content_Types].xml",
                   "<?xml version=\"1.0\"?><Types><Override PartName=\"/word/document.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                  {"_rels/.rels", "<Relationships/>"},
                  {"word/document.xml", "<w:document>" + Words(rng, 20000) + "</w:document>"},
                  {"word/media/image1.png", RandomBytes(rng, size)}});
        break;
      case 4:
        files.push_back({stem + ".zip", "application/zip"});
        WriteZip(files.back().path, {{"data/part1.bin", RandomBytes(rng, size)}, {"readme.txt", Words(rng, 2000)}});
        break;
      default:
        files.push_back({stem + ".txt", "text/plain"});
        Write(files.back().path, Words(rng, size));
        break;
    }
  }
  return files;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
// Precision and SkeletonPrecision rely on this to pair line i of file's output with path i.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Splits at tabs and keeps empty fields, so that columns hold their positions: "a\t\tb" gives "a",
// "" and "b". An empty line gives one empty field, so callers may read element 0 without a check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    // With no further tab, `tab` is npos and the count is far larger than the line; substr cuts it
    // to the rest of the line.
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Drops the files' pages from the page cache (only theirs: other users of
// the machine keep their cache), so that the next run reads from the disk.
Status Evict(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    const int fd = open(p.c_str(), O_RDONLY);
    if (fd < 0) return orvane::platform::ErrnoError("open", p, errno);
    // A length of 0 means up to the end of the file. posix_fadvise returns its error number and
    // does not set errno, which is why `err` is what gets reported.
    const int err = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    if (err != 0) return orvane::platform::ErrnoError("fadvise", p, err);
  }
  return Status();
}

// `options` go before the paths of orvane-identify; `cold` evicts the files
// before every run of either tool (and counts every run).
Status Compare(const std::string& label, const std::string& orvane, const std::vector<std::string>& paths,
               const std::vector<std::string>& options = {"-j", "1"}, bool cold = false) {
  // Both command lines are built once, outside the timing, and list the same paths in the same
  // order.
  std::vector<std::string> ours = {orvane};
  ours.insert(ours.end(), options.begin(), options.end());
  ours.insert(ours.end(), paths.begin(), paths.end());
  std::vector<std::string> theirs = {"file", "-b", "--mime-type"};
  theirs.insert(theirs.end(), paths.begin(), paths.end());
  std::vector<double> a, b;
  // The first run of each warms the page cache and is not counted.
  for (int i = 0; i <= kRuns; ++i) {
    // Each tool gets its own eviction. Without the second one below, file would find in memory the
    // pages that orvane-identify had just read from the disk.
    if (cold) {
      if (Status s = Evict(paths); !s.ok()) return s;
    }
    Result<double> ours_took = TimeTool(ours);
    if (!ours_took.ok()) return ours_took.status();
    if (cold) {
      if (Status s = Evict(paths); !s.ok()) return s;
    }
    if (!ours_took.ok()) return ours_took.status();
    Result<double> theirs_took = TimeTool(theirs);
    if (!theirs_took.ok()) return theirs_took.status();
    // The warm-up run is dropped for both tools together, so the two lists stay equally long.
    if (i == 0 && !cold) continue;
    a.push_back(ours_took.value());
    b.push_back(theirs_took.value());
  }
  // The ratio is that of the two medians, not a median of ratios. Below 1 means orvane-identify
  // took less time: 0.5 s against 2 s prints 0.25x.
  std::printf("%s: %zu files; orvane-identify %.3f s, file %.3f s, ratio %.2fx\n", label.c_str(),
              paths.size(), Median(a), Median(b), Median(a) / Median(b));
  return Status();
}

// The two outputs are matched to the corpus differently. orvane-identify prints the path in its
// first column and may print several lines for a file, so its lines are grouped by path. With -b,
// file prints no names, so its line i belongs to argument i.
Status Precision(const std::string& orvane, const std::vector<CorpusFile>& corpus) {
  std::vector<std::string> ours = {orvane}, theirs = {"file", "-b", "--mime-type"};
  for (const CorpusFile& f : corpus) {
    ours.push_back(f.path);
    theirs.push_back(f.path);
  }
  std::string out_ours, out_theirs;
  Status ran = RunTool(ours, &out_ours);
  if (ran.ok()) ran = RunTool(theirs, &out_theirs);
  if (!ran.ok()) return ran;
  // Ours: the first identification of each file, and whether it was the only one.
  std::map<std::string, std::vector<std::vector<std::string>>> by_path;
  for (const std::string& line : Lines(out_ours)) {
    std::vector<std::string> f = Fields(line);
    by_path[f[0]].push_back(f);
  }
  int ours_right = 0, ours_sole = 0, theirs_right = 0;
  std::map<std::string, std::pair<int, int>> per_kind;  // mime -> (ours, theirs)
  const std::vector<std::string> file_lines = Lines(out_theirs);
  for (size_t i = 0; i < corpus.size(); ++i) {
    const auto& ids = by_path[corpus[i].path];
    // The MIME type is taken from the fifth column of the first line for the file. A file with no
    // line, or with too few columns, counts as wrong.
    const bool right = !ids.empty() && ids[0].size() > 4 && ids[0][4] == corpus[i].mime;
    ours_right += right;
    // A file with two identifications, the first of them right, adds to ours_right but not to
    // ours_sole.
    ours_sole += right && ids.size() == 1;
    const bool their_right = i < file_lines.size() && file_lines[i] == corpus[i].mime;
    theirs_right += their_right;
    per_kind[corpus[i].mime].first += right;
    per_kind[corpus[i].mime].second += their_right;
  }
  std::printf("corpus precision (true MIME type first): orvane-identify %d/%zu (%d sole), file %d/%zu\n",
              ours_right, corpus.size(), ours_sole, theirs_right, corpus.size());
  // The map is ordered by key, so the kinds print in alphabetical order of MIME type, not in the
  // order they were generated.
  for (const auto& [mime, counts] : per_kind) {
    std::printf("  %-75s orvane %4d  file %4d\n", mime.c_str(), counts.first, counts.second);
  }
  return Status();
}

// PRONOM identifies a skeleton as the format in its name; file(1) has only a
// MIME type to give, compared with the one PRONOM lists for that format.
Status SkeletonPrecision(const std::string& orvane, const std::vector<std::string>& paths) {
  // The set is loaded into this process only for its table of formats, which gives the MIME types
  // listed for each PUID. The identifications themselves come from the orvane-identify program.
  const Result<std::unique_ptr<orvane::identification::Identifier>> id =
      orvane::identification::Identifier::LoadBuiltin();
  if (!id.ok()) return Status::Error("signature set: " + id.message());
  std::map<std::string, std::string> mime_of;
  for (const auto& f : id.value()->set().formats) mime_of[f.puid] = f.mime;
  std::vector<std::string> ours = {orvane}, theirs = {"file", "-b", "--mime-type"};
  ours.insert(ours.end(), paths.begin(), paths.end());
  theirs.insert(theirs.end(), paths.begin(), paths.end());
  std::string out_ours, out_theirs;
  Status ran = RunTool(ours, &out_ours);
  if (ran.ok()) ran = RunTool(theirs, &out_theirs);
  if (!ran.ok()) return ran;
  std::map<std::string, std::vector<std::string>> ids;
  for (const std::string& line : Lines(out_ours)) {
    const std::vector<std::string> f = Fields(line);
    // Lines for unknown files and matches by extension alone are left out, so a skeleton counts as
    // identified only through other evidence. A file with no line left ends up with an empty list
    // and cannot match.
    if (f.size() == 8 && f[1] != "UNKNOWN" && f[7] != "match on extension only") ids[f[0]].push_back(f[1]);
  }
  const std::vector<std::string> file_lines = Lines(out_theirs);
  int sole = 0, with_mime = 0, file_agrees = 0, file_generic = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string name = paths[i].substr(paths[i].rfind('/') + 1);
    const bool x = name.rfind("x-", 0) == 0;
    // Length of the prefix before the number. "fmt-14-x.pdf" skips 4 characters and gives
    // "fmt/14"; "x-fmt-111-x.txt" skips 6 and gives "x-fmt/111". Without a dash after the number,
    // the rest of the name is taken.
    const size_t num = x ? 6 : 4;
    const std::string expected = (x ? "x-fmt/" : "fmt/") + name.substr(num, name.find('-', num) - num);
    // Comparing with a one-element list demands both that the expected format was named and that
    // nothing else was.
    sole += ids[paths[i]] == std::vector<std::string>{expected};
    const std::string theirs_mime = i < file_lines.size() ? file_lines[i] : "";
    // Counted before the skip below, because this figure is printed against all the skeletons and
    // not just those whose format lists a MIME type.
    file_generic += theirs_mime == "application/octet-stream" || theirs_mime == "text/plain";
    const std::string& listed = mime_of[expected];
    // A PUID absent from the set also arrives here as an empty string, since operator[] inserts
    // one, and is skipped like a format without a MIME type.
    if (listed.empty()) continue;
    ++with_mime;
    // A format can list several types separated by commas. For "image/a, image/b" the pieces are
    // "image/a" and " image/b", whose leading space must go before the comparison. The loop stops
    // at the first match, so a file is counted once at most.
    std::istringstream in(listed);
    std::string m;
    while (std::getline(in, m, ',')) {
      while (!m.empty() && m[0] == ' ') m.erase(0, 1);
      if (m == theirs_mime) {
        ++file_agrees;
        break;
      }
    }
  }
  std::printf("skeleton precision: orvane-identify names the expected format alone for %d/%zu; "
              "file's MIME type is PRONOM's for %d/%d files whose format has one, and it answers "
              "application/octet-stream or text/plain for %d/%zu\n",
              sole, paths.size(), file_agrees, with_mime, file_generic, paths.size());
  return Status();
}

// A PDF of `size` bytes with only its two ends written.
Status WriteSparsePdf(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return orvane::platform::ErrnoError("open", path, errno);
  // ftruncate extends the file without writing the middle, which reads back as zeros and takes no
  // blocks on a file system with sparse files. The trailer fills the last 6 bytes, so `size` must
  // be at least 15 for the two ends not to overlap.
  const bool written = pwrite(fd, "%PDF-1.4\n", 9, 0) == 9 && ftruncate(fd, size) == 0 &&
                       pwrite(fd, "%%EOF\n", 6, size - 6) == 6;
  // The status is built before close, which could overwrite errno. A failure of close is reported
  // only if the writing succeeded, so the first error is kept.
  Status s = written ? Status() : orvane::platform::ErrnoError("write", path, errno);
  if (close(fd) != 0 && s.ok()) s = orvane::platform::ErrnoError("close", path, errno);
  return s;
}

// Measures the engine inside this process, so unlike the figures from Compare these contain no
// process start and no output.
Status EngineFigures(const std::string& scratch) {
  using orvane::identification::FileSource;
  using orvane::identification::Identifier;
  using orvane::identification::IdentifyResult;
  std::vector<double> loads;
  std::unique_ptr<Identifier> id;
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    Result<std::unique_ptr<Identifier>> loaded = Identifier::LoadBuiltin();
    if (!loaded.ok()) return Status::Error("signature set: " + loaded.message());
    loads.push_back(Seconds(Clock::now() - start));
    // Moved after the clock is read, so that releasing the previous set is not counted. The set
    // from the last load serves the identifications below.
    id = std::move(loaded).value();
  }
  std::printf("loading the built-in set: %.1f ms (median of 10)\n", 1e3 * Median(loads));
  for (const off_t size : {off_t{1} << 20, off_t{1} << 30}) {
    const std::string path = scratch + "/sparse-" + std::to_string(size) + ".pdf";
    Status s = WriteSparsePdf(path, size);
    if (!s.ok()) return s;
    constexpr int kCalls = 200;
    const auto start = Clock::now();
    for (int i = 0; i < kCalls && s.ok(); ++i) {
      // The file is opened anew for each call, so the printed time covers opening and identifying.
      // The 200 calls use the same path, so all but the first can find its pages cached.
      const Result<std::unique_ptr<FileSource>> source = FileSource::Open(path);
      if (!source.ok()) return source.status();
      const IdentifyResult r = id->Identify(*source.value(), path);
      // An error in the result ends the loop through its condition and is returned after the file
      // has been removed.
      s = r.error;
    }
    const double took = Seconds(Clock::now() - start);
    unlink(path.c_str());
    if (!s.ok()) return s;
    // Seconds for all the calls become milliseconds for one: 0.5 s over 200 calls prints 2.500 ms.
    std::printf("one identification of a %s file: %.3f ms\n", size == (off_t{1} << 20) ? "1 MB" : "1 GB sparse",
                1e3 * took / kCalls);
  }
  return Status();
}

// The skeleton files of PRONOM's folder `dir`, in name order.
Result<std::vector<std::string>> Skeletons(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return orvane::platform::ErrnoError("open", dir, errno);
  std::vector<std::string> skeletons;
  while (dirent* e = readdir(d)) {
    // The text "fmt-" occurs in both kinds of name, "fmt-..." and "x-fmt-...", and leaves out the
    // "." and ".." entries.
    if (std::string(e->d_name).find("fmt-") != std::string::npos) skeletons.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  // An empty list is an error here, as the tools would otherwise be started without any path to
  // identify.
  if (skeletons.empty()) return Status::Error(dir + " holds no skeleton files");
  // readdir promises no order. Sorting gives both tools the same argument order on each run.
  std::sort(skeletons.begin(), skeletons.end());
  return skeletons;
}

Status Run(const std::string& orvane, const std::string& scratch, const char* skeleton_dir) {
  // An existing scratch folder is accepted, so the benchmark can be repeated in the same place.
  if (mkdir(scratch.c_str(), 0755) != 0 && errno != EEXIST) {
    return orvane::platform::ErrnoError("mkdir", scratch, errno);
  }
  Status s = EngineFigures(scratch);
  if (!s.ok()) return s;
  if (skeleton_dir != nullptr) {
    const Result<std::vector<std::string>> skeletons = Skeletons(skeleton_dir);
    if (!skeletons.ok()) return skeletons.status();
    s = Compare("skeletons", orvane, skeletons.value());
    if (s.ok()) s = SkeletonPrecision(orvane, skeletons.value());
    if (!s.ok()) return s;
  }
  std::printf("generating the corpus...\n");
  // Generation takes a while, and without the flush the message could stay in the buffer when
  // stdout is not a terminal.
  std::fflush(stdout);
  const std::vector<CorpusFile> corpus = MakeCorpus(scratch + "/corpus");
  std::vector<std::string> paths;
  uint64_t bytes = 0;
  for (const CorpusFile& f : corpus) {
    paths.push_back(f.path);
    struct stat st;
    // The corpus writers return no status, so a file that was never made is noticed here. From
    // this point errors are kept in `s` instead of returned: the later steps are skipped, but the
    // removal at the end still runs.
    if (stat(f.path.c_str(), &st) != 0) s = orvane::platform::ErrnoError("stat", f.path, errno);
    if (!s.ok()) break;
    bytes += static_cast<uint64_t>(st.st_size);
  }
  if (s.ok()) {
    std::printf("corpus: %zu files, %.2f GB\n", corpus.size(), bytes / 1e9);
    s = Compare("corpus", orvane, paths);
  }
  // The output formats and --hash, each on one thread.
  for (const char* format : {"csv", "droid", "json"}) {
    if (s.ok()) s = Compare(std::string("corpus --format ") + format, orvane, paths, {"-j", "1", "--format", format});
  }
  if (s.ok()) s = Compare("corpus --hash sha256", orvane, paths, {"-j", "1", "--hash", "sha256"});
  // Threads, from the disk and from the page cache.
  for (const char* threads : {"1", "2"}) {
    // The cold comparison evicts the corpus before every run; the warm one after it fills the
    // cache again with its uncounted first run. The thread count applies to orvane-identify alone.
    if (s.ok()) s = Compare(std::string("corpus cold -j ") + threads, orvane, paths, {"-j", threads}, true);
    if (s.ok()) s = Compare(std::string("corpus warm -j ") + threads, orvane, paths, {"-j", threads});
  }
  if (s.ok()) s = Precision(orvane, corpus);
  // The corpus can take gigabytes, so its files go whether or not the comparisons succeeded. rmdir
  // removes the folder only if it is then empty; the scratch folder itself stays.
  for (const std::string& p : paths) unlink(p.c_str());
  rmdir((scratch + "/corpus").c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2. Without the third argument the skeleton comparisons are skipped and
  // the engine and corpus figures are still made.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ORVANE_IDENTIFY SCRATCH_DIR [SKELETON_DIR]\n", argv[0]);
    return 2;
  }
  const Status s = Run(argv[1], argv[2], argc > 3 ? argv[3] : nullptr);
  if (!s.ok()) return orvane::bench::Fail(s);
  return 0;
}
