// Arbitrary bytes as the tag files of a bag another tool wrote, and as a
// BagIt Profile: the input is cut at NUL bytes into bagit.txt,
// manifest-md5.txt, bag-info.txt, tagmanifest-md5.txt, fetch.txt and a
// profile, which go into a bag with a small payload (a name in NFC and in
// NFD, two differing in case, a system file, a link inside and one out); the
// bag is then checked fast and in full, bag-info.txt is parsed and written
// again, and the profile is loaded and applied. Where bagit.txt declares a
// UTF-16 encoding, each other tag file is written as UTF-16 with a
// byte-order mark, its bytes taken as Latin-1 characters, unless it begins
// with a byte-order mark of its own: then it is written as it is, so that
// broken UTF-16 is fed too.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "output/bag_info.h"
#include "output/bag_profile.h"
#include "output/bag_validate.h"
#include "platform/file_write.h"

namespace {

// One folder for the whole run, made at the first input: the payload stays,
// the tag files are written anew for each input.
const std::string& BagFolder() {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/orvane-fuzz-bag-XXXXXX";
    if (mkdtemp(pattern) == nullptr) __builtin_trap();
    auto* made = new std::string(pattern);
    if (mkdir((*made + "/data").c_str(), 0700) != 0 || mkdir((*made + "/data/sub").c_str(), 0700) != 0) {
      __builtin_trap();
    }
    if (!orvane::platform::WriteFile(*made + "/data/a.txt", "hello\n").ok() ||
        !orvane::platform::WriteFile(*made + "/data/A.txt", "HELLO\n").ok() ||
        !orvane::platform::WriteFile(*made + "/data/caf\xC3\xA9.txt", "nfc").ok() ||
        !orvane::platform::WriteFile(*made + "/data/cafe\xCC\x81.txt", "nfd").ok() ||
        !orvane::platform::WriteFile(*made + "/data/.DS_Store", "").ok() ||
        !orvane::platform::WriteFile(*made + "/data/sub/b%25.bin", std::string(5000, 'b')).ok() ||
        symlink("sub/b%25.bin", (*made + "/data/inside").c_str()) != 0 ||
        symlink("../../", (*made + "/data/out").c_str()) != 0) {
      __builtin_trap();
    }
    return made;
  }();
  return *folder;
}

// The declared encoding of a bagit.txt text, as far as it can be read.
std::string DeclaredEncoding(const std::string& declaration) {
  constexpr std::string_view kLabel = "Tag-File-Character-Encoding: ";
  const size_t at = declaration.find(kLabel);
  if (at == std::string::npos) return "";
  const size_t start = at + kLabel.size();
  return declaration.substr(start, declaration.find_first_of("\r\n", start) - start);
}

// A tag file's bytes as the bag declares them (see the top).
std::string Encoded(const std::string& bytes, const std::string& encoding) {
  if (!encoding.starts_with("UTF-16") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return bytes;
  }
  const bool big_endian = encoding == "UTF-16BE" || (encoding == "UTF-16" && bytes.size() % 2 == 1);
  std::string out;
  if (encoding == "UTF-16") out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : bytes) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane;
  std::string parts[6];
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' && part < 5) {
      ++part;
    } else {
      parts[part] += c;
    }
  }

  const std::string& bag = BagFolder();
  const char* names[] = {"bagit.txt", "manifest-md5.txt", "bag-info.txt", "tagmanifest-md5.txt", "fetch.txt"};
  const std::string encoding = DeclaredEncoding(parts[0]);
  for (size_t i = 0; i < 5; ++i) {
    if (!platform::WriteFile(bag + "/" + names[i], i == 0 ? parts[0] : Encoded(parts[i], encoding)).ok()) {
      __builtin_trap();
    }
  }
  for (bool fast : {true, false}) {
    BagCheckOptions options;
    options.fast = fast;
    options.threads = 2;
    const BagReport report = CheckBag(bag, options);
    (void)BagReportText(bag, report);
  }

  if (Result<std::vector<BagField>> fields = ParseBagInfo(parts[2]); fields.ok()) {
    (void)BagInfoText(fields.value(), "2026-01-01", 5006, 2);
    for (const BagField& field : fields.value()) (void)CheckBagField(field.first, field.second);
  }

  const std::string profile_path = bag + "/profile.json";
  if (!platform::WriteFile(profile_path, parts[5]).ok()) __builtin_trap();
  if (Result<BagProfile> profile = LoadBagProfile(profile_path); profile.ok()) {
    PlannedBag planned;
    planned.info = {{"Source-Organization", "Fuzz"}, {"Contact-Name", parts[2].substr(0, 64)}};
    planned.manifests = {"md5"};
    planned.tag_manifests = {"md5"};
    planned.tag_files = {"bagit.txt", "bag-info.txt", "tagmanifest-md5.txt", parts[3].substr(0, 64)};
    planned.payload_files = {"data/a.txt", "data/sub/b%25.bin", parts[1].substr(0, 64)};
    (void)UnmetRequirements(profile.value(), planned);
  }
  return 0;
}
