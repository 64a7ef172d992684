/*
 * Takes the worker count from the command line, checked as text before it is converted, and turns
 * an omitted one into the processor count.
 */
#include "cli/workers_option.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

namespace btdx::cli {

void AddWorkersOption(CLI::App& command, unsigned& jobs) {
  command.add_option("-j,--jobs", jobs, "Workers at once (default: one per processor)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            // At most six digits, so std::stoul cannot overflow; "000" passes here but is refused
            // below as 0.
            const bool digits = !value.empty() && value.size() <= 6 &&
                                std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            if (digits && std::stoul(value) >= 1) return {};
            return "not a whole number of at least 1: '" + value + "'";
          },
          ""));
}

unsigned WorkerCount(unsigned asked) {
  if (asked > 0) return asked;
  // hardware_concurrency() may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace btdx::cli
