// The query language that narrows listings, counts and volumes, its combinators,
// and the simpler filter with which a job chooses its records. Texts are parsed
// once per request into immutable predicates that any thread may apply.
#ifndef ORVANE_STORE_QUERY_H_
#define ORVANE_STORE_QUERY_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"

namespace orvane {

using queryFunc = std::function<bool(const Record&)>;
using szrngquery = std::function<bool(int64_t)>;
// Looks a record up by id; null when there is none.
using RecordLookup = std::function<const Record*(int32_t)>;

// The eight size buckets, smallest first (powers of 1024).
inline constexpr std::array<std::string_view, 8> sizeLabels = {
    "0", "<1KB", "<100KB", "<1MB", "<10MB", "<100MB", "<1GB", ">1GB"};

// The bucket label of a size in bytes.
std::string_view sizeLabel(int64_t size);

// Position of the dot that starts the extension of a path's last element, or
// npos: the last "." after the last "/" or "\".
size_t extensionDot(std::string_view path);
// The extension without its dot; empty when there is none.
std::string_view extensionOf(std::string_view path);

// Never fails: a text it cannot read gives a predicate that rejects every record.
queryFunc parseQuery(std::string_view text);

queryFunc trueQuery();
queryFunc falseQuery();
queryFunc rootQuery();
queryFunc recordTypQuery(std::vector<int32_t> types);
queryFunc jointQuery(queryFunc a, queryFunc b);
queryFunc orQuery(queryFunc a, queryFunc b);
std::function<bool(int32_t)> makeWrappedQuery(RecordLookup lookup, queryFunc q);

queryFunc sizeQuery(std::string_view values);
queryFunc sizesQuery(std::string_view values);
szrngquery toRngQuery(std::string_view label);  // empty function for an unknown label
szrngquery rngQuery(int64_t lower, int64_t upper);
queryFunc modQuery(std::string_view values);
queryFunc extQuery(std::string_view values);
queryFunc metadataQuery(std::string_view ns, std::string_view name, std::string_view values);
// Each item is identifiers joined with "+", as the multiple-identification
// report names them: a file matches when one identification run gave, within
// one namespace, exactly those identifiers in that order.
queryFunc multipleIdQuery(std::string_view values);

// The job filter, compiled once: "" and "*" accept every record, "puid:ID"
// the records with a ("pronom", "puid") field of value ID, anything else none.
queryFunc parseFilter(std::string_view filter);
bool Filter(std::string_view filter, const Record& record);

}  // namespace orvane

#endif  // ORVANE_STORE_QUERY_H_
