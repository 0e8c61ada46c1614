/*
 * Reads the members of an archive through libarchive from any byte source. Open picks the formats
 * to try, hands libarchive the read, seek and skip callbacks and starts it; Next then moves to a
 * regular file and ReadData streams that file's bytes. The callbacks share one state object that
 * holds the read position. An error of the source is set as libarchive's error text, which Failure
 * turns into a Status.
 */
#include "identification/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvane::identification {

// libarchive pulls the bytes through these callbacks, so that a file and a
// member held in memory are read alike.
struct ArchiveSourceState {
  ByteSource* source;
  uint64_t position = 0;
  // Kept in the state because libarchive reads from the block after the callback has returned.
  std::vector<uint8_t> block = std::vector<uint8_t>(size_t{64} << 10);
};

namespace {

la_ssize_t ReadCallback(struct archive* a, void* user, const void** out) {
  auto* st = static_cast<ArchiveSourceState*>(user);
  size_t got = 0;
  Status s = st->source->ReadAt(st->position, st->block.size(), st->block.data(), &got);
  if (!s.ok()) {
    archive_set_error(a, EIO, "%s", s.message().c_str());
    return -1;
  }
  st->position += got;
  *out = st->block.data();
  // Zero bytes tells libarchive that the source has ended.
  return static_cast<la_ssize_t>(got);
}

la_int64_t SeekCallback(struct archive*, void* user, la_int64_t offset, int whence) {
  auto* st = static_cast<ArchiveSourceState*>(user);
  const int64_t size = static_cast<int64_t>(st->source->Size());
  int64_t to = offset;
  if (whence == SEEK_CUR) to += static_cast<int64_t>(st->position);
  // From the end, an offset of -22 in a source of 100 bytes leads to 78.
  if (whence == SEEK_END) to += size;
  if (to < 0) return ARCHIVE_FATAL;
  st->position = static_cast<uint64_t>(to);
  return to;
}

la_int64_t SkipCallback(struct archive*, void* user, la_int64_t request) {
  auto* st = static_cast<ArchiveSourceState*>(user);
  const uint64_t size = st->source->Size();
  const uint64_t left = st->position < size ? size - st->position : 0;
  // Never skips past the end: at 900 of 1,000 bytes a request for 500 skips 100, and a negative
  // request skips nothing.
  const uint64_t skip = std::min<uint64_t>(left, static_cast<uint64_t>(std::max<la_int64_t>(request, 0)));
  st->position += skip;
  return static_cast<la_int64_t>(skip);
}

}  // namespace

ArchiveKind ArchiveKindOf(std::string_view puid) {
  for (std::string_view p : {"x-fmt/263", "x-fmt/265", "fmt/484", "fmt/468", "fmt/1739"}) {
    if (puid == p) return ArchiveKind::kArchive;
  }
  for (std::string_view p : {"x-fmt/266", "x-fmt/268", "fmt/1098"}) {
    if (puid == p) return ArchiveKind::kCompressed;
  }
  return ArchiveKind::kNone;
}

Result<std::unique_ptr<ArchiveReader>> ArchiveReader::Open(ByteSource& source, ArchiveKind kind) {
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  reader->archive_ = archive_read_new();
  if (reader->archive_ == nullptr) return Status::Error("archive: out of memory");
  archive_read_support_filter_all(reader->archive_);
  // Only the formats PRONOM named: "all" would take any text for an mtree
  // listing. A compressed file that holds no TAR is one stream of data; raw
  // is allowed only there, or every damaged archive would read as "data".
  archive_read_support_format_tar(reader->archive_);
  if (kind == ArchiveKind::kCompressed) {
    archive_read_support_format_raw(reader->archive_);
  } else {
    archive_read_support_format_zip(reader->archive_);
    archive_read_support_format_7zip(reader->archive_);
    archive_read_support_format_iso9660(reader->archive_);
  }
  reader->state_ = new ArchiveSourceState{&source};
  archive_read_set_read_callback(reader->archive_, ReadCallback);
  archive_read_set_seek_callback(reader->archive_, SeekCallback);
  archive_read_set_skip_callback(reader->archive_, SkipCallback);
  archive_read_set_callback_data(reader->archive_, reader->state_);
  // The error text is copied before the reader, and the archive with it, goes.
  if (archive_read_open1(reader->archive_) != ARCHIVE_OK) return reader->Failure();
  return reader;
}

ArchiveReader::~ArchiveReader() {
  // The archive goes first, as it still holds a pointer to the state.
  if (archive_ != nullptr) archive_read_free(archive_);
  delete state_;
}

Status ArchiveReader::Failure() const {
  const char* why = archive_error_string(archive_);
  return Status::Error(std::string("archive: ") + (why != nullptr ? why : "cannot be read"));
}

Result<bool> ArchiveReader::Next(ArchiveMember* member) {
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_EOF) return false;
    // A warning still leaves a usable entry, so only worse results end the walk.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Failure();
    // Directories, links and other special entries are passed over.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = archive_entry_pathname(entry);
    member->name = name != nullptr ? name : "";
    // A raw stream has no name of its own; an empty one lets the caller choose.
    if (archive_format(archive_) == ARCHIVE_FORMAT_RAW) member->name.clear();
    member->modified = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    return true;
  }
}

// Call it after a Next that answered true; zero bytes from libarchive mark the end of that member.
Status ArchiveReader::ReadData(const std::function<bool(const uint8_t*, size_t)>& sink) {
  std::vector<uint8_t> block(size_t{64} << 10);
  for (;;) {
    const la_ssize_t n = archive_read_data(archive_, block.data(), block.size());
    if (n == 0) return Status();
    if (n < 0) return Failure();
    if (!sink(block.data(), static_cast<size_t>(n))) return Status::Stop();
  }
}

}  // namespace orvane::identification
