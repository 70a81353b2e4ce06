/*
 * Declares the error dialog. Callers fill the public x strings before showing it, and showEvent
 * copies them into the public widget pointers, which the constructor sets and which belong to the
 * dialog through Qt parenting.
 */
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QTextEdit;
class QPushButton;
class QStatusBar;
class QWidget;

// The modal "System Error" dialog.
class TfrmCMN001 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCMN001(QWidget* parent = nullptr);

    // Read at each show; a change made while the dialog is open shows only after FormShow runs
    // again.
    QString xErrorNo;
    QString xMessage;
    QString xComment;
    QString xPrgName;
    QString xRoutine;
    QString xLogMsg;
    QString xVersion;

    QWidget* pnlComments = nullptr;
    QTextEdit* edMessage = nullptr;
    QPlainTextEdit* memComment = nullptr;
    QLabel* lblErrorNo = nullptr;
    QLabel* lblPrgName = nullptr;
    QLabel* lblRoutine = nullptr;
    QLabel* lblLogMsg = nullptr;
    QPushButton* btnAppTerminate = nullptr;
    QPushButton* btnClose = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusVersion = nullptr;

    // Runs from showEvent; calling it directly refreshes the widgets from the fields.
    void FormShow();
    void btnCloseClick();
    void btnAppTerminateClick();
    // Hides the suggestions and shrinks the dialog to 320 pixels high, frame included.
    void HideComments();

protected:
    void showEvent(QShowEvent* event) override;
};
