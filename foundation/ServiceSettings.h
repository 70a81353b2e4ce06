#pragma once

// The program's own settings file "vtaTSOSvr.conf" beside the executable (or the file that the
// environment variable VTATSOSVR_CONF names), read with the INI rules of the configuration file.

#include <QString>

inline QString gSvcSettingsFile;
inline QString gSvcUserCode;
// Held in memory only: never logged or shown.
inline QString gSvcPassword;
inline QString gSvcRunStart = QStringLiteral("00:00:00");
inline QString gSvcRunEnd = QStringLiteral("23:59:59");
// "yes": nobody answers boxes here; "no": an operator does; empty: as the display says (svc_Unattended).
inline QString gSvcUnattended;
// Folder of the suite's configuration file; empty means the executable's folder.
inline QString gSvcConfigFolder;
inline QString gSvcEngine = QStringLiteral("SQLServer");
inline QString gSvcOdbcDriver = QStringLiteral("FreeTDS");

// Reads the settings (a missing file beside the executable leaves every default) and hands the engine
// choice to the database layer. Returns why the file cannot be used, in one line naming the file and,
// where there is one, the line or the key and the value (a password's value masked, an unknown key's
// not named); empty when the file is usable. The first problem found is the one returned, in this order:
// a file that VTATSOSVR_CONF names and that does not exist, a folder, a file that cannot be read, a file
// that is not UTF-8 (by its line), a key before any section, a line without "=", a section or a key of a
// section that comes a second time (these by the first such line, a name given twice by both of its
// lines; in all of them every setting keeps its default), a section or key that the program does not
// read (in the order of the file), a RunStart or RunEnd that is not HH:mm:ss, a RunEnd before RunStart,
// an Unattended other than yes, no or empty, an Engine other than SQLServer or SQLite. A refused value
// keeps its default.
QString svc_ReadSettings();
// Name of the settings file that svc_ReadSettings reads.
QString svc_SettingsFileName();
// Whether the program runs unattended: as [Service] Unattended says, or, where it says nothing, exactly
// when its windows are shown to nobody (xOffscreen).
bool svc_Unattended(bool xOffscreen);
