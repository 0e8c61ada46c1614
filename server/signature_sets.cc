/*
 * Describes signature sets for clients and checks signature files before a server is started with
 * them. CheckSignatureFiles branches on files.builtin(): the built-in set is decoded afresh, while
 * named files go through LoadSignatureFiles. Both ways end in DescribeSignatureSet, which copies
 * texts and list sizes into the message. Nothing is kept between calls, so a check leaves no
 * loaded set behind.
 */
#include "server/signature_sets.h"

#include "base/wire_text.h"
#include "identification/builtin_signatures.h"

namespace orvane {

v1::SignatureSet DescribeSignatureSet(const identification::SignatureFiles& files,
                                      const identification::SignatureSet& set,
                                      const identification::LoadWarnings& warnings) {
  v1::SignatureSet out;
  out.set_binary_release(toWire(set.binary_release));
  out.set_container_release(toWire(set.container_release));
  out.set_signature_file(toWire(files.binary));
  out.set_container_signature_file(toWire(files.container));
  out.set_signature_details(toWire(set.binary_source + "; " + set.container_source));
  // The message carries only how many entries each list holds, narrowed from size_t to int32.
  out.set_formats(static_cast<int32_t>(set.formats.size()));
  out.set_signatures(static_cast<int32_t>(set.signatures.size()));
  out.set_container_signatures(static_cast<int32_t>(set.containers.size()));
  for (const std::string& warning : warnings) out.add_warnings(toWire(warning));
  return out;
}

v1::SignatureSet DescribeBuiltinSignatureSet() {
  const Result<identification::SignatureSet> set =
      identification::DecodeSignatureSet(identification::BuiltinSignatureSet());
  // A failed decode is not reported: the caller gets a default message, with empty texts and
  // counts of 0.
  if (!set.ok()) return {};
  return DescribeSignatureSet({}, set.value(), {});
}

v1::CheckSignatureFilesResponse CheckSignatureFiles(const identification::SignatureFiles& files) {
  v1::CheckSignatureFilesResponse response;
  if (files.builtin()) {
    *response.mutable_set() = DescribeBuiltinSignatureSet();
    return response;
  }
  const Result<identification::LoadedSignatures> loaded = identification::LoadSignatureFiles(files);
  if (!loaded.ok()) {
    // On refusal the set field stays unset, so the answer holds either an error or a description.
    response.set_error(toWire(loaded.message()));
    return response;
  }
  *response.mutable_set() = DescribeSignatureSet(files, loaded.value().set, loaded.value().warnings);
  return response;
}

}  // namespace orvane
