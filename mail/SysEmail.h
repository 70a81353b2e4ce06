#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

enum TEmailType { etError, etWarning, etInformation, etSuccess };
enum TEmailLogType { eltInformation, eltWarning, eltError };
enum TEmailLogDirection { edNone, edIn, edOut };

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

    // Composes the alert and sends it to DefaultRecipient, or queues it in the store database.
    bool Send(TEmailType xEmailType, const QString& xSubject, const QString& xMessageBody);
    // A message that could not be sent is queued. False when no recipient is known, and when the send and
    // the queue both failed (LastErrorMessage then holds both reasons, one per line).
    bool Send(TEmailType xEmailType, const QString& xRecipient, const QString& xSubject,
              const QString& xMessageBody);
    // Resends up to 50 queued messages of this company and branch; returns how many went out.
    int32_t RetryPending();
    void WriteLog(const QString& xMessage, TEmailLogType LogMessageType, TEmailLogDirection LogDirection);

    // Test seam: when set, answers in place of the operating system whether the machine is online.
    static inline std::function<bool()> InternetAvailableForTests;

protected:
    bool IsInternetAvailable() const;
    bool AreAlertsEnabled() const;

    QString EncodeHTML(const QString& xText) const;
    QString NormaliseBody(const QString& xBody) const;
    QString GetTypeLabel(TEmailType xEmailType) const;
    QString GetTypeCode(TEmailType xEmailType) const;
    QString GetTypePrimaryColor(TEmailType xEmailType) const;
    QString GetTypeDarkColor(TEmailType xEmailType) const;
    QString GetTypeSoftColor(TEmailType xEmailType) const;
    QString GetTypeIcon(TEmailType xEmailType) const;
    TEmailType EmailTypeFromCode(const QString& xCode) const;
    QString BuildHTMLTemplate(TEmailType xEmailType, const QString& xSubject,
                              const QString& xMessageBody) const;
    QString BuildPlainTextBody(TEmailType xEmailType, const QString& xSubject,
                               const QString& xMessageBody) const;

    bool SendNow(const QString& xRecipient, const QString& xSubject, const QString& xHTMLBody,
                 const QString& xPlainBody);
    bool StoreOffline(TEmailType xEmailType, const QString& xRecipient, const QString& xSubject,
                      const QString& xHTMLBody, const QString& xPlainBody, const QString& xReason);
    bool MarkEmailLogSent(int64_t xRecID);
    bool MarkEmailLogAttempt(int64_t xRecID, const QString& xError, bool xGiveUp);

private:
    // Sets LastErrorMessage and writes it as an error line.
    void Fail(const QString& xMessage, TEmailLogDirection LogDirection);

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

// Makes the one mailer when there is none and hands it the current company, branch, program title and
// default recipient (registered as gEmailSystemInit of the start-up).
void SysEmail_InitEmailSystem();
void SysEmail_Finalize();
