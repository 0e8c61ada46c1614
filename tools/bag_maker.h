// Making a bag of a folder without the server: the steps the desktop asks
// the server for (add the folder, move it to the output, checksums, "bagit",
// "commit"), run on a store of its own, through the same code.
#ifndef ORVANE_TOOLS_BAG_MAKER_H_
#define ORVANE_TOOLS_BAG_MAKER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/task_progress.h"
#include "output/bag_info.h"

namespace orvane {

struct MakeBagRequest {
  std::string source;  // a folder (its contents become the payload) or a file
  std::string dest;    // absent, or an empty folder
  // The manifests' algorithms, by job keyword, BagIt name or label
  // ("sha256", "blake2b512", "blake2b-512"); empty: sha256 and sha512.
  std::vector<std::string> algorithms;
  std::vector<BagField> info;  // bag-info.txt fields, in order
  std::string profile;         // a BagIt Profile the bag must meet; empty: none
  unsigned threads = 0;        // 0: one per processor
};

// How far a request got: refused before anything was read or written (a
// wrong request, a destination in use, a profile that cannot be read), or
// failed while the bag was being made.
struct MakeBagOutcome {
  enum class Kind { kMade, kRefused, kFailed };
  Kind kind = Kind::kMade;
  std::string message;  // kMade: "N files written and verified against their sources"
};

// The step under way and its progress, for whoever shows it.
using MakeBagStep = std::function<void(std::string_view step, TaskProgress* progress)>;

// Makes the bag: checks the request (every algorithm one that makes a
// manifest, none twice; each field as CheckBagField wants it, no
// Payload-Oxum; the profile readable; SOURCE there; DEST absent or an empty
// folder), then adds SOURCE to a store of its own, links what it holds into
// the output graph, computes the digests in one read, arranges the bag
// (where the fields and the profile are checked, before anything is written)
// and commits it to DEST: every copy verified against its digest,
// bag-info.txt (the fields, then Bag-Software-Agent, Bagging-Date and
// Payload-Oxum) and tag manifests written, bagit.txt last. `step` is told of
// each step as it starts ("adding", "checksums", "writing"), with its
// progress.
MakeBagOutcome MakeBag(const MakeBagRequest& request, const MakeBagStep& step = nullptr);

}  // namespace orvane

#endif  // ORVANE_TOOLS_BAG_MAKER_H_
