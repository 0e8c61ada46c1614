// Fixtures for the identification tests: small signature files, OLE2 and ZIP
// containers built in memory or in a temp folder.
#ifndef ORVANE_IDENTIFICATION_TESTS_TEST_FILES_H_
#define ORVANE_IDENTIFICATION_TESTS_TEST_FILES_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "identification/identifier.h"
#include "identification/signature_set.h"

namespace orvane::identification::testing {

// A DROID binary signature file around the given <InternalSignature> and
// <FileFormat> elements.
std::string BinaryXml(const std::string& signatures, const std::string& formats);

// A container signature file around the given <ContainerSignature>,
// <FileFormatMapping> and <TriggerPuid> elements.
std::string ContainerXml(const std::string& signatures, const std::string& mappings,
                         const std::string& triggers);

// Builds the set or fails the test.
SignatureSet BuildSet(const std::string& binary_xml, const std::string& container_xml = "",
                      const std::string& classes_tsv = "puid\tclass\n");

std::unique_ptr<Identifier> BuildIdentifier(const std::string& binary_xml,
                                            const std::string& container_xml = "",
                                            const std::string& classes_tsv = "puid\tclass\n");

// A compound file with 512-byte sectors holding the streams at its root.
// Layout, for tests that damage it: sector 0 (offset 512) is the FAT,
// sector 1 (offset 1024) the directory (four entries, so at most three
// streams), then each stream's sectors in order. The mini-stream cutoff is 0,
// so every stream lives in regular sectors.
// Writes the header of a version-3 OLE2 file (512-byte sectors) into the
// first 512 bytes of `file`: `fat_sectors` FAT sectors, the directory starting
// at sector `directory`, no mini stream.
void PutOleHeader(std::string& file, uint32_t fat_sectors, uint32_t directory);

std::string OleFile(const std::vector<std::pair<std::string, std::string>>& streams);

// A ZIP archive of the entries, in order, deflated except those named in
// `stored` (an ODF "mimetype" entry must be stored, first, for the byte
// signatures that look for it at offset 30).
std::string ZipFile(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& stored = {});

// A minimal OpenDocument package: "mimetype" stored first, then a manifest
// and a content.xml declaring `version` ("1.2") for the given media type
// ("application/vnd.oasis.opendocument.text").
std::string OdfFile(const std::string& media_type, const std::string& version);

// The built-in set, loaded once for the whole test program.
const Identifier& Builtin();

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// Identifies bytes in memory under a name.
IdentifyResult IdentifyBytes(const Identifier& id, const std::string& bytes,
                             const std::string& name);

// The "id" values of a result, in order.
std::vector<std::string> Ids(const IdentifyResult& r);

// The folder of PRONOM's files, or empty when this checkout has none.
std::string PronomDir();

}  // namespace orvane::identification::testing

#endif  // ORVANE_IDENTIFICATION_TESTS_TEST_FILES_H_
