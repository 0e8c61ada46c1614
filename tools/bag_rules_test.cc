// One small hand-made bag per rule of `orvane-bag validate`: what it reads,
// what it refuses and what it warns of, each checked for the exact exit
// status and the exact lines of standard output and standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "checksum/digest.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Builds small bags in memory, writes each to a temporary folder and runs the real command on it,
// comparing exit status and output with a table of cases. A case starts from one valid bag and
// alters it through its `change` function. Manifest digests are computed from the contents the
// case intends, so a payload file added without its manifest line would bring in a problem of its
// own. The placeholders for the two folders are filled in once the temporary paths are known. The
// command then runs twice, in full and with `--fast`, against the same expected lines.
std::string sha256(const std::string& bytes) {
  auto digest = checksum::NewDigest("SHA256");
  digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return digest->HexSum();
}

// A manifest line: the digest of `contents`, two spaces, `path`.
std::string line(const std::string& contents, const std::string& path) {
  return sha256(contents) + "  " + path + "\n";
}

// UTF-16 with a byte-order mark, little- or big-endian.
std::string utf16(const std::u16string& text, bool big_endian) {
  // Neither mark holds a zero byte, so the conversion from a C string keeps both bytes. The units
  // are then appended one char at a time, since ASCII text in UTF-16 is full of zero bytes that
  // would end a C string.
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    // For U+00E9 high is 00 and low is E9, so little-endian text gets E9 00 and big-endian text 00
    // E9.
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

// Copies each char into one UTF-16 unit, which is right for ASCII alone: where char is signed, the
// byte E9 would become the unit FFE9. Text with other characters has to come as a u"" literal
// instead.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

const std::string kNfc = "caf\xC3\xA9.txt";   // é as one character
const std::string kNfd = "cafe\xCC\x81.txt";  // e and a combining acute accent

// A bag's files by path; a link's target where "OUT" stands for the folder
// beside every bag that holds secret.txt.
struct Bag {
  // Keys are relative to the bag's root, with "/" between elements. The bytes are written exactly
  // as they stand, so a case controls line ends, byte-order marks and encoding itself.
  std::map<std::string, std::string> files;
  // The target goes into the link as text, so a relative one is resolved from the folder the link
  // is in, not from the bag's root.
  std::map<std::string, std::string> links;
};

Bag validBag() {
  Bag bag;
  bag.files["bagit.txt"] = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";
  bag.files["data/a.txt"] = "alpha";
  bag.files["data/sub/b.txt"] = "beta!";
  bag.files["manifest-sha256.txt"] = line("alpha", "data/a.txt") + line("beta!", "data/sub/b.txt");
  return bag;
}

// Replaces the whole of bagit.txt. Its own bytes stay one per ASCII character even when `encoding`
// names UTF-16, because the declaration has to be readable before the encoding of the other tag
// files is known.
void declare(Bag& bag, const std::string& version, const std::string& encoding) {
  bag.files["bagit.txt"] = "BagIt-Version: " + version + "\nTag-File-Character-Encoding: " + encoding + "\n";
}

// `change` gets a fresh validBag() and may add, replace or erase files and links. Both lists are
// compared whole and in order, so an empty `err` demands that standard error be empty, and an
// extra line fails the case as surely as a missing one.
struct Case {
  std::string name;
  std::function<void(Bag&)> change;
  int status;
  // "BAG" stands for the bag's path, "OUT" for the outside folder's.
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failure then shows the case's name rather than a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kValid = "BAG: valid bag (2 files, 10 bytes)";

const std::vector<Case>& cases() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. It uses kValid, kNfc and kNfd, which stand higher in the file and so are
  // initialized before it could be needed.
  static const std::vector<Case> all = {
      // Read.
      {"valid", [](Bag&) {}, 0, {kValid}, {}},
      {"version-0.97", [](Bag& b) { declare(b, "0.97", "UTF-8"); }, 0, {kValid},
       {"warning: BAG/bagit.txt: BagIt-Version 0.97 is older than 1.0 (RFC 8493)"}},
      {"version-0.96", [](Bag& b) { declare(b, "0.96", "UTF-8"); }, 0, {kValid},
       {"warning: BAG/bagit.txt: BagIt-Version 0.96 is older than 1.0 (RFC 8493)"}},
      {"latin-1-tag-files",
       [](Bag& b) {
         declare(b, "1.0", "ISO-8859-1");
         b.files["data/" + kNfc] = "latin";
         // The name on disk is UTF-8 (C3 A9) while the manifest holds the single Latin-1 byte E9,
         // so the two match only if the manifest is decoded as declared. The added file brings the
         // payload to 10 + 5 = 15 bytes in 3 files, which the Payload-Oxum 15.3 below repeats as
         // bytes, a dot and the count.
         b.files["manifest-sha256.txt"] += line("latin", "data/caf\xE9.txt");
         b.files["bag-info.txt"] = "Contact-Name: Ren\xE9\nPayload-Oxum: 15.3\n";
       },
       0, {"BAG: valid bag (3 files, 15 bytes)"}, {}},
      {"utf-16le-tag-files",
       [](Bag& b) {
         declare(b, "1.0", "UTF-16");
         b.files["data/" + kNfc] = "utf16";
         // The two existing lines and the new digest are ASCII and can be widened, but the path
         // with é has to be a u"" literal. The first two lines end with LF and the last with CRLF,
         // so one manifest mixes both.
         b.files["manifest-sha256.txt"] =
             utf16(widen(b.files["manifest-sha256.txt"] + sha256("utf16") + "  ") + u"data/caf\u00e9.txt\r\n",
                   false);
         b.files["bag-info.txt"] = utf16(u"Contact-Name: Ren\u00e9\nPayload-Oxum: 15.3\n", false);
       },
       0, {"BAG: valid bag (3 files, 15 bytes)"}, {}},
      {"utf-16be-tag-files",
       [](Bag& b) {
         declare(b, "1.0", "UTF-16");
         // The right-hand side reads the old manifest before the assignment replaces it, so the
         // same two lines come back re-encoded, high byte first.
         b.files["manifest-sha256.txt"] = utf16(widen(b.files["manifest-sha256.txt"]), true);
       },
       0, {kValid}, {}},
      {"utf-8-tag-files-with-byte-order-mark",
       [](Bag& b) { b.files["manifest-sha256.txt"] = "\xEF\xBB\xBF" + b.files["manifest-sha256.txt"]; }, 0,
       {kValid}, {}},
      {"cr-line-ends",
       [](Bag& b) {
         // Written out by hand because line() ends its lines with LF. A lone CR is accepted here
         // in a manifest, while the case declaration-cr-line-ends expects it to be refused in
         // bagit.txt.
         b.files["manifest-sha256.txt"] = sha256("alpha") + "  data/a.txt\r" + sha256("beta!") + "  data/sub/b.txt\r";
       },
       0, {kValid}, {}},
      {"crlf-line-ends",
       [](Bag& b) {
         b.files["bagit.txt"] = "BagIt-Version: 1.0\r\nTag-File-Character-Encoding: UTF-8\r\n";
         b.files["manifest-sha256.txt"] =
             sha256("alpha") + "  data/a.txt\r\n" + sha256("beta!") + "  data/sub/b.txt\r\n";
       },
       0, {kValid}, {}},
      {"declaration-without-a-last-line-end",
       [](Bag& b) { b.files["bagit.txt"] = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8"; }, 0,
       {kValid}, {}},
      {"dot-slash-prefix",
       [](Bag& b) { b.files["manifest-sha256.txt"] = line("alpha", "./data/a.txt") + line("beta!", "data/sub/b.txt"); },
       0, {kValid},
       {"warning: BAG: 1 path with a \"./\" prefix or a \".\" element, read without it: ./data/a.txt"}},
      {"dot-element",
       [](Bag& b) {
         b.files["manifest-sha256.txt"] = line("alpha", "./data/a.txt") + line("beta!", "data/./sub/b.txt");
       },
       0, {kValid},
       {"warning: BAG: 2 paths with a \"./\" prefix or a \".\" element, read without it: ./data/a.txt, "
        "data/./sub/b.txt"}},
      {"md5sum-binary-marker",
       [](Bag& b) {
         // The marker takes the place of the second space, as in md5sum's binary mode: digest, one
         // space, "*", path. The path must be matched and reported without the asterisk.
         b.files["manifest-sha256.txt"] = sha256("alpha") + " *data/a.txt\n" + line("beta!", "data/sub/b.txt");
       },
       0, {kValid},
       {"warning: BAG: 1 manifest line with md5sum's binary marker \"*\" before the path, read without "
        "it: data/a.txt"}},
      {"unknown-manifest-algorithm",
       [](Bag& b) { b.files["manifest-foo.txt"] = "0a  data/a.txt\n0b  data/sub/b.txt\n"; }, 0, {kValid},
       {"warning: BAG: 1 manifest of an algorithm not known here, whose digests are not checked: "
        "manifest-foo.txt"}},

      // Refused.
      {"declaration-with-byte-order-mark",
       [](Bag& b) { b.files["bagit.txt"] = "\xEF\xBB\xBF" + b.files["bagit.txt"]; }, 1,
       {"BAG/bagit.txt: bad declaration: it begins with a byte-order mark, which RFC 8493 forbids in "
        "bagit.txt"},
       {}},
      {"declaration-space-before-colon",
       [](Bag& b) { b.files["bagit.txt"] = "BagIt-Version : 1.0\nTag-File-Character-Encoding: UTF-8\n"; }, 1,
       {"BAG/bagit.txt: bad declaration: line 1 has whitespace before its colon"}, {}},
      {"declaration-two-spaces-after-colon",
       [](Bag& b) { b.files["bagit.txt"] = "BagIt-Version: 1.0\nTag-File-Character-Encoding:  UTF-8\n"; }, 1,
       {"BAG/bagit.txt: bad declaration: line 2 must have exactly one space after its colon, then the value"},
       {}},
      {"declaration-no-space-after-colon",
       [](Bag& b) { b.files["bagit.txt"] = "BagIt-Version:1.0\nTag-File-Character-Encoding: UTF-8\n"; }, 1,
       {"BAG/bagit.txt: bad declaration: line 1 must have exactly one space after its colon, then the value"},
       {}},
      {"declaration-cr-line-ends",
       [](Bag& b) { b.files["bagit.txt"] = "BagIt-Version: 1.0\rTag-File-Character-Encoding: UTF-8\r"; }, 1,
       {"BAG/bagit.txt: bad declaration: its lines must end with LF or CRLF, not CR alone"}, {}},
      {"declaration-third-line", [](Bag& b) { b.files["bagit.txt"] += "Extra: x\n"; }, 1,
       {"BAG/bagit.txt: bad declaration: it must be the two lines BagIt-Version and "
        "Tag-File-Character-Encoding"},
       {}},
      {"declaration-version-not-m-n", [](Bag& b) { declare(b, "1", "UTF-8"); }, 1,
       {"BAG/bagit.txt: bad declaration: BagIt-Version \"1\" is not M.N"}, {}},
      {"version-newer-than-1.0", [](Bag& b) { declare(b, "2.0", "UTF-8"); }, 1,
       {"BAG/bagit.txt: BagIt-Version 2.0 is newer than 1.0, the latest read here"}, {}},
      {"unknown-encoding", [](Bag& b) { declare(b, "1.0", "X-NO-SUCH"); }, 1,
       {"BAG/bagit.txt: tag files are declared \"X-NO-SUCH\", an encoding not known here"}, {}},
      {"tag-file-not-in-its-encoding",
       [](Bag& b) {
         declare(b, "1.0", "UTF-16");
         // A high surrogate with no low one after it.
         b.files["manifest-sha256.txt"] = std::string("\xFF\xFE\x00\xD8" "a\x00", 6);
       },
       1,
       {"BAG/manifest-sha256.txt: cannot be read as its declared encoding: not UTF-16 text"}, {}},
      {"fetch-line-not-url-length-path",
       [](Bag& b) {
         // Each line breaks the form differently: no length, no path, a URL without a scheme, and
         // a length that is not all digits. None of them counts as a file to fetch, so no
         // "incomplete bag" line is expected.
         b.files["fetch.txt"] = "https://example.org/x data/x.txt\nhttps://example.org/y 12\n"
                                "example.org/z 5 data/z.txt\nhttps://example.org/w 1e3 data/w.txt\n";
       },
       1,
       {"BAG/fetch.txt: line 1: not \"URL LENGTH PATH\" (LENGTH a number or \"-\")",
        "BAG/fetch.txt: line 2: not \"URL LENGTH PATH\" (LENGTH a number or \"-\")",
        "BAG/fetch.txt: line 3: not \"URL LENGTH PATH\" (LENGTH a number or \"-\")",
        "BAG/fetch.txt: line 4: not \"URL LENGTH PATH\" (LENGTH a number or \"-\")"},
       {}},
      {"fetch-paths-outside-the-payload",
       [](Bag& b) {
         // The first six paths are refused and so are not counted as files to fetch. The seventh
         // stays inside data/ because %2E is not decoded to a dot: it names a folder literally
         // called "%2E%2E", which leaves 1 file to fetch and one path absent from the manifest.
         b.files["fetch.txt"] = "https://e.org/1 5 ../x\nhttps://e.org/2 - /etc/passwd\nhttps://e.org/3 5 ~/x\n"
                                "https://e.org/4 5 ~user/x\nhttps://e.org/5 5 bagit.txt\n"
                                "https://e.org/6 5 data/../../x\nhttps://e.org/7 5 data/%2E%2E/x\n";
       },
       1,
       {"BAG/data/%2E%2E/x: listed in fetch.txt, not in manifest-sha256.txt",
        "BAG/fetch.txt: line 1: the path \"../x\" is outside the payload (data/)",
        "BAG/fetch.txt: line 2: the path \"/etc/passwd\" is outside the payload (data/)",
        "BAG/fetch.txt: line 3: the path \"~/x\" is outside the payload (data/)",
        "BAG/fetch.txt: line 4: the path \"~user/x\" is outside the payload (data/)",
        "BAG/fetch.txt: line 5: the path \"bagit.txt\" is outside the payload (data/)",
        "BAG/fetch.txt: line 6: the path \"data/../../x\" is outside the payload (data/)",
        "BAG/fetch.txt: incomplete bag: 1 file to fetch"},
       {}},
      {"fetch-files-absent",
       [](Bag& b) {
         // Here %25 is decoded, so the second path is reported as data/d%.txt. The length "-" is
         // accepted as unknown.
         b.files["fetch.txt"] = "https://example.org/c 5 data/c.txt\nhttps://example.org/d - data/d%25.txt\n";
         // Listing c.txt leaves only d%.txt unlisted. Both are absent from disk and both count in
         // "2 files to fetch", but c.txt gets no line of its own as missing.
         b.files["manifest-sha256.txt"] += line("gamma", "data/c.txt");
       },
       1,
       {"BAG/data/d%.txt: listed in fetch.txt, not in manifest-sha256.txt",
        "BAG/fetch.txt: incomplete bag: 2 files to fetch"},
       {}},
      {"fetch-files-all-present",
       [](Bag& b) { b.files["fetch.txt"] = "https://example.org/a 5 data/a.txt\r\nhttps://example.org/b - data/sub/b.txt\r\n"; },
       0, {kValid}, {}},
      {"same-path-different-digests",
       [](Bag& b) { b.files["manifest-sha256.txt"] += line("other", "data/a.txt"); }, 1,
       {"BAG/data/a.txt: listed twice in manifest-sha256.txt with different digests"}, {}},

      // Warned of.
      {"same-path-same-digest", [](Bag& b) { b.files["manifest-sha256.txt"] += line("alpha", "./data/a.txt"); },
       0, {kValid},
       {"warning: BAG: 1 path with a \"./\" prefix or a \".\" element, read without it: ./data/a.txt",
        "warning: BAG: 1 path listed twice in one manifest with the same digest: data/a.txt"}},
      {"names-differing-in-case",
       [](Bag& b) {
         // A.txt clashes with a.txt, and the folder Sub with sub. The files inside those folders
         // have different names, so four names are reported, the folders once each. The temporary
         // folder must be on a case-sensitive file system, or a.txt would be written over A.txt.
         b.files["data/A.txt"] = "upper";
         b.files["data/Sub/c.txt"] = "gamma";
         b.files["manifest-sha256.txt"] += line("upper", "data/A.txt") + line("gamma", "data/Sub/c.txt");
       },
       0, {"BAG: valid bag (4 files, 20 bytes)"},
       {"warning: BAG: 4 names differing from another in the same folder only in case, which a "
        "case-insensitive file system (Windows, macOS) takes for one: data/A.txt, data/Sub, data/a.txt, "
        "data/sub"}},
      {"names-differing-in-unicode-case",
       [](Bag& b) {
         // É is C3 89 and é is C3 A9, so folding only the ASCII letters would miss this pair.
         b.files["data/\xC3\x89t\xC3\xA9.txt"] = "upper";  // Été
         b.files["data/\xC3\xA9t\xC3\xA9.txt"] = "lower";  // été
         b.files["manifest-sha256.txt"] +=
             line("upper", "data/\xC3\x89t\xC3\xA9.txt") + line("lower", "data/\xC3\xA9t\xC3\xA9.txt");
       },
       0, {"BAG: valid bag (4 files, 20 bytes)"},
       {"warning: BAG: 2 names differing from another in the same folder only in case, which a "
        "case-insensitive file system (Windows, macOS) takes for one: data/\xC3\x89t\xC3\xA9.txt, "
        "data/\xC3\xA9t\xC3\xA9.txt"}},
      {"names-differing-in-normalization",
       [](Bag& b) {
         // The two spellings are different byte strings and so two files: 10 + 8 + 10 = 28 bytes.
         // The warning names the decomposed one first because its "e" (65) sorts before the byte
         // C3.
         b.files["data/" + kNfc] = "composed";
         b.files["data/" + kNfd] = "decomposed";
         b.files["manifest-sha256.txt"] += line("composed", "data/" + kNfc) + line("decomposed", "data/" + kNfd);
       },
       0, {"BAG: valid bag (4 files, 28 bytes)"},
       {"warning: BAG: 2 names differing from another only in Unicode normalization (NFC against NFD), "
        "which some file systems take for one and others do not: data/" + kNfd + ", data/" + kNfc}},
      {"manifest-in-another-normalization",
       [](Bag& b) {
         // The disk has the composed name and the manifest the decomposed one. They must be
         // matched as one file, or the bag would have both an unlisted file and a missing one. The
         // warning names the manifest's spelling.
         b.files["data/" + kNfc] = "composed";
         b.files["manifest-sha256.txt"] += line("composed", "data/" + kNfd);
       },
       0, {"BAG: valid bag (3 files, 18 bytes)"},
       {"warning: BAG: 1 name differing from another only in Unicode normalization (NFC against NFD), "
        "which some file systems take for one and others do not: data/" + kNfd}},
      {"one-name-listed-in-two-normalizations",
       [](Bag& b) {
         // One file on disk, listed under both spellings, is counted once: 3 files, 10 + 8 = 18
         // bytes. As the digests agree, the second listing brings warnings and not a refusal.
         b.files["data/" + kNfc] = "composed";
         b.files["manifest-sha256.txt"] += line("composed", "data/" + kNfc) + line("composed", "data/" + kNfd);
       },
       0, {"BAG: valid bag (3 files, 18 bytes)"},
       {"warning: BAG: 1 path listed twice in one manifest with the same digest: data/" + kNfc,
        "warning: BAG: 1 name differing from another only in Unicode normalization (NFC against NFD), "
        "which some file systems take for one and others do not: data/" + kNfd}},
      {"system-files",
       [](Bag& b) {
         // Files of one byte each, so 10 + 4 = 14 bytes. The warning lists them in byte order of
         // their paths and not in the order added here: ".D" comes before "._", and both before
         // "d".
         for (const char* name : {"data/.DS_Store", "data/sub/Thumbs.db", "data/desktop.ini", "data/._a.txt"}) {
           b.files[name] = "x";
           b.files["manifest-sha256.txt"] += line("x", name);
         }
       },
       0, {"BAG: valid bag (6 files, 14 bytes)"},
       {"warning: BAG: 4 system files in the payload (.DS_Store, Thumbs.db, desktop.ini, ._*), which the "
        "sender's system made of its own accord: data/.DS_Store, data/._a.txt, data/desktop.ini, "
        "data/sub/Thumbs.db"}},
      {"many-system-files",
       [](Bag& b) {
         // Seven names, so that the list is cut: five are printed and the other two become "(and 2
         // more)", while the count at the start of the line stays 7.
         for (char c = '1'; c <= '7'; ++c) {
           const std::string name = std::string("data/._") + c;
           b.files[name] = "x";
           b.files["manifest-sha256.txt"] += line("x", name);
         }
       },
       0, {"BAG: valid bag (9 files, 17 bytes)"},
       {"warning: BAG: 7 system files in the payload (.DS_Store, Thumbs.db, desktop.ini, ._*), which the "
        "sender's system made of its own accord: data/._1, data/._2, data/._3, data/._4, data/._5 (and 2 "
        "more)"}},

      // Safe.
      {"link-to-a-file-outside",
       [](Bag& b) {
         b.links["data/out.txt"] = "OUT/secret.txt";
         // The digest is the true one of the file outside, so the bag would pass if the link were
         // followed. The refusal can then only come from where the link leads.
         b.files["manifest-sha256.txt"] += line("secret", "data/out.txt");
       },
       1,
       {"BAG/data/out.txt: a symbolic link leading outside the bag, not followed: its contents cannot be "
        "verified as part of the bag"},
       {}},
      {"link-to-a-folder-outside",
       [](Bag& b) {
         // Resolved from the link's folder, data/: one ".." reaches the bag, the second the
         // temporary folder, where "outside" lies beside the bag. A file secret.txt does exist
         // there, so reporting it as missing shows that the link was not entered.
         b.links["data/out"] = "../../outside";
         b.files["manifest-sha256.txt"] += line("secret", "data/out/secret.txt");
       },
       1,
       {"BAG/data/out: a symbolic link leading outside the bag, not followed: its contents cannot be "
        "verified as part of the bag",
        "BAG/data/out: not in manifest-sha256.txt",
        "BAG/data/out/secret.txt: listed in manifest-sha256.txt, missing from disk"},
       {}},
      {"link-inside",
       [](Bag& b) {
         // Relative to data/, so it leads to data/sub/b.txt, whose contents the manifest line
         // below is computed from.
         b.links["data/link"] = "sub/b.txt";
         b.files["manifest-sha256.txt"] += line("beta!", "data/link");
       },
       0, {"BAG: valid bag (3 files, 19 bytes)"}, {}},
      {"manifest-paths-outside",
       [](Bag& b) {
         // A climb from the root, an absolute path and a climb from within data/. The first and
         // third lead to the real secret.txt with its true digest, so they must be refused for the
         // path itself and not for a missing file or a mismatch.
         b.files["manifest-sha256.txt"] += line("secret", "../outside/secret.txt") + line("secret", "/etc/passwd") +
                                           line("secret", "data/../../outside/secret.txt");
       },
       1,
       {"BAG/manifest-sha256.txt: line 3: the path \"../outside/secret.txt\" does not name a payload file "
        "of the bag",
        "BAG/manifest-sha256.txt: line 4: the path \"/etc/passwd\" does not name a payload file of the bag",
        "BAG/manifest-sha256.txt: line 5: the path \"data/../../outside/secret.txt\" does not name a "
        "payload file of the bag"},
       {}},
      {"tag-manifest-path-outside",
       [](Bag& b) { b.files["tagmanifest-sha256.txt"] = line("secret", "../outside/secret.txt"); }, 1,
       {"BAG/tagmanifest-sha256.txt: line 1: the path \"../outside/secret.txt\" does not name a tag file of "
        "the bag"},
       {}},
      {"tag-file-link-outside",
       [](Bag& b) {
         b.links["bag-info.txt"] = "OUT/secret.txt";
         // The digest matches what the link leads to, so following it would make this tag file
         // verify.
         b.files["tagmanifest-sha256.txt"] = line("secret", "bag-info.txt");
       },
       1,
       {"BAG/bag-info.txt: cannot be read: open BAG/bag-info.txt: leads outside BAG"},
       {}},

      // No bag at all.
      {"no-declaration", [](Bag& b) { b.files.erase("bagit.txt"); }, 2,
       {"BAG: not a bag: open BAG/bagit.txt: No such file or directory"}, {}},
  };
  return all;
}

// The search goes on after the inserted text, so a `to` that itself contains `from` is not
// replaced again and the loop ends. `from` must not be empty, as an empty string is found at every
// position. Matching is case-sensitive, which leaves "BagIt-Version" alone when "BAG" is replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A line end closes a line and does not open another: "a\nb\n" and "a\nb" both give a and b. Empty
// text gives no lines, which is what an empty expected list is compared with, while a blank line
// in the middle is kept as an empty string.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class BagRules : public ::testing::TestWithParam<Case> {};

TEST_P(BagRules, ExitStatusAndLines) {
  const Case& c = GetParam();
  platform::TestTempDir dir;
  const std::string outside = dir.Join("outside");
  const std::string bag_path = dir.Join("bag");
  fs::create_directories(outside);
  ASSERT_TRUE(platform::WriteFile(outside + "/secret.txt", "secret").ok());
  Bag bag = validBag();
  c.change(bag);
  for (const auto& [relative, bytes] : bag.files) {
    // Paths may lie several folders deep, and folders already there are no error.
    fs::create_directories(fs::path(bag_path + "/" + relative).parent_path());
    ASSERT_TRUE(platform::WriteFile(bag_path + "/" + relative, bytes).ok());
  }
  for (const auto& [relative, target] : bag.links) {
    fs::create_directories(fs::path(bag_path + "/" + relative).parent_path());
    ASSERT_EQ(symlink(replaced(target, "OUT", outside).c_str(), (bag_path + "/" + relative).c_str()), 0);
  }
  std::vector<std::string> want_out, want_err;
  for (const std::string& l : c.out) want_out.push_back(replaced(replaced(l, "BAG", bag_path), "OUT", outside));
  for (const std::string& l : c.err) want_err.push_back(replaced(replaced(l, "BAG", bag_path), "OUT", outside));
  // None of these rules needs a digest: a quick check says the same.
  for (const std::string options : {"", "--fast "}) {
    SCOPED_TRACE(options);
    // Kept beside the bag and not in it, where the command would meet them as files of the bag.
    // The second run overwrites what the first one wrote.
    const std::string out = dir.Join("out");
    const std::string err = dir.Join("err");
    // The shell passes on the command's own exit status. If the binary cannot be started the shell
    // gives 127, which no case expects.
    const int status = std::system((std::string(ORVANE_BAG_BINARY) + " validate " + options + "'" + bag_path +
                                    "' >" + out + " 2>" + err).c_str());
    // std::system returns a wait status, not an exit code, so it has to be checked and unpacked
    // with these macros before it is compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(lines(platform::ReadAll(out)), want_out);
    EXPECT_EQ(lines(platform::ReadAll(err)), want_err);
  }
}

INSTANTIATE_TEST_SUITE_P(OneBagPerRule, BagRules, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "version-0.97" becomes version_0_97. Case names must still differ
                           // after this. The cast matters because isalnum is undefined for
                           // negative values.
                           for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace orvane
