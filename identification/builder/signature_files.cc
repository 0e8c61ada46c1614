#include "identification/builder/signature_files.h"

#include <map>
#include <utility>

#include "identification/builtin_signatures.h"
#include "platform/file_reader.h"

namespace orvane::identification {
namespace {

Result<SignatureXml> ReadSignatureFile(const std::string& path) {
  Result<std::string> text = platform::ReadSmallFile(path, kMaxSignatureFileBytes);
  if (!text.ok()) {
    // The reader's "File too large" does not say what the limit is.
    if (text.message().find("File too large") != std::string::npos) {
      return Status::Error(path + ": larger than 256 MiB, which no signature file is");
    }
    return text.status();
  }
  return SignatureXml{path, std::move(text).value()};
}

// Copies the built-in container signatures into `set`, whose byte classes
// and formats differ: each class is interned again and each format found
// again by PUID.
void AdoptContainers(const SignatureSet& builtin, ClassTable& table, SignatureSet* set,
                     LoadWarnings* warnings) {
  std::map<std::string, uint32_t, std::less<>> by_puid;
  for (uint32_t i = 0; i < set->formats.size(); ++i) by_puid.emplace(set->formats[i].puid, i);
  std::vector<std::string> added;
  auto format_of = [&](uint32_t builtin_format) {
    const Format& old = builtin.formats[builtin_format];
    auto [it, is_new] = by_puid.emplace(old.puid, static_cast<uint32_t>(set->formats.size()));
    if (is_new) {
      Format f;
      f.puid = old.puid;
      f.format_class = old.format_class;
      set->formats.push_back(std::move(f));
      added.push_back(old.puid);
    }
    return it->second;
  };
  auto remap = [&](Signature& sig) {
    for (ByteSequence& seq : sig.sequences) {
      for (SubSequence& sub : seq.subsequences) {
        for (Segment& seg : sub.segments) {
          for (Alternative& alt : seg.alternatives) {
            for (uint16_t& k : alt.classes) {
              if (k != 0) k = static_cast<uint16_t>(table.Intern(builtin.classes[k - 1]) + 1);
            }
          }
        }
      }
    }
  };
  for (ContainerSignature c : builtin.containers) {
    for (ContainerFile& f : c.files) {
      for (Signature& sig : f.signatures) remap(sig);
    }
    for (uint32_t& format : c.formats) format = format_of(format);
    set->containers.push_back(std::move(c));
  }
  for (Trigger t : builtin.triggers) {
    auto it = by_puid.find(builtin.formats[t.format].puid);
    if (it == by_puid.end()) continue;
    t.format = it->second;
    set->triggers.push_back(t);
  }
  set->container_source = builtin.container_source;
  set->container_release = builtin.container_release;
  if (!added.empty()) {
    std::string line = set->binary_source + ": lacks PUIDs that the built-in container signatures answer:";
    for (size_t i = 0; i < added.size(); ++i) line += (i ? ", " : " ") + added[i];
    warnings->push_back(std::move(line));
  }
}

}  // namespace

Result<LoadedSignatures> LoadSignatureFiles(const SignatureFiles& files) {
  Result<SignatureSet> decoded = DecodeSignatureSet(BuiltinSignatureSet());
  if (!decoded.ok()) return Status::Error("built-in signature set: " + decoded.message());
  const SignatureSet& builtin = decoded.value();
  FormatClasses classes;
  for (const Format& f : builtin.formats) classes.emplace(f.puid, f.format_class);

  LoadedSignatures loaded;
  SignatureSet& set = loaded.set;
  if (files.binary.empty()) {
    // The built-in binary part as it stands; the container part is read
    // onto it, its classes added to the built-in ones.
    set.binary_source = builtin.binary_source;
    set.binary_release = builtin.binary_release;
    set.classes = builtin.classes;
    set.signatures = builtin.signatures;
    set.formats = builtin.formats;
  }
  ClassTable table(&set.classes);
  if (!files.binary.empty()) {
    Result<SignatureXml> xml = ReadSignatureFile(files.binary);
    if (!xml.ok()) return xml.status();
    Status s = ReadBinarySignatures(xml.value(), classes, table, &set, &loaded.warnings);
    if (!s.ok()) return s;
  }
  if (files.container.empty()) {
    AdoptContainers(builtin, table, &set, &loaded.warnings);
  } else {
    Result<SignatureXml> xml = ReadSignatureFile(files.container);
    if (!xml.ok()) return xml.status();
    Status s = ReadContainerSignatures(xml.value(), classes, table, &set, &loaded.warnings);
    if (!s.ok()) return s;
  }
  if (table.overflowed()) return Status::Error("the signature files hold more than 65534 distinct byte classes");

  // The compact form's decoder checks every index: what it accepts is safe
  // to match with, whatever the files held.
  Result<SignatureSet> checked = DecodeSignatureSet(EncodeSignatureSet(set));
  if (!checked.ok()) return Status::Error("the signature files make an inconsistent set: " + checked.message());
  checked.value().binary_release = set.binary_release;
  checked.value().container_release = set.container_release;
  set = std::move(checked).value();
  return loaded;
}

}  // namespace orvane::identification
