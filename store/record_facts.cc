/*
 * Sorts one record's metadata tree into a RecordFacts in two passes. The first loops over the
 * top-level nodes and picks out file time, checksums, identification runs and UUIDs by interned
 * name. The second walks the tree again and gathers the descriptive fields, turning back at nodes
 * of Orvane's own namespaces, so no field lands in both. The lists are filled with views, not
 * copies, so the record has to stay in place while the facts are used.
 */
#include "store/record_facts.h"

#include <array>

#include "store/field_names.h"

namespace orvane {
namespace {

struct FactNames {
  Symbol orvane = intern("orvane");
  Symbol windows = intern("orvane_windows");
  Symbol sondrel = intern("sondrel");
  Symbol pronom = intern("pronom");
  Symbol checksum = intern("checksum");
  Symbol algorithm = intern("algorithm");
  Symbol hash = intern("hash");
  // The node of a whole run; the plain "identification" below names one result inside that run's
  // list.
  Symbol identification_node = intern("format_identification");
  Symbol signature_details = intern("signature_details");
  Symbol identifications = intern("identifications");
  Symbol identification = intern("identification");
  Symbol id = intern("id");
  Symbol format = intern("format");
  Symbol version = intern("version");
  Symbol mime = intern("mime");
  Symbol format_class = intern("class");
  Symbol basis = intern("basis");
  Symbol warning = intern("warning");
};

const FactNames& factNames() {
  // Never destroyed: abandoned background tasks may still read it at exit.
  static const FactNames* n = new FactNames;
  return *n;
}

// The symbol counterpart of IsOwnNamespace. The two lists have to name the same namespaces, or
// ReadFacts and callers of the public test would disagree about what is descriptive.
bool isOwn(Symbol ns) {
  const FactNames& n = factNames();
  return ns == n.orvane || ns == n.windows || ns == n.sondrel || ns == n.pronom;
}

// Looks at direct children only and ignores their namespace. The first match wins, and a missing
// child gives the same empty view as an empty value.
std::string_view valueOf(const MetaList& list, Symbol name) {
  for (const MetaNode& node : list) {
    if (node.field.name == name) return node.field.value;
  }
  return {};
}

void readIdentifications(const MetaNode& run, RecordFacts& facts) {
  const FactNames& n = factNames();
  facts.identified = true;
  // Each run replaces the one before it, so a later run without results leaves the list empty
  // while identified stays true.
  facts.identifications.clear();
  // The details belong to the run, not to a single result, so they are fetched once up front and
  // given to each fact, wherever they stand among the children.
  const std::string_view details = valueOf(run.children, n.signature_details);
  for (const MetaNode& list : run.children) {
    // Only lists directly under the run count. Those of an archive's members hang deeper, below
    // their own nodes, and are not entered.
    if (list.field.name != n.identifications || list.field.ns != n.sondrel) continue;
    for (const MetaNode& one : list.children) {
      if (one.field.name != n.identification) continue;
      IdentificationFact fact;
      fact.signature_details = details;
      for (const MetaNode& value : one.children) {
        const Symbol name = value.field.name;
        std::string_view* slot = name == n.id             ? &fact.puid
                                 : name == n.format       ? &fact.format
                                 : name == n.version      ? &fact.version
                                 : name == n.mime         ? &fact.mime
                                 : name == n.format_class ? &fact.format_class
                                 : name == n.basis        ? &fact.basis
                                 : name == n.warning      ? &fact.warning
                                                          : nullptr;
        // The first non-empty value of a name is kept. An empty one leaves the slot open for a
        // later sibling of the same name.
        if (slot != nullptr && slot->empty()) *slot = value.field.value;
      }
      // Added even when no child was recognized; its empty puid then makes IsUnknownFormat true.
      facts.identifications.push_back(fact);
    }
  }
}

// Descriptive fields at any depth below list, leaving Orvane's own subtrees.
// Metadata is at most kMaxMetadataDepth deep, which bounds the recursion.
void readDescriptive(const MetaList& list, RecordFacts& facts) {
  for (const MetaNode& node : list) {
    // A node without a field only groups others, so its children are read as if they stood in its
    // place.
    if (!node.hasField()) {
      readDescriptive(node.children, facts);
      continue;
    }
    // Skips the whole subtree, including any foreign field nested in it.
    if (isOwn(node.field.ns)) continue;
    facts.descriptive.push_back(
        {node.field.nsText(), node.field.nameText(), node.field.value, node.field.ns, node.field.name});
    readDescriptive(node.children, facts);
  }
}

}  // namespace

bool IsOwnNamespace(std::string_view ns) {
  return ns == "orvane" || ns == "orvane_windows" || ns == "sondrel" || ns == "pronom";
}

void ReadFacts(const Record& record, RecordFacts& facts) {
  const FactNames& n = factNames();
  // The caller may pass facts still holding another record, so each member is reset before
  // reading.
  facts.modified = {};
  facts.checksums.clear();
  facts.identifications.clear();
  facts.identified = false;
  facts.uuids.clear();
  facts.descriptive.clear();
  // Kept apart from modified being empty, because a time found with an empty value also ends the
  // search.
  bool timed = false;
  for (const MetaNode& node : record.metadata) {
    // The file times stand in a node of their own; looking only there, not
    // through every identification's subtree, halves the time of a read.
    if (node.field.ns == names().windows && !timed) {
      // The time may be the top-level node itself or lie beneath it. A file-time node without one
      // leaves timed false, so the next such node is tried.
      if (node.field.name == names().write) {
        facts.modified = node.field.value;
        timed = true;
      } else if (const std::string* modified = firstValue(node.children, names().windows, names().write)) {
        facts.modified = *modified;
        timed = true;
      }
    }
    if (node.field.ns != n.orvane) continue;
    if (node.field.name == n.checksum) {
      facts.checksums.push_back(
          {valueOf(node.children, n.algorithm), valueOf(node.children, n.hash)});
    } else if (node.field.name == n.identification_node) {
      // A file identified again carries its runs in order; the latest tells.
      readIdentifications(node, facts);
    } else if (node.field.nameText().starts_with("uuid")) {
      // Cuts off "uuid" and keeps the rest as the version: "uuidv4" gives "v4".
      facts.uuids.push_back({node.field.nameText().substr(4), node.field.value});
    }
  }
  readDescriptive(record.metadata, facts);
}

bool IsUnknownFormat(const IdentificationFact& identification) {
  return identification.puid.empty() || identification.puid == "UNKNOWN";
}

std::string_view RecordTypeName(int32_t typ) {
  switch (typ) {
    case v1::RECORD_TYPE_SCHEMA: return "schema";
    case v1::RECORD_TYPE_ROOT: return "root";
    case v1::RECORD_TYPE_FILE: return "file";
    case v1::RECORD_TYPE_VIRTUAL_FILE: return "virtual_file";
    case v1::RECORD_TYPE_DIRECTORY: return "directory";
    case v1::RECORD_TYPE_VIRTUAL_DIRECTORY: return "virtual_directory";
    case v1::RECORD_TYPE_ARCHIVE: return "archive";
    case v1::RECORD_TYPE_VIRTUAL_ARCHIVE: return "virtual_archive";
    default: return "unspecified";
  }
}

}  // namespace orvane
