// An item check a method asked for whose validation list the reference data lacks: the
// validator refuses it, so the item is never checked. The preparation report names them.
#pragma once

#include <string>

namespace velmar {

struct UncheckedItem {
  std::string item;
  std::string list;
};

}  // namespace velmar
