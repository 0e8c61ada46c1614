// orvane-build-signatures PRONOM_FOLDER OUTPUT: compiles the PRONOM files of
// the folder into the engine's compact signature set.
#include <cstdio>
#include <fstream>
#include <string>

#include "identification/builder/signature_builder.h"
#include "identification/signature_set.h"

// Exits with 2 on wrong usage, 1 when the build or the write fails, and 0 on success; all messages
// go to stderr.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PRONOM_FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  orvane::identification::LoadWarnings warnings;
  const orvane::Result<orvane::identification::SignatureSet> built =
      orvane::identification::BuildSignatureSetFromFolder(argv[1], &warnings);
  // Printed before the result is checked, so warnings gathered ahead of a failure still show.
  for (const std::string& warning : warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  if (!built.ok()) {
    std::fprintf(stderr, "%s\n", built.message().c_str());
    return 1;
  }
  const orvane::identification::SignatureSet& set = built.value();
  const std::string blob = orvane::identification::EncodeSignatureSet(set);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
  // close() flushes what the stream still buffers, so the test below catches a failed open as well
  // as a write refused only at the end.
  out.close();
  if (!out) {
    std::fprintf(stderr, "write %s: failed\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "%zu formats, %zu signatures, %zu container signatures, %zu bytes\n",
               set.formats.size(), set.signatures.size(), set.containers.size(), blob.size());
  return 0;
}
