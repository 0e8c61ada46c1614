// The built-in signature set, loaded once for every input of a fuzz run.
#ifndef ORVANE_IDENTIFICATION_FUZZ_FUZZ_ENGINE_H_
#define ORVANE_IDENTIFICATION_FUZZ_FUZZ_ENGINE_H_

#include <memory>
#include <utility>

#include "identification/identifier.h"

namespace orvane::identification {

inline const Identifier& FuzzEngine() {
  static const auto* id = [] {
    Result<std::unique_ptr<Identifier>> loaded = Identifier::LoadBuiltin();
    if (!loaded.ok()) __builtin_trap();
    return std::move(loaded).value().release();
  }();
  return *id;
}

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_FUZZ_FUZZ_ENGINE_H_
