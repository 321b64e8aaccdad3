#pragma once
// The shared stop state of one run: the first stop reason wins and stays.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace kiv {

enum class StopReason : std::uint8_t { interrupted, terminated, timed_out };

class StopToken {
  public:
    StopToken();

    // Records the reason unless the run was stopped already; callable from any thread.
    void stop(StopReason reason) const;
    std::optional<StopReason> reason() const;
    bool stopped() const { return reason().has_value(); }

  private:
    // 0 while running, else 1 plus the reason.
    std::shared_ptr<std::atomic<std::uint8_t>> state_;
};

}  // namespace kiv
