/*
 * Reads ZIP archives out of a ByteSource with libzip. Open first checks the end records itself,
 * then wraps the source in a SourceState that libzip drives through Callback, and indexes the
 * entry names. Has answers from that index, while Read goes back through Callback to the source,
 * so the source must outlive the reader. The archive owns the SourceState, and discarding it in
 * the destructor frees both.
 */
#include "identification/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orvane::identification {
namespace {

// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t U64(const uint8_t* p) { return uint64_t{U32(p)} | uint64_t{U32(p + 4)} << 32; }

Status Bad(std::string_view what) { return Status::Error("ZIP: " + std::string(what)); }

// The central directory as the end records describe it, checked against the
// file before libzip sees it.
Status CheckEndRecords(ByteSource& source) {
  const uint64_t size = source.Size();
  // The end record is 22 bytes plus a comment of at most 65535, so it must begin within this tail.
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 65535 + 22));
  if (tail < 22) return Bad("too short");
  std::vector<uint8_t> buf(tail);
  Status s = ReadExactly(source, size - tail, tail, buf.data());
  if (!s.ok()) return s;
  // Starts one past the last place a 22-byte record fits; the decrement in the loop condition
  // brings it there. With a tail of 22 only offset 0 is tried.
  size_t at = tail - 22 + 1;
  while (at-- > 0) {
    if (buf[at] == 'P' && buf[at + 1] == 'K' && buf[at + 2] == 5 && buf[at + 3] == 6) break;
  }
  // When nothing matches, the final test still decrements `at` from 0, which wraps it to the
  // largest size_t.
  if (at == static_cast<size_t>(-1)) return Bad("no end of central directory");
  uint64_t entries = buf[at + 10] | buf[at + 11] << 8;
  uint64_t cd_size = U32(&buf[at + 12]);
  uint64_t cd_offset = U32(&buf[at + 16]);
  // A ZIP64 locator takes the 20 bytes right before the end record and holds, at offset 8, the
  // position of the ZIP64 record. That record's 64-bit values replace all three read above.
  if (at >= 20 && U32(&buf[at - 20]) == 0x07064b50) {
    const uint64_t z64 = U64(&buf[at - 20 + 8]);
    uint8_t rec[56];
    if (z64 > size || !ReadExactly(source, z64, sizeof rec, rec).ok() || U32(rec) != 0x06064b50) {
      return Bad("bad ZIP64 end record");
    }
    entries = U64(rec + 32);
    cd_size = U64(rec + 40);
    cd_offset = U64(rec + 48);
  }
  if (cd_size > ZipReader::kMaxCentralDirectory) return Bad("central directory too large");
  // Every central entry takes at least 46 bytes.
  if (entries > cd_size / 46 + 1) return Bad("more entries than the directory can hold");
  // The first test keeps the subtraction from wrapping, and no sum is formed that could overflow.
  // With size 100 and offset 90, a directory of 20 bytes fails because only 10 remain.
  if (cd_offset > size || cd_size > size - cd_offset) return Bad("central directory outside the file");
  return Status();
}

// libzip reads the archive through this, so it never needs a path and works
// on bytes in memory as well.
struct SourceState {
  // Borrowed, never freed here.
  ByteSource* source;
  uint64_t position = 0;
  zip_error_t error;
  // libzip only carries an error code; the source's own failure is kept here
  // so that the reader can answer it instead of a bare "Read error".
  Status read_failure;
};

// Serves libzip's requests one command at a time. A failing command stores its reason in `error`
// and returns -1; libzip then fetches it with ZIP_SOURCE_ERROR.
zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* st = static_cast<SourceState*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      st->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      size_t got = 0;
      Status s = st->source->ReadAt(st->position, static_cast<size_t>(len), static_cast<uint8_t*>(data), &got);
      if (!s.ok()) {
        // Only the first failure is kept, so later ones cannot hide the cause.
        if (st->read_failure.ok()) st->read_failure = std::move(s);
        zip_error_set(&st->error, ZIP_ER_READ, EIO);
        return -1;
      }
      // Advances by what was really read, which may be less than `len`.
      st->position += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* zs = static_cast<zip_stat_t*>(data);
      zip_stat_init(zs);
      zs->size = st->source->Size();
      zs->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&st->error, data, len);
    // The last command for this state: `st` is gone afterwards.
    case ZIP_SOURCE_FREE:
      zip_error_fini(&st->error);
      delete st;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // Resolves the offset against the start, the position or the end, and refuses targets
      // outside the source. On refusal the position stays as it was.
      const zip_int64_t to = zip_source_seek_compute_offset(
          st->position, st->source->Size(), data, len, &st->error);
      if (to < 0) return -1;
      st->position = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(st->position);
    case ZIP_SOURCE_SUPPORTS:
      // No write commands are listed, in keeping with the read-only open below. The -1 ends the
      // argument list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

Result<std::unique_ptr<ZipReader>> ZipReader::Open(ByteSource& source) {
  Status s = CheckEndRecords(source);
  if (!s.ok()) return s;
  // On the heap because libzip keeps using it after Open returns, until ZIP_SOURCE_FREE.
  auto* state = new SourceState{&source, 0, {}, {}};
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zs = zip_source_function_create(Callback, state, &error);
  // No source was made that could free the state, so it is released by hand here.
  if (zs == nullptr) {
    zip_error_fini(&state->error);
    delete state;
    zip_error_fini(&error);
    return Bad("cannot read");
  }
  zip_t* archive = zip_open_from_source(zs, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // Copied out before zip_source_free, which deletes `state`. The source's own failure is
    // preferred to libzip's text.
    Status failure = state->read_failure.ok() ? Bad(zip_error_strerror(&error)) : state->read_failure;
    zip_source_free(zs);  // frees state through ZIP_SOURCE_FREE
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);
  std::unique_ptr<ZipReader> reader(new ZipReader());
  // From here the reader's destructor closes the archive. On success the archive has also taken
  // over `zs`, so it is not freed separately.
  reader->archive_ = archive;
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // Names are taken as raw bytes, without conversion, so lookups must use the bytes stored in
    // the archive.
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name != nullptr) reader->names_.emplace(name, static_cast<uint64_t>(i));
  }
  return reader;
}

ZipReader::~ZipReader() {
  // Closes without writing anything back.
  if (archive_ != nullptr) zip_discard(archive_);
}

// A name ending in "/" also matches as a folder: "word/" is found when only "word/document.xml"
// exists, while "word" is not.
bool ZipReader::Has(const std::string& name) const {
  if (names_.count(name)) return true;
  if (name.empty() || name.back() != '/') return false;
  for (const auto& [entry, index] : names_) {
    if (entry.compare(0, name.size(), name) == 0) return true;
  }
  return false;
}

// Reads at most `max_bytes` of the entry. OK with `*whole` false means the limit was reached or
// the data broke off.
Status ZipReader::Read(const std::string& name, size_t max_bytes, std::string* out, bool* whole) {
  out->clear();
  *whole = false;
  auto it = names_.find(name);
  if (it == names_.end()) return Bad("no entry " + name);
  zip_file_t* f = zip_fopen_index(archive_, it->second, 0);
  if (f == nullptr) return Bad("cannot open entry " + name);
  out->resize(max_bytes);
  size_t got = 0;
  // zip_fread may return less than asked for, so it is called until the buffer is full, the entry
  // ends or an error occurs.
  while (got < max_bytes) {
    const zip_int64_t r = zip_fread(f, out->data() + got, max_bytes - got);
    // A damaged entry still gives what decompressed before the damage.
    if (r < 0) break;
    // The end counts only when a read returns 0. An entry of 100 bytes read with a limit of 100
    // leaves `*whole` false; a limit of 101 sets it.
    if (r == 0) {
      *whole = true;
      break;
    }
    got += static_cast<size_t>(r);
  }
  zip_fclose(f);
  // Cuts off the unused part of the buffer, which was sized for the limit.
  out->resize(got);
  return Status();
}

}  // namespace orvane::identification
