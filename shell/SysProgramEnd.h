#pragma once

// The program's end, shared by its entry and the tests that run it in process.

#include <functional>

// Frees what the start made, in the reverse order of creation, once nothing runs on it any more: the data
// modules, then the main window (xFreeWindow, where there is one), the globals and the mailer, then the
// instance lock, which goes last of what may still write into the program's folders, and the SQL
// buffers.
void spe_FreeProgram(const std::function<void()>& xFreeWindow = {});
