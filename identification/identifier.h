// The identification engine: which PRONOM formats a byte stream is, by its
// bytes, by the files inside it when it is a container, and by its name's
// extension when nothing else tells.
//
// Thread-safety: a loaded Identifier is immutable; Identify may be called
// from several threads at once.
#ifndef ORVANE_IDENTIFICATION_IDENTIFIER_H_
#define ORVANE_IDENTIFICATION_IDENTIFIER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "identification/byte_source.h"
#include "identification/signature_set.h"

namespace orvane::identification {

// The engine's own version, as written into metadata.
inline constexpr char kEngineVersion[] = "orvane-identification 1.0";

// Bytes read from each end of a file. Sequences anchored at a fixed offset
// reach at most this far in the built-in set; sequences that may lie
// anywhere are searched only within these two windows.
inline constexpr size_t kWindowSize = size_t{160} << 10;

// Warnings and bases, exactly as reported.
inline constexpr char kExtensionMismatch[] = "extension mismatch";
inline constexpr char kExtensionOnly[] = "match on extension only";
inline constexpr char kNoMatch[] = "no match";
inline constexpr char kContainerMatch[] = "container match";
inline constexpr char kUnknownId[] = "UNKNOWN";

// One identification: the namespace ("pronom"), then one value per field
// name after the first, in FieldNames() order.
using Identification = std::vector<std::string>;

struct IdentifyResult {
  std::vector<Identification> identifications;  // never empty
  // A read error met on the way; the identifications stand regardless.
  Status error;
};

// Whether signatures that search widely are tried only when their literals
// occur in the file. Off gives the same answers more slowly; it exists so
// that a test can prove that.
enum class Prefilter { kOn, kOff };

class Identifier {
 public:
  // Decodes a compact signature set (see signature_set.h).
  static Result<std::unique_ptr<Identifier>> Load(std::string_view blob,
                                                  Prefilter prefilter = Prefilter::kOn);
  // The set built into the program (linking orvane_identification_builtin).
  static Result<std::unique_ptr<Identifier>> LoadBuiltin(Prefilter prefilter = Prefilter::kOn);
  static std::unique_ptr<Identifier> FromSet(SignatureSet set, Prefilter prefilter = Prefilter::kOn);

  // "namespace", "id", "format", "version", "mime", "class", "basis", "warning".
  static const std::vector<std::string>& FieldNames();

  // The files the set was built from, "binary; container".
  std::string SignatureDetails() const;

  const SignatureSet& set() const { return set_; }

  // Identifies the bytes of `source`; `name` (a path or file name) gives the
  // extension. `mime_hint` is accepted for the action's interface and not
  // used: a claimed type is no evidence.
  IdentifyResult Identify(ByteSource& source, std::string_view name,
                          std::string_view mime_hint = {}) const;

 private:
  Identifier(SignatureSet set, Prefilter prefilter);
  void BuildPrefilter();

  SignatureSet set_;
  bool prefilter_;
  // A signature that must search widely is tried only when the literals it
  // searches for (its keys) occur in the windows, which one pass over the
  // windows tells for all signatures at once.
  std::vector<uint32_t> signature_keys_start_;  // per signature, into signature_keys_
  std::vector<uint32_t> signature_keys_;
  std::vector<std::string> keys_;
  std::vector<uint32_t> key_offsets_;     // of each key's rarest byte pair
  std::vector<uint64_t> key_bitmap_;      // by that pair
  std::vector<uint32_t> bucket_start_;    // 65537 offsets into bucket_keys_
  std::vector<uint32_t> bucket_keys_;
  std::vector<std::vector<uint32_t>> formats_of_signature_;
  std::vector<bool> is_trigger_;
  // The formats listing each extension, in format order: most files of a
  // collection match no signature, and each would otherwise search every
  // format's list for its extension.
  std::unordered_map<std::string, std::vector<uint32_t>> formats_by_extension_;
};

// The extension of a path's last element, lower case, without the dot;
// empty when there is none.
std::string ExtensionOf(std::string_view path);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_IDENTIFIER_H_
