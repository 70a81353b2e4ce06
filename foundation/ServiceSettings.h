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
// Folder of the suite's configuration file; empty means the executable's folder.
inline QString gSvcConfigFolder;
inline QString gSvcEngine = QStringLiteral("SQLServer");
inline QString gSvcOdbcDriver = QStringLiteral("FreeTDS");

// Reads the settings (a missing file leaves every default) and hands the engine choice to the database
// layer. Returns why the file cannot be used, naming the file, the key and the value, for the first
// value the program cannot use (an Engine other than SQLServer or SQLite, a RunStart or RunEnd that is
// not HH:mm:ss; that setting keeps its default); empty when every value is usable.
QString svc_ReadSettings();
// Name of the settings file that svc_ReadSettings reads.
QString svc_SettingsFileName();
