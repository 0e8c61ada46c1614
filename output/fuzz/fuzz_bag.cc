// Arbitrary bytes as the tag files of a bag another tool wrote, and as a
// BagIt Profile: the input is cut at NUL bytes into bagit.txt,
// manifest-md5.txt, bag-info.txt, tagmanifest-md5.txt and a profile, which
// go into a bag with a small payload; the bag is then checked fast and in
// full, bag-info.txt is parsed and written again, and the profile is loaded
// and applied.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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
        !orvane::platform::WriteFile(*made + "/data/sub/b%25.bin", std::string(5000, 'b')).ok()) {
      __builtin_trap();
    }
    return made;
  }();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane;
  std::string parts[5];
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' && part < 4) {
      ++part;
    } else {
      parts[part] += c;
    }
  }

  const std::string& bag = BagFolder();
  const char* names[] = {"bagit.txt", "manifest-md5.txt", "bag-info.txt", "tagmanifest-md5.txt"};
  for (size_t i = 0; i < 4; ++i) {
    if (!platform::WriteFile(bag + "/" + names[i], parts[i]).ok()) __builtin_trap();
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
  if (!platform::WriteFile(profile_path, parts[4]).ok()) __builtin_trap();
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
