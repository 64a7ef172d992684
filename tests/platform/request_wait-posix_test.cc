// The waiter of a mount's requests, over a pipe that stands for the device:
// requests of one write each, read whole by one read each.
#include "platform/trees/request_wait-posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace btdx::platform {
namespace {

constexpr size_t kRequest = 64;

class Device {
 public:
  Device() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    reading_ = ends[0];
    writing_ = ends[1];
  }
  ~Device() {
    CloseWriting();
    close(reading_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int reading() const { return reading_; }

  void Send(uint32_t number) {
    std::array<char, kRequest> request{};
    request.fill(static_cast<char>('a' + number % 26));
    std::memcpy(request.data(), &number, sizeof number);
    ASSERT_EQ(write(writing_, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  }

  void CloseWriting() {
    if (writing_ >= 0) close(writing_);
    writing_ = -1;
  }

 private:
  int reading_ = -1;
  int writing_ = -1;
};

// The number a request carries, or nothing when its bytes are not those
// that Send wrote for it.
std::optional<uint32_t> NumberOf(const std::array<char, kRequest>& request) {
  uint32_t number = 0;
  std::memcpy(&number, request.data(), sizeof number);
  for (size_t at = sizeof number; at < request.size(); ++at) {
    if (request[at] != static_cast<char>('a' + number % 26)) return std::nullopt;
  }
  return number;
}

// Requests close together, spread out and after long pauses, so that the
// reader finds some waiting, takes some while it watches and sleeps for
// others: each comes whole and in order whichever way it was waited for.
TEST(RequestWaitTest, EveryRequestComesWholeAndInOrder) {
  const std::vector<std::chrono::microseconds> pauses = {
      std::chrono::microseconds(0), std::chrono::microseconds(0), std::chrono::microseconds(50),
      std::chrono::microseconds(300), std::chrono::microseconds(0), std::chrono::microseconds(3000),
      std::chrono::microseconds(20), std::chrono::microseconds(1500), std::chrono::microseconds(0)};
  Device device;
  RequestWait wait;
  constexpr uint32_t kCount = 90;
  std::thread sender([&] {
    for (uint32_t number = 0; number < kCount; ++number) {
      std::this_thread::sleep_for(pauses[number % pauses.size()]);
      device.Send(number);
    }
  });
  for (uint32_t number = 0; number < kCount; ++number) {
    std::array<char, kRequest> request{};
    ASSERT_EQ(wait.Read(device.reading(), request.data(), request.size()), static_cast<ssize_t>(kRequest));
    EXPECT_EQ(NumberOf(request), number);
  }
  sender.join();
}

// Several threads wait at once, as the mount's do: each request goes to
// one of them, and a device that closes ends every wait, the watching
// one's too.
TEST(RequestWaitTest, ThreadsShareTheRequestsAndAllSeeTheEnd) {
  Device device;
  RequestWait wait;
  constexpr uint32_t kCount = 3000;
  std::mutex lock;
  std::multiset<uint32_t> taken;
  std::vector<ssize_t> lastResults;
  std::vector<std::thread> readers;
  for (int reader = 0; reader < 4; ++reader) {
    readers.emplace_back([&] {
      for (;;) {
        std::array<char, kRequest> request{};
        const ssize_t got = wait.Read(device.reading(), request.data(), request.size());
        const std::lock_guard guard(lock);
        if (got != static_cast<ssize_t>(kRequest)) {
          lastResults.push_back(got);
          return;
        }
        const std::optional<uint32_t> number = NumberOf(request);
        ASSERT_TRUE(number.has_value());
        taken.insert(*number);
      }
    });
  }
  for (uint32_t number = 0; number < kCount; ++number) {
    if (number % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    device.Send(number);
  }
  device.CloseWriting();
  for (std::thread& reader : readers) reader.join();
  ASSERT_EQ(taken.size(), kCount);
  uint32_t expected = 0;
  for (const uint32_t number : taken) EXPECT_EQ(number, expected++);
  EXPECT_EQ(lastResults, std::vector<ssize_t>(4, 0));
}

TEST(RequestWaitTest, AFailedReadSaysWhy) {
  RequestWait wait;
  Device device;
  // Close together, so that the next wait watches first.
  device.Send(0);
  device.Send(1);
  std::array<char, kRequest> request{};
  ASSERT_EQ(wait.Read(device.reading(), request.data(), request.size()), static_cast<ssize_t>(kRequest));
  ASSERT_EQ(wait.Read(device.reading(), request.data(), request.size()), static_cast<ssize_t>(kRequest));
  const int closed = dup(device.reading());
  ASSERT_GE(closed, 0);
  close(closed);
  errno = 0;
  EXPECT_EQ(wait.Read(closed, request.data(), request.size()), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace btdx::platform
