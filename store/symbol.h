// Interned texts for field namespaces and names. A million records carry the same
// dozen namespaces and names; storing each once keeps a record small and lets a
// lookup compare names by pointer.
#ifndef ORVANE_STORE_SYMBOL_H_
#define ORVANE_STORE_SYMBOL_H_

#include <string>
#include <string_view>

namespace orvane {

// Points at an immutable text that lives for the whole process. Two symbols are
// equal exactly when their texts are equal.
using Symbol = const std::string*;

// The symbol for text, creating it on first use. Thread-safe.
Symbol intern(std::string_view text);

// The symbol for text, or nullptr when no field has ever been made with it.
// Lookups use this so that reading never grows the table. Thread-safe.
Symbol findSymbol(std::string_view text);

// The symbol of the empty text; always present.
Symbol emptySymbol();

}  // namespace orvane

#endif  // ORVANE_STORE_SYMBOL_H_
