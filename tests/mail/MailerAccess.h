/*
 * Test subclass of TSysEmail whose using-declarations make the mailer's helpers public: alert
 * settings, HTML and plain-text bodies, type codes, colours, icons and labels, connectivity, log
 * marking, sending and offline storage. Tests can then call each helper on its own.
 */
#pragma once

#include "mail/SysEmail.h"

namespace vtatest {

// The mailer with its internal operations opened up for tests.
class Mailer : public TSysEmail {
public:
    Mailer() : TSysEmail(nullptr) {}
    using TSysEmail::AreAlertsEnabled;
    using TSysEmail::BuildHTMLTemplate;
    using TSysEmail::BuildPlainTextBody;
    using TSysEmail::EmailTypeFromCode;
    using TSysEmail::EncodeHTML;
    using TSysEmail::GetTypeCode;
    using TSysEmail::GetTypeDarkColor;
    using TSysEmail::GetTypeIcon;
    using TSysEmail::GetTypeLabel;
    using TSysEmail::GetTypePrimaryColor;
    using TSysEmail::GetTypeSoftColor;
    using TSysEmail::IsInternetAvailable;
    using TSysEmail::MarkEmailLogAttempt;
    using TSysEmail::MarkEmailLogSent;
    using TSysEmail::NormaliseBody;
    using TSysEmail::SendNow;
    using TSysEmail::StoreOffline;
};

} // namespace vtatest
