#pragma once

// Look-ups in the common database.

#include <QString>

// The program's key in the common database: its file name up to the first ".", or the whole name
// when it holds none.
QString slc_ProgramKey(const QString& xEXEName);
// The program's title from vcMainMenu, or empty text.
QString slc_GetEXETitle(const QString& xEXEName);
