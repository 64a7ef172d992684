// GoogleTest's result printer, but without the debugger channel. On Windows
// the stock printer also sends each failure to OutputDebugStringA, which
// raises and handles an exception. Under Wine's 32-bit loader run by
// qemu-i386, a handled exception in a process that has a second thread
// never returns (or the process crashes), so a failing expectation hung the
// test program instead of reporting. This printer prints failures to
// standard output only and leaves every other event to the stock printer.
//
// Linked into every Windows test program as an object of its own: nothing
// refers to it, it installs itself before main.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace btdx::testing {
namespace {

using ::testing::TestEventListener;

class PlainResultPrinter : public TestEventListener {
 public:
  explicit PlainResultPrinter(std::unique_ptr<TestEventListener> stock)
      : stock_(std::move(stock)) {}

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.type() == ::testing::TestPartResult::kSuccess) return;
    const char* file = result.file_name() ? result.file_name() : "unknown file";
    const char* kind = result.skipped() ? "Skipped" : "Failure";
    if (result.line_number() >= 0) {
      std::printf("%s:%d: %s\n%s\n", file, result.line_number(), kind, result.message());
    } else {
      std::printf("%s: %s\n%s\n", file, kind, result.message());
    }
    std::fflush(stdout);
  }

  void OnTestProgramStart(const ::testing::UnitTest& u) override { stock_->OnTestProgramStart(u); }
  void OnTestIterationStart(const ::testing::UnitTest& u, int i) override {
    stock_->OnTestIterationStart(u, i);
  }
  void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override {
    stock_->OnEnvironmentsSetUpStart(u);
  }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override {
    stock_->OnEnvironmentsSetUpEnd(u);
  }
  void OnTestSuiteStart(const ::testing::TestSuite& s) override { stock_->OnTestSuiteStart(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
  void OnTestCaseStart(const ::testing::TestCase& s) override { stock_->OnTestCaseStart(s); }
#endif
  void OnTestStart(const ::testing::TestInfo& t) override { stock_->OnTestStart(t); }
  void OnTestDisabled(const ::testing::TestInfo& t) override { stock_->OnTestDisabled(t); }
  void OnTestEnd(const ::testing::TestInfo& t) override { stock_->OnTestEnd(t); }
  void OnTestSuiteEnd(const ::testing::TestSuite& s) override { stock_->OnTestSuiteEnd(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
  void OnTestCaseEnd(const ::testing::TestCase& s) override { stock_->OnTestCaseEnd(s); }
#endif
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override {
    stock_->OnEnvironmentsTearDownStart(u);
  }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override {
    stock_->OnEnvironmentsTearDownEnd(u);
  }
  void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override {
    stock_->OnTestIterationEnd(u, i);
  }
  void OnTestProgramEnd(const ::testing::UnitTest& u) override { stock_->OnTestProgramEnd(u); }

 private:
  std::unique_ptr<TestEventListener> stock_;
};

// GoogleTest hands over the stock printer and takes ownership of this one.
[[maybe_unused]] const bool kInstalled = [] {
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  std::unique_ptr<TestEventListener> stock(listeners.Release(listeners.default_result_printer()));
  if (stock) listeners.Append(std::make_unique<PlainResultPrinter>(std::move(stock)).release());
  return true;
}();

}  // namespace
}  // namespace btdx::testing
