#pragma once

// The service's main window: the running log, the store list, Start, Stop and Close, and the timer
// that drives the store passes.

#include "foundation/ExitCodes.h"

#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QPushButton;
class QRect;
class QTabWidget;

namespace ui {
class Memo;
class TStringGridView;
class Timer;
} // namespace ui

// A status bar of text panels addressed by index.
class TPanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TPanelStatusBar(QWidget* parent = nullptr);

    QLabel* AddPanel(const QString& xText, int xWidth);
    int PanelCount() const { return static_cast<int>(fPanels.size()); }
    QLabel* Panel(int xIndex) const { return fPanels.at(static_cast<size_t>(xIndex)); }
    QString PanelText(int xIndex) const;
    void SetPanelText(int xIndex, const QString& xText);

private:
    std::vector<QLabel*> fPanels;
};

// What the close handler asks for the window, as the original's close actions.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TfrmMAIN000 : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMAIN000(QWidget* parent = nullptr);
    ~TfrmMAIN000() override;

    // Controls.
    QWidget* pnlHeader = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* lblBranch = nullptr;
    QTabWidget* pgMain = nullptr;
    QWidget* pgPage0 = nullptr;
    ui::Memo* memNotes = nullptr;
    QWidget* pgPage1 = nullptr;
    ui::TStringGridView* grdStores = nullptr;
    QWidget* pnlFooter = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnClose = nullptr;
    TPanelStatusBar* StatusBar1 = nullptr;
    ui::Timer* MainTimer = nullptr;

    // Run window, "HH:mm:ss", both bounds inclusive.
    QString sVtaStartTime, sVtaEndTime;
    // The store being served.
    QString sSvrDefCO, sSvrDefBranch, sSvrDisplayName;
    QString sVtaHost, sVtaDBase, sVtaUser;
    QString sVtaPswd; // held in memory only: never shown, logged or written
    QString sVtaDBConnector;
    QString sSvrCatCode;
    QString sSvrAuto;
    int32_t sInterval = 0;
    int32_t sSvrCount = 0;
    bool lStopProcesses = false;
    // Set once the window has been told to close. Code that pumps messages (log lines, dialogs) checks it
    // afterwards and winds up: the message loop is ending, and a pass that is running closes the
    // connections once its batch is done.
    bool lClosing = false;

    // Event handlers; each is run through the application's guard by the control that raises it.
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void btnStartClick(QObject* Sender);
    void btnStopClick(QObject* Sender);
    void btnCloseClick(QObject* Sender);
    void StatusBar1DrawPanel(QPainter& xCanvas, int32_t xPanelIndex, const QRect& xRect);
    void MainTimerTimer(QObject* Sender);

    bool Check_EXE_Version();
    bool Read_Services();
    void Process_Servers();
    // The steps of a pass for the store of row n: its row taken into the globals, its visit, the pause
    // after it. Each says whether the pass goes on (a close ends it; so does a Stop, after the pause).
    enum TVisitEnd { veVisited, veSkipped, veClosing };
    bool TakeStore(int n);
    TVisitEnd VisitStore(int n);
    bool PauseAfterVisit(int n);
    void Process_StoreTransactions();
    void DestroyGlobalGrids();

    // Closes the window as its close box does (raises FormClose).
    void Close();
    // Closes the queries and connections of both databases, as the window's closing does.
    void CloseConnections();
    // True once FormClose asked for the window to be freed; its owner deletes it after the message loop.
    bool Released() const { return fReleased; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyStyles();
    // The start-up stopped at a failure: the program's exit code says so, unless a close caused it, and the
    // log and the journal say why (xReason, or else what the start-up's reports said).
    void StartupStopped(const QString& xReason);
    // A step of the start-up failed: it stops (the cursor reset first where the step left it busy) and the
    // window closes.
    void StopStartup(bool xResetCursor);
    // An error ended a tick or a pass. With an operator the service stays halted; unattended, nobody would
    // ever start it again, so the program closes with its own exit code. The log and the journal say why.
    void Halted(const QString& xReason);
    bool fShown = false;
    bool fReleased = false;
    bool fInPass = false;
    // What asks the window to close, when the program does: the close line of the log names it.
    QString fCloseReason;
};

// The one main window; set while it exists.
inline TfrmMAIN000* frmMAIN000 = nullptr;
