/*
 * Joins the unchecked items of several validators in argument order, keeping duplicates.
 */
#include "plugin/mode_processor.h"

namespace velmar {

std::vector<UncheckedItem> CollectUnchecked(
    std::initializer_list<const EpisodeValidator*> validators) {
  std::vector<UncheckedItem> items;
  for (const EpisodeValidator* validator : validators) {
    // A processor holds a null validator until its Initialise has run.
    if (validator == nullptr) continue;
    items.insert(items.end(), validator->unchecked().begin(), validator->unchecked().end());
  }
  return items;
}

}  // namespace velmar
