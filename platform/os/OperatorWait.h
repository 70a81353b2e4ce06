#pragma once

// A wait for an operator (a box that waits for its answer): for its length, what parts of the platform
// hold against other programs is let go. A part says once what it lets go; every wait holds what the parts
// hand it, and gives it back when the wait ends.

#include <functional>
#include <memory>
#include <vector>

namespace os {

class OperatorWait {
public:
    // What release hands over is held until the wait ends. Called once per wait, in registration order.
    using Release = std::function<std::shared_ptr<void>()>;
    static void OnEachWait(Release release);

    OperatorWait();
    ~OperatorWait();
    OperatorWait(const OperatorWait&) = delete;
    OperatorWait& operator=(const OperatorWait&) = delete;

private:
    std::vector<std::shared_ptr<void>> fHeld;
};

} // namespace os
