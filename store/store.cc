#include "store/store.h"

#include <cstdint>

#include "store/query.h"

namespace orvane {

int32_t RecordCount(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types) {
  queryFunc match = jointQuery(parseQuery(query), recordTypQuery(types));
  int32_t count = 0;
  store.Walk(start, graph, [&](Record& r, int32_t, int32_t) {
    if (match(r)) ++count;
    return Status();
  });
  return count;
}

int64_t TotalVolume(Store& store, int32_t start, v1::GraphType graph, std::string_view query) {
  queryFunc match = parseQuery(query);
  int64_t volume = 0;
  store.Walk(start, graph, [&](Record& r, int32_t, int32_t) {
    // Sizes come from clients too; a sum past the largest value stays there
    // rather than wrapping round to a negative volume.
    if (match(r) && __builtin_add_overflow(volume, r.size, &volume)) {
      volume = r.size > 0 ? INT64_MAX : INT64_MIN;
    }
    return Status();
  });
  return volume;
}

}  // namespace orvane
