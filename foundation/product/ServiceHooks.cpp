// The stored statistics category and the translation hook.
#include "foundation/product/ServiceHooks.h"

#include <atomic>
#include <mutex>

namespace foundation {
namespace {

// Holds two process-wide settings that any thread may change: a category text under a mutex and a
// translation function in an atomic pointer.
std::mutex gCategoryLock;
std::string gCategory = "Category";
std::atomic<TTranslateTextHook> gTranslate{nullptr};

}  // namespace

void SetStatsCategory(std::string_view category) {
  std::lock_guard lock(gCategoryLock);
  gCategory = std::string(category);
}

std::string StatsCategory() {
  std::lock_guard lock(gCategoryLock);
  return gCategory;
}

void SetTranslateTextHook(TTranslateTextHook hook) { gTranslate = hook; }

std::string TranslateViaHook(std::string_view text) {
  // Read once, so that a hook cleared by another thread after the test cannot be called as null.
  TTranslateTextHook hook = gTranslate;
  return hook ? hook(text) : std::string(text);
}

}  // namespace foundation
