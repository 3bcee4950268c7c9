// Records the largest single heap allocation while it lives, and the bytes of all of them (under
// AddressSanitizer; elsewhere it records nothing, Measured() is false and the test says so).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace testsupport {

class TLargestAllocation {
 public:
  TLargestAllocation() {
    Largest().store(0);
    Total().store(0);
#if defined(__SANITIZE_ADDRESS__)
    // The runtime keeps a handful of hook slots: install once per process.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    fMeasured = installed;
#endif
    if (!fMeasured) {
      // The checks that follow cannot run here: said in the output and in the test's record.
      std::fputs("note: the largest allocation is not measured in this build (AddressSanitizer's hooks only)\n",
                 stderr);
      ::testing::Test::RecordProperty("largest_allocation", "not measured");
    }
    Active().store(true);
  }
  ~TLargestAllocation() { Active().store(false); }
  TLargestAllocation(const TLargestAllocation&) = delete;
  TLargestAllocation& operator=(const TLargestAllocation&) = delete;

  bool Measured() const { return fMeasured; }
  size_t Bytes() const { return Largest().load(); }
  // Every allocation's size added up (frees not subtracted).
  size_t TotalBytes() const { return Total().load(); }

 private:
  static std::atomic<size_t>& Largest() {
    static std::atomic<size_t> largest{0};
    return largest;
  }
  static std::atomic<size_t>& Total() {
    static std::atomic<size_t> total{0};
    return total;
  }
  static std::atomic<bool>& Active() {
    static std::atomic<bool> active{false};
    return active;
  }
  static void OnMalloc(const volatile void*, size_t size) {
    if (!Active().load(std::memory_order_relaxed)) return;
    Total().fetch_add(size, std::memory_order_relaxed);
    size_t seen = Largest().load(std::memory_order_relaxed);
    while (size > seen && !Largest().compare_exchange_weak(seen, size)) {
    }
  }
  static void OnFree(const volatile void*) {}

  bool fMeasured = false;
};

}  // namespace testsupport
