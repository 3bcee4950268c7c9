// Decoding apart: the child's answer comes back; a crash, a hang, a child that spins past its
// processor-time share, a cancel or a child past its address space fails the call alone; the child can open no file (but those beneath folders it
// was given, for reading), start no process and reach no network, but may run threads of its own.
#include "platform/IsolatedRun.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

TEST(IsolatedRun, HandsBackWhatTheChildWrote) {
  std::vector<uint8_t> big(3 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  const TIsolatedResult r = RunIsolated([&](TIsolatedOutput& out) { return out.Write("head", 4) && out.Write(big); });
  ASSERT_EQ(r.End, TIsolatedEnd::ieAnswered);
  ASSERT_EQ(r.Output().size(), big.size() + 4);
  EXPECT_EQ(std::string(r.Output().begin(), r.Output().begin() + 4), "head");
  EXPECT_TRUE(std::equal(big.begin(), big.end(), r.Output().begin() + 4));
}

// A child that cannot get through its start (stuck on a lock another thread held when it was
// made) is made again: the call answers as if nothing happened, and the stuck child is gone.
std::atomic<int>* gChildrenMade = nullptr;

void StallTheFirstChild() {
  if (gChildrenMade->fetch_add(1) == 0)
    for (;;) pause();
}

TEST(IsolatedRun, AChildStuckBeforeItsWorkIsMadeAgain) {
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  gChildrenMade = new (shared) std::atomic<int>(0);
  SetIsolatedChildStartHook(StallTheFirstChild);
  const auto begun = std::chrono::steady_clock::now();
  const TIsolatedResult r = RunIsolated([](TIsolatedOutput& out) { return out.Write("ok", 2); });
  SetIsolatedChildStartHook(nullptr);
  EXPECT_EQ(r.End, TIsolatedEnd::ieAnswered);
  EXPECT_EQ(std::string(r.Output().begin(), r.Output().end()), "ok");
  EXPECT_EQ(gChildrenMade->load(), 2);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind
  munmap(shared, sizeof(std::atomic<int>));
}

TEST(IsolatedRun, ACrashAHangASpinARefusalOrACancelFailsTheCallAndLeavesNoChild) {
  TIsolationLimits quick;
  quick.TimeLimitMs = 300;
  struct TCase {
    const char* what;
    TIsolatedWork work;
    TIsolatedEnd end;
    int signal;
  };
  const std::vector<TCase> cases = {
      {"abort", [](TIsolatedOutput&) -> bool { std::abort(); }, TIsolatedEnd::ieCrashed, SIGABRT},
      {"segv", [](TIsolatedOutput&) { return raise(SIGSEGV) == 0 && false; }, TIsolatedEnd::ieCrashed, SIGSEGV},
      {"hang", [](TIsolatedOutput&) { for (volatile bool spin = true; spin;) {} return true; },
       TIsolatedEnd::ieTimedOut, 0},
      {"refusal", [](TIsolatedOutput&) { return false; }, TIsolatedEnd::ieRefused, 0},
      {"throw", [](TIsolatedOutput&) -> bool { throw std::runtime_error("no"); }, TIsolatedEnd::ieRefused, 0},
  };
  for (const TCase& c : cases) {
    // Only the hang waits for the short limit: the others end by themselves, however loaded the machine.
    const TIsolatedResult r = RunIsolated(c.work, c.end == TIsolatedEnd::ieTimedOut ? quick : TIsolationLimits{});
    EXPECT_EQ(r.End, c.end) << c.what;
    EXPECT_EQ(r.Signal, c.signal) << c.what;
    EXPECT_TRUE(r.Output().empty()) << c.what;
  }
  // A child that spins is ended by its processor-time share, long before the wall clock.
  TIsolationLimits share;
  share.TimeLimitMs = 600000;
  share.CpuTimeLimitMs = 1000;
  const auto begun = std::chrono::steady_clock::now();
  const TIsolatedResult spun = RunIsolated([](TIsolatedOutput&) { for (volatile bool spin = true; spin;) {} return true; },
                                           share);
  EXPECT_EQ(spun.End, TIsolatedEnd::ieOverCpu);
  EXPECT_EQ(IsolatedFailureText(spun, "test", share), "the test decoder used more than 1 s of processor time");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::minutes(5));
  int asked = 0;
  const TIsolatedResult cancelled = RunIsolated(
      [](TIsolatedOutput&) { for (volatile bool spin = true; spin;) {} return true; }, {},
      [&] { return ++asked > 2; });
  EXPECT_EQ(cancelled.End, TIsolatedEnd::ieCancelled);
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // every child was reaped
  EXPECT_EQ(errno, ECHILD);
}

// A signal (SIGTERM in the program) ends every decoder at work in a child at once, on every
// thread, however long its limits would let it spin, and tells each thread's cancel scope; a
// child made afterwards runs as usual.
std::atomic<int>* gSpinning = nullptr;
extern "C" void CancelChildrenOnSignal(int) { CancelIsolatedChildren(); }

TEST(IsolatedRun, CancellingEveryChildEndsEachOneAtOnceAndNoLaterOne) {
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  gSpinning = new (shared) std::atomic<int>(0);
  struct sigaction action{}, old{};
  sigemptyset(&action.sa_mask);
  action.sa_handler = CancelChildrenOnSignal;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  TIsolationLimits generous;
  generous.TimeLimitMs = 120000;
  generous.CpuTimeLimitMs = 60000;
  const TIsolatedWork spin = [](TIsolatedOutput&) {
    gSpinning->fetch_add(1);
    for (volatile bool spinning = true; spinning;) {
    }
    return true;
  };
  TIsolatedEnd ends[2] = {TIsolatedEnd::ieAnswered, TIsolatedEnd::ieAnswered};
  // Each thread's scope hears of it before its call returns, so that its work stops too.
  std::atomic<int> heard{0};
  bool heardFirst[2] = {false, false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      const TIsolatedCancelScope scope({}, [&] { heard.fetch_add(1); });
      ends[i] = RunIsolated(spin, generous).End;
      heardFirst[i] = heard.load() > 0;
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gSpinning->load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gSpinning->load(), 2);
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  for (std::thread& t : threads) t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
  for (const TIsolatedEnd end : ends) EXPECT_EQ(end, TIsolatedEnd::ieCancelled);
  EXPECT_EQ(heard.load(), 2);
  EXPECT_TRUE(heardFirst[0] && heardFirst[1]);
  const TIsolatedCancelScope scope({}, [&] { heard.fetch_add(1); });
  const TIsolatedResult later = RunIsolated([](TIsolatedOutput& out) { return out.Write("ok", 2); });
  EXPECT_EQ(later.End, TIsolatedEnd::ieAnswered);
  EXPECT_EQ(heard.load(), 2);
  sigaction(SIGUSR1, &old, nullptr);
  munmap(shared, sizeof(std::atomic<int>));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // every child was reaped
}

TEST(IsolatedRun, TheChildCanOpenNoFileStartNoProcessAndReachNoNetwork) {
  const std::string path = testing::TempDir() + "isolated_secret_" + std::to_string(getpid()) + ".txt";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("secret", f);
    std::fclose(f);
  }
  const TIsolatedResult r = RunIsolated([&](TIsolatedOutput& out) {
    std::vector<int> errors;
    errno = 0;
    errors.push_back(open(path.c_str(), O_RDONLY) < 0 ? errno : 0);
    errors.push_back(open((path + ".new").c_str(), O_WRONLY | O_CREAT, 0600) < 0 ? errno : 0);
    errors.push_back(socket(AF_INET, SOCK_STREAM, 0) < 0 ? errno : 0);
    errors.push_back(fork() < 0 ? errno : 0);  // a child that did start would end at once
    errors.push_back(unlink(path.c_str()) < 0 ? errno : 0);
    return out.Write(errors.data(), errors.size() * sizeof(int));
  });
  ASSERT_EQ(r.End, TIsolatedEnd::ieAnswered);
  ASSERT_EQ(r.Output().size(), 5 * sizeof(int));
  std::vector<int> errors(5);
  std::memcpy(errors.data(), r.Output().data(), r.Output().size());
  for (int e : errors) EXPECT_EQ(e, EPERM);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
  std::remove(path.c_str());
}

// The work opens each path for reading, then tries to create a file in the first one's folder;
// the answer is the errno of each (0 for success).
std::vector<int> OpenErrors(const std::vector<std::string>& paths, const TIsolationLimits& limits) {
  const TIsolatedResult r = RunIsolated(
      [&](TIsolatedOutput& out) {
        std::vector<int> errors;
        for (const std::string& p : paths) {
          const int fd = open(p.c_str(), O_RDONLY);
          errors.push_back(fd < 0 ? errno : 0);
          if (fd >= 0) close(fd);
        }
        errors.push_back(open((paths[0] + ".new").c_str(), O_WRONLY | O_CREAT, 0600) < 0 ? errno : 0);
        return out.Write(errors.data(), errors.size() * sizeof(int));
      },
      limits);
  std::vector<int> errors(r.Output().size() / sizeof(int));
  if (r.End == TIsolatedEnd::ieAnswered) std::memcpy(errors.data(), r.Output().data(), r.Output().size());
  return errors;
}

bool KernelHasLandlock() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

TEST(IsolatedRun, ReadableFoldersMayBeReadAndNothingElse) {
  const std::string folder = testing::TempDir() + "isolated_fonts_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string inside = folder + "/font.t1", outside = folder + "_outside.txt";
  for (const std::string& p : {inside, outside}) {
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  TIsolationLimits limits;
  limits.ReadableFolders = {folder};
  const std::vector<int> errors = OpenErrors({inside, outside}, limits);
  ASSERT_EQ(errors.size(), 3u);
  if (KernelHasLandlock()) EXPECT_EQ(errors[0], 0) << "a file beneath a readable folder";
  else EXPECT_NE(errors[0], 0) << "without Landlock no file opens";
  EXPECT_NE(errors[1], 0) << "a file elsewhere";
  EXPECT_NE(errors[2], 0) << "creating a file";
  EXPECT_NE(access((inside + ".new").c_str(), F_OK), 0);
  // Without readable folders not even that file opens.
  const std::vector<int> none = OpenErrors({inside}, {});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0], EPERM);
  std::filesystem::remove_all(folder);
  std::remove(outside.c_str());
}

TEST(IsolatedRun, TheChildMayRunThreadsOfItsOwn) {
  const TIsolatedResult r = RunIsolated([](TIsolatedOutput& out) {
    std::atomic<int> sum{0};
    std::vector<std::thread> threads;
    for (int i = 1; i <= 4; ++i) threads.emplace_back([&sum, i] { sum += i; });
    for (std::thread& t : threads) t.join();
    const int total = sum.load();
    return out.Write(&total, sizeof total);
  });
  ASSERT_EQ(r.End, TIsolatedEnd::ieAnswered);
  ASSERT_EQ(r.Output().size(), sizeof(int));
  EXPECT_EQ(*reinterpret_cast<const int*>(r.Output().data()), 10);
}

TEST(IsolatedRun, AChildPastItsAddressSpaceFailsCleanly) {
  TIsolationLimits small;
  small.AddressSpaceBudget = int64_t(64) << 20;
  const TIsolatedResult r = RunIsolated(
      [](TIsolatedOutput& out) {
        std::vector<uint8_t> huge(size_t(512) << 20, 1);  // raises or dies: either fails the call
        return out.Write(huge.data(), 1);
      },
      small);
  EXPECT_NE(r.End, TIsolatedEnd::ieAnswered);
  EXPECT_TRUE(r.Output().empty());
  // The same work within its budget answers.
  const TIsolatedResult fits = RunIsolated([](TIsolatedOutput& out) {
    std::vector<uint8_t> block(size_t(16) << 20, 1);
    return out.Write(block.data(), 1);
  });
  EXPECT_EQ(fits.End, TIsolatedEnd::ieAnswered);
}

TEST(IsolatedRun, FailureTextsNameTheDecoderAndWhatHappened) {
  TIsolatedResult r;
  struct TCase {
    TIsolatedEnd end;
    int signal;
    const char* text;
  };
  for (const TCase& c : {TCase{TIsolatedEnd::ieCrashed, 6, "the camera-raw decoder crashed (signal 6)"},
                         TCase{TIsolatedEnd::ieTimedOut, 0, "the camera-raw decoder did not finish within 20 s"},
                         TCase{TIsolatedEnd::ieOverCpu, 24, "the camera-raw decoder used more than 10 s of processor time"},
                         TCase{TIsolatedEnd::ieRefused, 0, "the camera-raw decoder could not read the file"},
                         TCase{TIsolatedEnd::ieAnswered, 0, ""}}) {
    r.End = c.end;
    r.Signal = c.signal;
    EXPECT_EQ(IsolatedFailureText(r, "camera-raw"), c.text);
  }
}

}  // namespace
