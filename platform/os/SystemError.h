#pragma once

// The system's words for an errno value.

#include <QString>
#include <cstring>

namespace os {

inline QString SystemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace os
