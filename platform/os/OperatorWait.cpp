/*
 * Keeps a process-wide list of release callbacks; each OperatorWait calls every one at
 * construction, keeps what they return and drops those handles, last first, at destruction.
 */
#include "platform/os/OperatorWait.h"

namespace os {

namespace {
std::vector<OperatorWait::Release>& Releases() {
    static std::vector<OperatorWait::Release> releases;
    return releases;
}
} // namespace

void OperatorWait::OnEachWait(Release release) {
    Releases().push_back(std::move(release));
}

OperatorWait::OperatorWait() {
    for (const Release& release : Releases()) {
        fHeld.push_back(release());
    }
}

OperatorWait::~OperatorWait() {
    // Taken up again in the reverse order.
    while (!fHeld.empty()) {
        fHeld.pop_back();
    }
}

} // namespace os
