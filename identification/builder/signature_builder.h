// Compiles PRONOM's published files into the engine's signature set.
//
// The files are outside input: the build reads the committed ones, and a
// user may hand the programs any newer release (or anything else). Every
// problem is an error naming the file and, where it has one, the line and
// the signature; nothing in a file makes the reading crash, loop or take
// memory out of proportion to the file.
#ifndef ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_BUILDER_H_
#define ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_BUILDER_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "identification/builder/pattern_parser.h"
#include "identification/signature_set.h"

namespace orvane::identification {

// The PRONOM files the built-in set is made from, inside their folder.
inline constexpr char kBinarySignatureFile[] = "DROID_SignatureFile_V122.xml";
inline constexpr char kContainerSignatureFile[] = "container-signature-20260119.xml";
inline constexpr char kFormatClassesFile[] = "format-classes.tsv";

// One of PRONOM's XML files: the name messages give it (the set keeps its
// last path element as the file's name) and its text.
struct SignatureXml {
  std::string name;
  std::string text;
};

// PUID to PRONOM format class ("Page Description"), which the XML lacks.
using FormatClasses = std::map<std::string, std::string, std::less<>>;

// What does not stop a file from loading, one line each, naming the file.
using LoadWarnings = std::vector<std::string>;

// The format classes file: PUID tab class per line, a header first.
Status ReadFormatClasses(const std::string& tsv, FormatClasses* classes);

// Reads the formats and their internal signatures of a binary signature file
// into `set`, which holds no formats or signatures yet; byte classes go
// through `table`, which interns into set->classes. Sets the set's binary
// source and release.
Status ReadBinarySignatures(const SignatureXml& file, const FormatClasses& classes,
                            ClassTable& table, SignatureSet* set, LoadWarnings* warnings);

// Reads the container signatures and trigger PUIDs of a container signature
// file into `set`, mapped by PUID onto set->formats. A PUID the formats lack
// still answers: it becomes a format of its own, with only its PUID and its
// class, and one warning names all such PUIDs. Sets the set's container
// source and release.
Status ReadContainerSignatures(const SignatureXml& file, const FormatClasses& classes,
                               ClassTable& table, SignatureSet* set, LoadWarnings* warnings);

// Reads the binary signature file, the container signature file and the
// format classes. The result does not depend on anything but the three
// files' contents.
Result<SignatureSet> BuildSignatureSet(const std::string& binary_xml,
                                       const std::string& container_xml,
                                       const std::string& classes_tsv,
                                       LoadWarnings* warnings = nullptr);

// The same from the three files of kBinarySignatureFile & co. in `folder`.
Result<SignatureSet> BuildSignatureSetFromFolder(const std::string& folder,
                                                 LoadWarnings* warnings = nullptr);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_BUILDER_H_
