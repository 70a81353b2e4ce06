#pragma once

#include <QString>

// Questions about this machine and the running program.

QString sm_GetPCName();
QString sm_Version();
QString sm_GetMACAddress();
QString sm_GetSerialID();
QString sm_Get_Login_UserName();
QString sm_GetIP();
