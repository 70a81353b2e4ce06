/*
 * Builds the modal error dialog and fills it from plain string fields. The constructor lays out a
 * fixed icon column, a read-only message box, a stretching suggestions panel, four labelled
 * values, a button bar and a status bar, and then creates the native window at once. The caller
 * sets the x-prefixed strings; each show copies them into the widgets through FormShow, so values
 * set after the dialog is shown appear only at the next show. Close, Return and Enter reject the
 * dialog, and the stop button first calls the application's Terminate and then rejects as well.
 */
#include "foundation/CMN001.h"

#include "foundation/DataSYS.h"
#include "platform/ui/Application.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Turns CRLF and lone CR line ends into '\n'. CRLF is replaced first: "a\r\nb" becomes "a\nb",
// while the reverse order would give "a\n\nb" with an empty line between.
QString ForDisplay(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// Adds a centred, fixed-width section to the bar and returns it, so the caller can change its text
// later; the bar is the label's parent.
QLabel* StatusPanel(QStatusBar* bar, const QString& text, int width) {
    auto* label = new QLabel(text, bar);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    bar->addWidget(label);
    return label;
}
} // namespace

TfrmCMN001::TfrmCMN001(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("System Error"));
    // With CustomizeWindowHint and only a title hint, the title bar shows no close box, so the
    // dialog is left through its buttons or keys.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setObjectName(QStringLiteral("frmCMN001"));
    setStyleSheet(QStringLiteral("TfrmCMN001 { background: white; }"));
    resize(559, 411);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* picture = new QLabel(this);
    picture->setFixedWidth(122);
    picture->setAlignment(Qt::AlignCenter);
    // A 96-pixel icon, centred in the 122-pixel column fixed above.
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(96, 96));
    body->addWidget(picture);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(6, 6, 6, 6);
    edMessage = new QTextEdit(this);
    edMessage->setAcceptRichText(false);
    edMessage->setReadOnly(true);
    // The message box keeps a fixed height with both scroll bars always shown, so a long message
    // scrolls instead of growing the dialog.
    edMessage->setFixedHeight(156);
    edMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edMessage->setTabChangesFocus(true);
    right->addWidget(edMessage);

    pnlComments = new QWidget(this);
    auto* comments = new QVBoxLayout(pnlComments);
    comments->setContentsMargins(0, 4, 0, 4);
    comments->addWidget(new QLabel(QStringLiteral("Suggestions / Solutions"), pnlComments));
    memComment = new QPlainTextEdit(pnlComments);
    memComment->setReadOnly(true);
    memComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memComment->setTabChangesFocus(true);
    comments->addWidget(memComment);
    // Stretch 1 gives this panel all the spare height, so hiding it is what lets HideComments
    // shrink the dialog.
    right->addWidget(pnlComments, 1);

    auto* values = new QWidget(this);
    // 82 pixels hold the four value rows.
    values->setFixedHeight(82);
    auto* form = new QFormLayout(values);
    form->setContentsMargins(0, 0, 0, 0);
    lblErrorNo = new QLabel(values);
    lblPrgName = new QLabel(values);
    lblRoutine = new QLabel(values);
    lblLogMsg = new QLabel(values);
    form->addRow(QStringLiteral("Error Number"), lblErrorNo);
    form->addRow(QStringLiteral("Program Name"), lblPrgName);
    form->addRow(QStringLiteral("Routine"), lblRoutine);
    form->addRow(QStringLiteral("Log Message"), lblLogMsg);
    right->addWidget(values);
    body->addLayout(right, 1);
    outer->addLayout(body, 1);

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(38);
    auto* bar = new QHBoxLayout(buttons);
    bar->setContentsMargins(6, 3, 6, 3);
    btnAppTerminate = new QPushButton(buttons);
    btnAppTerminate->setFixedSize(32, 32);
    btnAppTerminate->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    btnAppTerminate->setToolTip(QStringLiteral("End the program"));
    // Without autoDefault, Enter pressed while this button has focus still goes to Close, the
    // default button, and not to the stop button.
    btnAppTerminate->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("Close"), buttons);
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btnClose->setDefault(true);
    bar->addWidget(btnAppTerminate);
    bar->addStretch(1);
    bar->addWidget(btnClose);
    outer->addWidget(buttons);

    StatusBar = new QStatusBar(this);
    StatusBar->setFixedHeight(21);
    StatusBar->setSizeGripEnabled(false);
    // The data modules may not exist yet when the dialog is built; in that case the status bar
    // keeps its default style.
    if (sData) {
        StatusBar->setStyleSheet(sData->StatusBarWhite);
    }
    StatusPanel(StatusBar, QStringLiteral("CMN001"), 80);
    // Only the version section is kept, because FormShow appends the version to its text.
    StatusVersion = StatusPanel(StatusBar, QStringLiteral("Version : "), 150);
    StatusPanel(StatusBar, QStringLiteral("System Error"), 100);
    outer->addWidget(StatusBar);

    auto* acClose = new QAction(this);
    // Both Return and the keypad Enter close the dialog, from any focused child of this window.
    acClose->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    acClose->setShortcutContext(Qt::WindowShortcut);
    addAction(acClose);
    connect(acClose, &QAction::triggered, this, [this] { btnCloseClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnAppTerminate, &QPushButton::clicked, this, [this] { btnAppTerminateClick(); });

    // The frame belongs to the window system and is known only once the window exists; the outer height
    // needs it.
    create();
}

// Text set by setPlainText carries no alignment, so the merge runs after it and centres every
// block. For example, "Disk full\r\nRetry" shows as two centred lines.
void TfrmCMN001::FormShow() {
    StatusVersion->setText(QStringLiteral("Version : ") + xVersion);
    edMessage->setPlainText(ForDisplay(xMessage));
    QTextCursor all(edMessage->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    memComment->setPlainText(ForDisplay(xComment));
    lblErrorNo->setText(xErrorNo);
    lblPrgName->setText(xPrgName);
    lblRoutine->setText(xRoutine);
    lblLogMsg->setText(xLogMsg);
}

// The fields are copied before the base show event, so the first paint already shows them.
void TfrmCMN001::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfrmCMN001::btnCloseClick() {
    reject();
}

// After Terminate, the dialog is rejected as Close would do, so a modal exec still returns to its
// caller.
void TfrmCMN001::btnAppTerminateClick() {
    ui::Application::Terminate();
    reject();
}

// windowHandle() exists because the constructor calls create(). For example, with a 30-pixel top
// and an 8-pixel bottom frame, the client height is set to 282, so the outer height is 320.
void TfrmCMN001::HideComments() {
    pnlComments->hide();
    const QMargins frame = windowHandle()->frameMargins();
    resize(width(), 320 - frame.top() - frame.bottom());
}
