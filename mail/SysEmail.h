#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

enum TEmailType { etError, etWarning, etInformation, etSuccess };

// The alert mailer. Owner-based lifetime as any component: an owner frees it.
class TSysEmail : public QObject {
    Q_OBJECT
public:
    explicit TSysEmail(QObject* AOwner);
    ~TSysEmail() override;

    // Written directly.
    QString CO;
    QString Branch;

    const QString& AppName() const { return zAppName; }
    const QString& DefaultRecipient() const { return zDefaultRecipient; }
    int32_t MaxRetryAttempts() const { return zMaxRetryAttempts; }
    int32_t InternetTimeoutSec() const { return zInternetTimeoutSec; }
    QStringList* LogMessages() const { return zLogMessages; }
    const QString& LastErrorMessage() const { return zLastErrorMessage; }
    const QString& LastResponse() const { return zLastResponse; }

    void SetAppName(const QString& AValue);
    void SetDefaultRecipient(const QString& AValue);
    void SetMaxRetryAttempts(int32_t AValue);
    void SetInternetTimeoutSec(int32_t AValue);
    void SetLogMessages(QStringList* AValue);

private:
    QString zAppName;
    QString zDefaultRecipient;
    int32_t zMaxRetryAttempts = 5;
    int32_t zInternetTimeoutSec = 5;
    QStringList* zLogMessages = nullptr; // owned by whoever set it
    QString zLastErrorMessage;
    QString zLastResponse;
};

// The one mailer; created by the start-up, freed at program end (the global is emptied first).
inline std::unique_ptr<TSysEmail> gSysEmail;

void SysEmail_Finalize();
