#pragma once
// What the console needs of a progress display drawn on standard error: clearing it around
// other output and finishing it. The run reporter's bar implements it.

#include <functional>

namespace term {

class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    // Clears the display, runs `write`, and draws it again.
    virtual void suspend(const std::function<void()>& write) = 0;
    virtual void finish_and_clear() = 0;
};

}  // namespace term
