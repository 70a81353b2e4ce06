#include "mail/SysEmail.h"

#include "foundation/SysFuncGlobal.h"

#include <QFileInfo>

TSysEmail::TSysEmail(QObject* AOwner)
    : QObject(AOwner), zAppName(QFileInfo(gEXEName).fileName()), zDefaultRecipient(gEmailSMTPEmailTo) {}

TSysEmail::~TSysEmail() = default;

void TSysEmail::SetAppName(const QString& AValue) {
    zAppName = AValue;
}

void TSysEmail::SetDefaultRecipient(const QString& AValue) {
    zDefaultRecipient = AValue;
}

void TSysEmail::SetMaxRetryAttempts(int32_t AValue) {
    zMaxRetryAttempts = AValue <= 0 ? 1 : AValue;
}

void TSysEmail::SetInternetTimeoutSec(int32_t AValue) {
    zInternetTimeoutSec = AValue <= 0 ? 1 : AValue;
}

void TSysEmail::SetLogMessages(QStringList* AValue) {
    zLogMessages = AValue;
}

void SysEmail_Finalize() {
    gSysEmail.reset();
}
