#include "store/symbol.h"

#include <mutex>
#include <unordered_set>

namespace orvane {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Table {
  // The empty text is always known: nodes without a field read as empty texts,
  // so lookups for it must find a symbol before any field is made with it.
  Table() { texts.emplace(); }
  std::mutex mu;
  // Node-based, so element addresses stay valid as the set grows.
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;  // guarded by mu
};

Table& table() {
  // Never destroyed: symbols may be used by threads that outlive static teardown.
  static Table* t = new Table;
  return *t;
}

}  // namespace

Symbol intern(std::string_view text) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.texts.find(text);
  if (it == t.texts.end()) it = t.texts.emplace(text).first;
  return &*it;
}

Symbol findSymbol(std::string_view text) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.texts.find(text);
  return it == t.texts.end() ? nullptr : &*it;
}

Symbol emptySymbol() {
  static const Symbol empty = intern("");
  return empty;
}

}  // namespace orvane
