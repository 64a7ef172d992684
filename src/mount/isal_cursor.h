// ISA-L's cursor: ISA-L's inflater, which saves anywhere. Built where the
// build found ISA-L (BTDX_ISAL).
#pragma once

#include <memory>

#include "format/isal_inflater.h"
#include "mount/stream_cursor.h"

namespace btdx::mount {

class IsalCursor final : public StreamCursor {
 public:
  explicit IsalCursor(std::unique_ptr<format::IsalInflater> inflater) : inflater_(std::move(inflater)) {}

  format::Inflater::Step Inflate(std::span<const char> input, std::span<char> output) override {
    return inflater_->Inflate(input, output);
  }
  std::string Save() const override { return inflater_->Save(); }

 private:
  std::unique_ptr<format::IsalInflater> inflater_;
};

}  // namespace btdx::mount
