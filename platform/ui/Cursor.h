#pragma once

namespace ui {

enum class CursorKind { Default, Busy, Hand, SqlWait };

// Sets the application's mouse cursor; Default removes any override.
void SetCursor(CursorKind kind);
CursorKind CurrentCursor();

} // namespace ui
