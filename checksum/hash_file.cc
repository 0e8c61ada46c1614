#include "checksum/hash_file.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/file_reader.h"

namespace orvane::checksum {
namespace {

using Block = Result<std::span<const uint8_t>>;

// Reading and hashing overlap: a reader thread fetches block k+1 while the
// digest consumes block k, so a fast digest (CRC-32, XXH64) runs at the speed
// of reading instead of the sum of both. The reader's two buffers bound what
// is in flight to two blocks.
class Pipeline {
 public:
  explicit Pipeline(platform::FileReader& reader) : reader_(reader) {
    thread_ = std::thread([this] { produce(); });
  }
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next block, in order; the previous one may no longer be used.
  Block next() {
    std::unique_lock<std::mutex> lock(mu_);
    if (taken_ > 0) {
      ++finished_;  // the block handed out last is done with
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return slots_[taken_ % 2].has_value(); });
    Block block = std::move(*slots_[taken_ % 2]);
    slots_[taken_ % 2].reset();
    ++taken_;
    return block;
  }

 private:
  void produce() {
    for (uint64_t k = 0;; ++k) {
      {
        // Block k reuses the buffer of block k-2, which must be finished.
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [&] { return stopping_ || finished_ + 2 > k; });
        if (stopping_) return;
      }
      Block block = reader_.Next();
      const bool last = !block.ok() || block.value().empty();
      {
        std::lock_guard<std::mutex> lock(mu_);
        slots_[k % 2].emplace(std::move(block));
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  platform::FileReader& reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<Block> slots_[2];  // guarded by mu_
  uint64_t taken_ = 0;             // guarded by mu_: blocks handed out
  uint64_t finished_ = 0;          // guarded by mu_: blocks done with
  bool stopping_ = false;          // guarded by mu_
  std::thread thread_;
};

}  // namespace

Result<std::vector<std::string>> HashFile(std::span<Digest* const> digests, const std::string& path,
                                          TaskProgress* progress) {
  Result<platform::FileReader> reader = platform::FileReader::Open(path);
  if (!reader.ok()) return reader.status();
  for (Digest* digest : digests) digest->Reset();
  auto consume = [&](std::span<const uint8_t> block) {
    for (Digest* digest : digests) digest->Write(block.data(), block.size());
    if (progress != nullptr) progress->Add(static_cast<int64_t>(block.size()));
  };
  if (reader.value().opened().size < static_cast<off_t>(platform::FileReader::kBlockSize)) {
    // A file of one block gains nothing from reading ahead, and a thread
    // per file would cost a collection of small files more than its digests.
    for (;;) {
      const Block block = reader.value().Next();
      if (!block.ok()) return block.status();
      if (block.value().empty()) break;
      consume(block.value());
    }
  } else {
    Pipeline pipeline(reader.value());
    for (;;) {
      const Block block = pipeline.next();
      if (!block.ok()) return block.status();
      if (block.value().empty()) break;
      if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
      consume(block.value());
    }
  }
  if (Status unchanged = reader.value().CheckUnchanged(); !unchanged.ok()) return unchanged;
  std::vector<std::string> sums;
  sums.reserve(digests.size());
  for (Digest* digest : digests) {
    std::string sum = digest->HexSum();
    if (sum.empty()) return platform::ReasonError("hash", path, "The checksum library failed");
    sums.push_back(std::move(sum));
  }
  return sums;
}

Result<std::string> HashFile(Digest& digest, const std::string& path, TaskProgress* progress) {
  Digest* const one[] = {&digest};
  Result<std::vector<std::string>> sums = HashFile(one, path, progress);
  if (!sums.ok()) return sums.status();
  return std::move(sums.value()[0]);
}

}  // namespace orvane::checksum
