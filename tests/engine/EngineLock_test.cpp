// The engine's locks keep their nesting order, and an answer event hands one answer from the
// owner thread to the waiting task (or its fallback when the question is dropped).
#include "engine/EngineLock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace engine;

struct TLocks {
  TEngineLock save{"FCsSave", TLockRank::Save};
  TEngineLock quality{"FCsQuality", TLockRank::Quality};
  TEngineLock overwrite{"FCsOverwrite", TLockRank::Overwrite};
  TEngineLock filesOut{"FCsFilesOut", TLockRank::FilesOut};
  TEngineLock preview{"FCsPreview", TLockRank::Leaf};
  TEngineLock wic{"FCsWic", TLockRank::Leaf};
  TEngineLock threshold{"FCsMsgThreshold", TLockRank::MsgThreshold};
};

TEST(EngineLock, TheDocumentedNestingIsAllowed) {
  TLocks l;
  {
    std::lock_guard a(l.save);
    std::lock_guard b(l.quality);
    std::lock_guard c(l.overwrite);
    std::lock_guard d(l.filesOut);
    std::lock_guard e(l.threshold);
  }
  {
    std::lock_guard a(l.preview);
    std::lock_guard b(l.threshold);
  }
  std::lock_guard again(l.save);  // everything was released
}

TEST(EngineLock, TakingALockAgainstTheOrderRaisesAndLeavesItFree) {
  TLocks l;
  const auto attempt = [](TEngineLock& outer, TEngineLock& inner) {
    std::lock_guard a(outer);
    EXPECT_THROW(std::lock_guard b(inner), ELockOrderError) << outer.Name() << " then " << inner.Name();
  };
  attempt(l.overwrite, l.quality);
  attempt(l.filesOut, l.save);
  attempt(l.save, l.save);        // not re-entrant: a second lock by the same task would hang
  attempt(l.save, l.preview);     // leaf locks are taken outside saving
  attempt(l.preview, l.wic);      // and hold no other engine lock
  attempt(l.threshold, l.save);   // the log cap's lock is innermost
  // The refused locks are free for another thread.
  std::thread other([&] {
    { std::lock_guard a(l.quality); }
    std::lock_guard b(l.wic);
  });
  other.join();
}

TEST(AnswerEvent, CarriesOneAnswerPerQuestion) {
  TAnswerEvent event;
  std::atomic<bool> abandon{false};
  for (int answer : {102, 110}) {
    std::promise<int> promise = event.Prepare();
    std::thread owner([&promise, answer] { promise.set_value(answer); });
    EXPECT_EQ(event.Wait(2, abandon), answer);
    owner.join();
  }
  EXPECT_EQ(event.Wait(7, abandon), 7);  // no question pending
}

TEST(AnswerEvent, ADroppedQuestionOrAWorkerGoingAwayGivesTheFallback) {
  TAnswerEvent event;
  std::atomic<bool> abandon{false};
  { std::promise<int> dropped = event.Prepare(); }
  EXPECT_EQ(event.Wait(2, abandon), 2);

  std::promise<int> pending = event.Prepare();
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    abandon = true;
  });
  EXPECT_EQ(event.Wait(100, abandon), 100);
  closer.join();
}

}  // namespace
