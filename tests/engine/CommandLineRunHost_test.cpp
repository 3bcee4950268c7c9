// The command-line host: answers given on the command line or those of a run without a user,
// owner-thread work run in order by the thread that drains the queue.
#include "engine/CommandLineRunHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace engine;

TEST(RunAnswers, ParsesEitherAnswerAndRefusesAnythingElse) {
  const auto both = ParseRunAnswers("overwrite:102,quality:101");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->Overwrite, 102);
  EXPECT_EQ(both->Quality, 101);
  const auto one = ParseRunAnswers("quality:100");
  ASSERT_TRUE(one);
  // An answer the text leaves out stays unset rather than taking a default number, so the host can
  // tell the two apart.
  EXPECT_FALSE(one->Overwrite);
  EXPECT_TRUE(ParseRunAnswers(""));
  // In turn: no colon, no number, a letter after the digit, an unknown name, nothing after the
  // last comma, no name.
  for (const char* bad : {"overwrite", "overwrite:", "overwrite:1x", "size:3", "overwrite:102,", ":5"})
    EXPECT_FALSE(ParseRunAnswers(bad)) << bad;
}

// Blocks in get() until the host fulfils the promise it was handed; a promise dropped unanswered
// would throw here instead.
int Ask(TCommandLineRunHost& host, bool overwrite) {
  std::promise<int> promise;
  auto future = promise.get_future();
  if (overwrite)
    host.AskOverwrite("/x/a.jpg", "a(2).jpg", std::move(promise));
  else
    host.AskQuality("a.jpg", std::move(promise));
  return future.get();
}

TEST(CommandLineRunHost, AnswersAsACancelledDialogWithoutGivenAnswers) {
  TCommandLineRunHost none;
  EXPECT_EQ(Ask(none, true), 2);
  EXPECT_EQ(Ask(none, false), 100);
  TCommandLineRunHost given(TRunAnswers{111, 101});
  EXPECT_EQ(Ask(given, true), 111);
  EXPECT_EQ(Ask(given, false), 101);
  // Questions are kept in the order asked, and an overwrite entry holds the first path, not the
  // suggested a(2).jpg.
  EXPECT_EQ(given.Questions(), (std::vector<std::string>{"overwrite /x/a.jpg", "quality a.jpg"}));
}

TEST(CommandLineRunHost, RunsPostedWorkInOrderOnTheDrainingThread) {
  TCommandLineRunHost host;
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      host.PostToOwner([&order, &ranOn, i] {
        order.push_back(i);
        ranOn = std::this_thread::get_id();
      });
  });
  // Joining first means all five items are queued before draining starts, and order needs no lock.
  worker.join();
  EXPECT_TRUE(host.RunUntil([&] { return order.size() == 5; }, testsupport::kHangLimit));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // The condition never holds, so false can only come from the 50 ms limit.
  EXPECT_FALSE(host.RunUntil([] { return false; }, std::chrono::milliseconds(50)));
}

}  // namespace
