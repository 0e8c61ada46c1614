/*
 * Lists what is inside an archive as further file reports, depth first. WalkArchive starts from
 * the last report; Members reads a member once, hashing it if asked and collecting its bytes on
 * the way, then identifies it and appends its report with the archive's index as parent. A member
 * that is itself an archive is opened from the collected bytes before the next one is read. The
 * counts of members and expanded bytes are shared by all depths, so the limits hold for the whole
 * walk.
 */
#include "identification/archive_walker.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "identification/archive_reader.h"

namespace orvane::identification {
namespace {

// A member's bytes: all of them while it is small; past the limit only the
// two ends the engine reads (twice kWindowSize from the start, kWindowSize
// from the end), so a member of any size costs bounded memory.
class SpooledMember : public ByteSource {
 public:
  // At least three windows, so that when the limit is passed there is a full head of two and a
  // full tail of one to keep.
  explicit SpooledMember(uint64_t whole_limit)
      : whole_limit_(std::max<uint64_t>(whole_limit, 3 * kWindowSize)) {}

  void Append(const uint8_t* p, size_t n) {
    size_ += n;
    if (whole_) {
      data_.append(reinterpret_cast<const char*>(p), n);
      if (data_.size() <= whole_limit_) return;
      // Too large to keep: the tail starts as the last window of what came.
      whole_ = false;
      ring_.assign(data_.end() - kWindowSize, data_.end());
      ring_at_ = 0;
      data_.resize(2 * kWindowSize);
      data_.shrink_to_fit();
      return;
    }
    if (n >= kWindowSize) {
      ring_.assign(reinterpret_cast<const char*>(p) + n - kWindowSize, kWindowSize);
      ring_at_ = 0;
      return;
    }
    // Writes round the ring: with a window of 10 and ring_at_ at 8, five bytes fill 8 and 9, then
    // 0 to 2, and ring_at_ becomes 3, the oldest byte.
    const size_t first = std::min(n, kWindowSize - ring_at_);
    std::memcpy(&ring_[ring_at_], p, first);
    std::memcpy(&ring_[0], p + first, n - first);
    ring_at_ = (ring_at_ + n) % kWindowSize;
  }

  // Puts the tail in order once everything has come.
  void Finish() {
    // Call it once, after the last Append and before ReadAt, which takes the tail to be in order.
    if (!whole_) std::rotate(ring_.begin(), ring_.begin() + static_cast<long>(ring_at_), ring_.end());
  }

  bool whole() const { return whole_; }
  uint64_t Size() const override { return size_; }

  Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) override {
    *got = 0;
    if (offset >= size_) return Status();
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    // A read past the head must lie wholly in the tail; one that touches the gap is an error, not
    // a short read.
    if (whole_ || offset + n <= data_.size()) {
      std::memcpy(out, data_.data() + offset, n);
    } else if (offset >= size_ - ring_.size()) {
      std::memcpy(out, ring_.data() + (offset - (size_ - ring_.size())), n);
    } else {
      return Status::Error("archive member: only its ends are kept");
    }
    *got = n;
    return Status();
  }

 private:
  uint64_t whole_limit_;
  uint64_t size_ = 0;
  bool whole_ = true;
  std::string data_;  // everything, or the head
  std::string ring_;  // the last kWindowSize bytes, from ring_at_ on
  size_t ring_at_ = 0;
};

std::string Bytes(uint64_t n) {
  // Units are used for exact multiples only: 1.5 GiB prints as "1536 MiB".
  if (n % (uint64_t{1} << 30) == 0) return std::to_string(n >> 30) + " GiB";
  if (n % (uint64_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

// The name of a compressed file's one stream: the file's own name without
// its last extension ("notes.txt.gz" holds "notes.txt").
std::string StreamName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t bang = path.rfind("!/");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (bang != std::string::npos && bang + 2 > start) start = bang + 2;
  std::string name = path.substr(start);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "data" : name;
}

struct Walk {
  const Identifier& identifier;
  const checksum::Algorithm* hash;
  const ArchiveLimits& limits;
  std::vector<FileReport>* reports;
  uint64_t members = 0;
  uint64_t expanded = 0;
  bool limit_reached = false;

  // The members of the archive that reports[index] is; answers the warning
  // that ended the walk early, or "".
  std::string Members(ByteSource& source, int index, ArchiveKind kind, int depth) {
    Result<std::unique_ptr<ArchiveReader>> reader = ArchiveReader::Open(source, kind);
    if (!reader.ok()) return reader.message();
    (*reports)[index].archive = true;
    // Copies, because push_back below may move the reports; for the same reason the code goes by
    // index.
    const std::string parent_path = (*reports)[index].path;
    const std::string parent_absolute = (*reports)[index].absolute_path;
    for (;;) {
      ArchiveMember m;
      Result<bool> more = reader.value()->Next(&m);
      if (!more.ok()) return more.message();
      if (!more.value()) return "";
      // Tested when one more member is found, so an archive of exactly max_members gives no
      // warning.
      if (members >= limits.max_members) {
        limit_reached = true;
        return "archive: not read to its end, limit of " + std::to_string(limits.max_members) +
               " members reached";
      }
      ++members;
      const std::unique_ptr<checksum::Digest> digest = hash != nullptr ? hash->make() : nullptr;
      SpooledMember bytes(limits.whole_member);
      bool over = false;
      const Status read = reader.value()->ReadData([&](const uint8_t* p, size_t n) {
        // The count never exceeds the limit, so the subtraction cannot wrap. With 900 of 1,000
        // used, a block of 100 passes and one of 101 stops the read.
        if (n > limits.max_expanded - expanded) {
          over = true;
          return false;
        }
        expanded += n;
        bytes.Append(p, n);
        if (digest != nullptr) digest->Write(p, n);
        return true;
      });
      // Tested before read.ok(), as the sink's stop means a limit reached and not an error of the
      // archive.
      if (over) {
        limit_reached = true;
        return "archive: not read to its end, limit of " + Bytes(limits.max_expanded) +
               " expanded reached";
      }
      if (!read.ok()) return read.message();
      bytes.Finish();

      FileReport r;
      const std::string name = m.name.empty() ? StreamName(parent_path) : m.name;
      r.path = parent_path + "!/" + name;
      if (!parent_absolute.empty()) r.absolute_path = parent_absolute + "!/" + name;
      r.size = bytes.Size();
      r.modified = m.modified;
      if (digest != nullptr) r.hash = digest->HexSum();
      r.parent = index;
      r.identifications = identifier.Identify(bytes, r.path).identifications;
      reports->push_back(std::move(r));
      const int child = static_cast<int>(reports->size()) - 1;

      const ArchiveKind inner = ArchiveKindOf((*reports)[child].identifications[0][1]);
      if (inner == ArchiveKind::kNone) continue;
      // The outermost archive is at depth 0: with max_depth 3, archives at depths 0, 1 and 2 are
      // opened.
      if (depth + 1 >= limits.max_depth) {
        AddWarning(&(*reports)[child], "archive not opened: nested deeper than " +
                                           std::to_string(limits.max_depth));
        continue;
      }
      if (!bytes.whole()) {
        AddWarning(&(*reports)[child],
                   "archive not opened: larger than " + Bytes(limits.whole_member) + " inside an archive");
        continue;
      }
      const std::string warning = Members(bytes, child, inner, depth + 1);
      if (!warning.empty()) AddWarning(&(*reports)[child], warning);
      // A limit ends the whole walk, and each enclosing archive gets the same warning; any other
      // trouble stays with the inner archive and the next member is read.
      if (limit_reached) return warning;
    }
  }
};

}  // namespace

void AddWarning(FileReport* report, const std::string& warning) {
  // Without an identification there is no field to hold the warning, and it is dropped.
  if (report->identifications.empty()) return;
  std::string& w = report->identifications[0][7];
  w += w.empty() ? warning : "; " + warning;
}

void WalkArchive(const Identifier& identifier, ByteSource& source, const checksum::Algorithm* hash,
                 const ArchiveLimits& limits, std::vector<FileReport>* reports) {
  if (reports->empty() || reports->back().identifications.empty()) return;
  const ArchiveKind kind = ArchiveKindOf(reports->back().identifications[0][1]);
  if (kind == ArchiveKind::kNone) return;
  // Taken before the walk appends reports, so the warning goes to the archive itself.
  const int index = static_cast<int>(reports->size()) - 1;
  Walk walk{identifier, hash, limits, reports};
  const std::string warning = walk.Members(source, index, kind, 0);
  if (!warning.empty()) AddWarning(&(*reports)[index], warning);
}

}  // namespace orvane::identification
