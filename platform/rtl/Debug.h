#pragma once

#include <QString>
#include <functional>

namespace rtl {

// A line on standard error is read by more people than the files it speaks of, and kept longer: it is cut
// at this length.
constexpr qsizetype kMaxDebugLineChars = 800;

// Debugger output: one line on standard error, password values masked, line breaks made blanks, cut at
// kMaxDebugLineChars. Tests may route it elsewhere.
void OutputDebugString(const QString& message);
// The line as OutputDebugString writes it.
QString DebugLine(const QString& message);

using DebugSink = std::function<void(const QString&)>;
// Installs a sink that receives every line instead of standard error; an empty sink restores stderr.
void SetDebugSink(DebugSink sink);

} // namespace rtl
