#pragma once

#include <QString>
#include <functional>

namespace rtl {

// Debugger output: one line on standard error, password values masked. Tests may route it elsewhere.
void OutputDebugString(const QString& message);

using DebugSink = std::function<void(const QString&)>;
// Installs a sink that receives every line instead of standard error; an empty sink restores stderr.
void SetDebugSink(DebugSink sink);

} // namespace rtl
