#include "identification/ole2_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane::identification {
namespace {

constexpr uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kEntrySize = 128;
// The mini stream holds only streams below the cutoff (4 KiB each); a root
// claiming more than this is read no further.
constexpr uint64_t kMaxMiniStream = uint64_t{16} << 20;

uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Status Corrupt(std::string_view what) { return Status::Error("OLE2: " + std::string(what)); }

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

Result<std::unique_ptr<Ole2Reader>> Ole2Reader::Open(ByteSource& source) {
  std::unique_ptr<Ole2Reader> r(new Ole2Reader(source));
  Status s = r->ReadHeader();
  if (s.ok()) s = r->ReadDirectory();
  if (!s.ok()) return s;
  return r;
}

Status Ole2Reader::ReadHeader() {
  uint8_t h[512];
  if (source_.Size() < sizeof h) return Corrupt("short header");
  Status s = ReadExactly(source_, 0, sizeof h, h);
  if (!s.ok()) return s;
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return Corrupt("not a compound file");
  sector_shift_ = U16(h + 0x1E);
  mini_shift_ = U16(h + 0x20);
  if (sector_shift_ < 7 || sector_shift_ > 16 || mini_shift_ < 2 || mini_shift_ >= sector_shift_) {
    return Corrupt("bad sector size");
  }
  const uint64_t sector_size = uint64_t{1} << sector_shift_;
  sector_count_ = source_.Size() / sector_size;  // sector n lies at (n + 1) * size
  const uint32_t fat_count = U32(h + 0x2C);
  first_directory_ = U32(h + 0x30);
  mini_cutoff_ = U32(h + 0x38);
  first_mini_fat_ = U32(h + 0x3C);
  mini_fat_sectors_ = U32(h + 0x40);
  uint32_t difat_sector = U32(h + 0x44);
  const uint32_t difat_count = U32(h + 0x48);

  // No FAT needs more sectors than it takes to map every sector of the file.
  const uint64_t per_sector = sector_size / 4;
  const uint64_t wanted = std::min<uint64_t>(fat_count, sector_count_ / per_sector + 1);
  for (int i = 0; i < 109 && fat_sectors_.size() < wanted; ++i) {
    fat_sectors_.push_back(U32(h + 0x4C + 4 * i));
  }
  std::vector<uint8_t> buf(sector_size);
  for (uint64_t steps = 0; fat_sectors_.size() < wanted && steps < difat_count &&
                           steps <= sector_count_ && difat_sector < kMaxRegularSector;
       ++steps) {
    if (difat_sector >= sector_count_) return Corrupt("DIFAT sector out of range");
    s = ReadExactly(source_, (uint64_t{difat_sector} + 1) << sector_shift_, buf.size(), buf.data());
    if (!s.ok()) return s;
    for (uint64_t i = 0; i + 1 < per_sector && fat_sectors_.size() < wanted; ++i) {
      fat_sectors_.push_back(U32(buf.data() + 4 * i));
    }
    difat_sector = U32(buf.data() + sector_size - 4);
  }
  return Status();
}

Status Ole2Reader::Next(uint32_t sector, uint32_t* next) {
  const uint32_t per_sector = (1u << sector_shift_) / 4;
  const uint32_t index = sector / per_sector;
  if (index >= fat_sectors_.size()) return Corrupt("sector outside the FAT");
  if (index != cached_fat_index_) {
    const uint32_t fat_sector = fat_sectors_[index];
    if (fat_sector >= sector_count_) return Corrupt("FAT sector out of range");
    std::vector<uint8_t> raw(size_t{1} << sector_shift_);
    Status s = ReadExactly(source_, (uint64_t{fat_sector} + 1) << sector_shift_, raw.size(), raw.data());
    if (!s.ok()) return s;
    cached_fat_.resize(per_sector);
    for (uint32_t i = 0; i < per_sector; ++i) cached_fat_[i] = U32(raw.data() + 4 * i);
    cached_fat_index_ = index;
  }
  *next = cached_fat_[sector % per_sector];
  return Status();
}

Status Ole2Reader::ReadChain(uint32_t start, uint64_t max_bytes, std::string* out) {
  const size_t sector_size = size_t{1} << sector_shift_;
  uint32_t sector = start;
  // A chain never holds more sectors than the file: walking further means a
  // loop, which ends the read.
  for (uint64_t steps = 0; out->size() < max_bytes && sector < kMaxRegularSector; ++steps) {
    if (steps > sector_count_) return Corrupt("sector chain loops");
    if (sector >= sector_count_) return Corrupt("sector out of range");
    const size_t take = static_cast<size_t>(std::min<uint64_t>(sector_size, max_bytes - out->size()));
    const size_t at = out->size();
    out->resize(at + take);
    Status s = ReadExactly(source_, (uint64_t{sector} + 1) << sector_shift_, take,
                           reinterpret_cast<uint8_t*>(out->data() + at));
    if (!s.ok()) return s;
    if (out->size() >= max_bytes) break;
    s = Next(sector, &sector);
    if (!s.ok()) return s;
  }
  return Status();
}

Status Ole2Reader::ReadDirectory() {
  std::string dir;
  Status s = ReadChain(first_directory_, uint64_t{kMaxEntries} * kEntrySize, &dir);
  if (!s.ok() && dir.size() < kEntrySize) return s;
  const size_t count = dir.size() / kEntrySize;
  if (count == 0) return Corrupt("empty directory");
  struct Raw {
    std::string name;
    uint8_t type;
    uint32_t left, right, child, start;
    uint64_t size;
  };
  std::vector<Raw> raw(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(dir.data()) + i * kEntrySize;
    Raw& r = raw[i];
    const size_t name_bytes = std::min<size_t>(U16(e + 0x40), 64);
    for (size_t k = 0; k + 1 < name_bytes; k += 2) {
      const uint16_t c = U16(e + k);
      if (c == 0) break;
      if (r.name.empty() && c < 0x20) continue;
      AppendUtf8(c, &r.name);
    }
    r.type = e[0x42];
    r.left = U32(e + 0x44);
    r.right = U32(e + 0x48);
    r.child = U32(e + 0x4C);
    r.start = U32(e + 0x74);
    r.size = uint64_t{U32(e + 0x78)} | (sector_shift_ == 9 ? 0 : uint64_t{U32(e + 0x7C)} << 32);
  }
  if (raw[0].type != 5) return Corrupt("no root entry");
  root_start_ = raw[0].start;
  root_size_ = raw[0].size;

  // Siblings form a tree of their own under each storage; walk it with an
  // explicit stack, visiting each entry once whatever the links say.
  std::vector<bool> seen(count, false);
  seen[0] = true;
  struct Pending {
    uint32_t id;
    std::string prefix;
    int depth;
  };
  std::vector<Pending> stack;
  if (raw[0].child < count) stack.push_back({raw[0].child, "", 0});
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (p.id >= count || seen[p.id]) continue;
    seen[p.id] = true;
    const Raw& r = raw[p.id];
    if (r.left != kNoStream) stack.push_back({r.left, p.prefix, p.depth});
    if (r.right != kNoStream) stack.push_back({r.right, p.prefix, p.depth});
    if (r.type != 1 && r.type != 2) continue;
    Ole2Entry entry;
    entry.path = p.prefix + r.name;
    entry.is_stream = r.type == 2;
    entry.size = r.size;
    entry.start = r.start;
    if (r.type == 1 && r.child != kNoStream && p.depth + 1 < kMaxDepth) {
      stack.push_back({r.child, entry.path + "/", p.depth + 1});
    }
    entries_.push_back(std::move(entry));
  }
  return Status();
}

Status Ole2Reader::LoadMiniStream() {
  if (mini_loaded_) return Status();
  mini_loaded_ = true;
  const uint64_t sector_size = uint64_t{1} << sector_shift_;
  Status s = ReadChain(first_mini_fat_,
                       std::min<uint64_t>(uint64_t{mini_fat_sectors_} * sector_size, kMaxMiniStream),
                       &mini_fat_);
  if (!s.ok()) return s;
  return ReadChain(root_start_, std::min(root_size_, kMaxMiniStream), &mini_stream_);
}

Status Ole2Reader::MiniNext(uint32_t sector, uint32_t* next) {
  if (uint64_t{sector} * 4 + 4 > mini_fat_.size()) return Corrupt("mini sector outside the mini FAT");
  *next = U32(reinterpret_cast<const uint8_t*>(mini_fat_.data()) + uint64_t{sector} * 4);
  return Status();
}

Status Ole2Reader::ReadStream(const Ole2Entry& entry, size_t max_bytes, std::string* out) {
  out->clear();
  const uint64_t want = std::min<uint64_t>(entry.size, max_bytes);
  if (want == 0) return Status();
  if (entry.size >= mini_cutoff_) {
    Status s = ReadChain(entry.start, want, out);
    return s;
  }
  Status s = LoadMiniStream();
  if (!s.ok()) return s;
  const uint64_t mini_size = uint64_t{1} << mini_shift_;
  const uint64_t mini_count = mini_stream_.size() / mini_size;
  uint32_t sector = entry.start;
  for (uint64_t steps = 0; out->size() < want && sector < kMaxRegularSector; ++steps) {
    if (steps > mini_count || sector >= mini_count) return Corrupt("bad mini sector chain");
    const size_t take = static_cast<size_t>(std::min<uint64_t>(mini_size, want - out->size()));
    out->append(mini_stream_, static_cast<size_t>(sector * mini_size), take);
    if (out->size() >= want) break;
    s = MiniNext(sector, &sector);
    if (!s.ok()) return s;
  }
  return Status();
}

}  // namespace orvane::identification
