/*
 * Main window of the upload service, which visits each configured store's database in turn and
 * runs its transaction batch. FormShow runs once, after the first show: it reads the machine's
 * configuration, takes the instance lock, connects to the common database, checks the program
 * version and loads the store list into grdStores, then presses Start itself when sSvrAuto is
 * AUTO. Start enables MainTimer. Each tick inside the run window makes a pass in Process_Servers,
 * which copies each grid row into globals, visits that store and then sleeps sInterval seconds.
 * lClosing, fInPass and lStopProcesses are shared by the pass and by the close and button
 * handlers, which can run while the pass processes messages.
 */
#include "shell/MAIN000.h"

#include "foundation/DataSYS.h"
#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "foundation/SysInstanceLock.h"
#include "foundation/SysJournal.h"
#include "foundation/SysMachine.h"
#include "foundation/SysServerUtils.h"
#include "platform/db/Database.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/TerminationSignals.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StringGridView.h"
#include "platform/ui/Timer.h"
#include "shell/SysLoadCommon.h"
#include "shell/SysServiceLogIn.h"
#include "upload/SysTSOControl.h"
#include "upload/SysTSOOwed.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <csignal>

// ---- TPanelStatusBar ----

TPanelStatusBar::TPanelStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
}

// Panels are kept in fPanels in the order added, and that order is the index PanelText and
// SetPanelText take. The constructor adds 0 (form name), 1 (interval) and 2 (version). A width of
// 0 or less sets no minimum width.
QLabel* TPanelStatusBar::AddPanel(const QString& xText, int xWidth) {
    auto* panel = new QLabel(xText, this);
    panel->setAlignment(Qt::AlignCenter);
    if (xWidth > 0) {
        panel->setMinimumWidth(xWidth);
    }
    addWidget(panel);
    fPanels.push_back(panel);
    return panel;
}

QString TPanelStatusBar::PanelText(int xIndex) const {
    return Panel(xIndex)->text();
}

void TPanelStatusBar::SetPanelText(int xIndex, const QString& xText) {
    Panel(xIndex)->setText(xText);
}

// ---- TfrmMAIN000 ----

TfrmMAIN000::TfrmMAIN000(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMAIN000"));
    setWindowTitle(QStringLiteral("Tamsora Rewards Upload Service"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setFixedHeight(54);
    pnlHeader->setAutoFillBackground(true);
    pnlHeader->setStyleSheet(QStringLiteral("#pnlHeader { background: #1F3A5F; }"));
    auto* header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(8, 4, 8, 4);
    Image1 = new QLabel(pnlHeader);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(40, 40));
    lblBranch = new QLabel(QStringLiteral("Branch: Demo Supermarket"), pnlHeader);
    lblBranch->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    lblBranch->setAlignment(Qt::AlignCenter);
    Image2 = new QLabel(pnlHeader);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(40, 40));
    header->addWidget(Image1);
    header->addWidget(lblBranch, 1);
    header->addWidget(Image2);
    layout->addWidget(pnlHeader);

    pgMain = new QTabWidget(this);
    pgPage0 = new QWidget(pgMain);
    auto* page0 = new QVBoxLayout(pgPage0);
    page0->setContentsMargins(0, 0, 0, 0);
    memNotes = new ui::Memo(pgPage0);
    memNotes->setReadOnly(true);
    memNotes->setLineWrapMode(QPlainTextEdit::NoWrap);
    memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    page0->addWidget(memNotes);
    pgMain->addTab(pgPage0, QStringLiteral("Processors"));

    pgPage1 = new QWidget(pgMain);
    auto* page1 = new QVBoxLayout(pgPage1);
    page1->setContentsMargins(0, 0, 0, 0);
    // Eight columns and two rows: row 0 holds headers and row 1 the first store. The columns
    // follow Read_Services' column list (company, branch, display name, host, database, user,
    // password, connector), which TakeStore reads back by the same indexes. Only the first three
    // columns get a header.
    grdStores = new ui::TStringGridView(8, 2, pgPage1);
    grdStores->SetCells(0, 0, QStringLiteral("Company"));
    grdStores->SetCells(1, 0, QStringLiteral("Branch"));
    grdStores->SetCells(2, 0, QStringLiteral("Store Name"));
    grdStores->setColumnHidden(6, true); // the store's database password is never visible
    page1->addWidget(grdStores);
    pgMain->addTab(pgPage1, QStringLiteral("Stores"));
    layout->addWidget(pgMain, 1);

    pnlFooter = new QWidget(this);
    pnlFooter->setFixedHeight(37);
    auto* footer = new QHBoxLayout(pnlFooter);
    footer->setContentsMargins(6, 4, 6, 4);
    btnStart = new QPushButton(QStringLiteral(" &Start"), pnlFooter);
    btnStop = new QPushButton(QStringLiteral(" &Stop"), pnlFooter);
    btnClose = new QPushButton(QStringLiteral("  &Close "), pnlFooter);
    footer->addWidget(btnStart);
    footer->addWidget(btnStop);
    footer->addStretch(1);
    footer->addWidget(btnClose);
    layout->addWidget(pnlFooter);

    StatusBar1 = new TPanelStatusBar(this);
    // These interval and version texts stay only until FormShow writes panels 1 and 2 with the
    // values read at start-up.
    StatusBar1->AddPanel(QStringLiteral("MAIN000"), 80);
    StatusBar1->AddPanel(QStringLiteral("Interval : 999 seconds"), 200);
    StatusBar1->AddPanel(QStringLiteral("Version : 9.9.9.1"), 0);
    layout->addWidget(StatusBar1);

    // The timer stays off until Start. Its first interval of 5000 ms times only the first tick
    // after Start; each tick then sets the interval to sInterval seconds.
    MainTimer = new ui::Timer(this);
    MainTimer->SetEnabled(false);
    MainTimer->SetInterval(5000);
    // A tick that raises ends in Halted. MainTimerTimer turns the timer off as its first step, so
    // after a halt no further tick comes.
    MainTimer->OnTimer = [this] {
        QString reason;
        if (!ui::Application::Guard([this] { MainTimerTimer(MainTimer); }, &reason)) {
            Halted(reason); // after the error box
        }
    };

    // Each button's handler runs inside ui::Application::Guard, so an exception it raises ends in
    // Guard's error box instead of leaving the Qt slot.
    connect(btnStart, &QPushButton::clicked, this,
            [this] { ui::Application::Guard([this] { btnStartClick(btnStart); }); });
    connect(btnStop, &QPushButton::clicked, this,
            [this] { ui::Application::Guard([this] { btnStopClick(btnStop); }); });
    connect(btnClose, &QPushButton::clicked, this,
            [this] { ui::Application::Guard([this] { btnCloseClick(btnClose); }); });

    resize(630, 462);
    // This does nothing while sData does not exist yet; showEvent applies the styles again on the
    // first show.
    ApplyStyles();

    // Registers the window globally and makes memNotes the view for the syss_ log messages. The
    // destructor undoes each of these only while it still points at this window.
    frmMAIN000 = this;
    syss_SetLogView(memNotes);
}

TfrmMAIN000::~TfrmMAIN000() {
    if (syss_LogView() == memNotes) {
        syss_SetLogView(nullptr);
    }
    if (frmMAIN000 == this) {
        frmMAIN000 = nullptr;
    }
}

void TfrmMAIN000::ApplyStyles() {
    // The shared styles live in a data module that is created after the window.
    if (sData) {
        pgMain->setStyleSheet(sData->PageStyler);
        StatusBar1->setStyleSheet(sData->StatusBarWhite);
    }
}

void TfrmMAIN000::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // fShown limits the centring and the start-up to the first show; later shows run only the base
    // handler.
    if (fShown) {
        return;
    }
    fShown = true;
    ApplyStyles();
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Start-up runs from the message loop once the window is on screen, not inside the show itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Guard returns false when FormShow raised. StartupStopped logs the failure and sets
            // the exit code first, and the rethrow hands the exception on to Guard so it is still
            // reported.
            const bool started = ui::Application::Guard([this] {
                try {
                    FormShow(this);
                } catch (const std::exception& e) {
                    StartupStopped(
                        rtl::ErrorMessage(e)); // before the error box, which may wait for its operator
                    throw;
                } catch (...) {
                    StartupStopped(QStringLiteral("Unknown error"));
                    throw;
                }
            });
            // With nobody to close it, a window left open after a failed start-up would stay so for good.
            if (!started && ui::Application::Unattended()) {
                Close();
            }
        },
        Qt::QueuedConnection);
}

void TfrmMAIN000::closeEvent(QCloseEvent* event) {
    // caHide remains when FormClose raises before setting Action. Only caNone keeps the window
    // open; any other action accepts the close and ends the program.
    TCloseAction action = caHide;
    ui::Application::Guard([this, &action] { FormClose(this, action); });
    if (action == caNone) {
        event->ignore();
        return;
    }
    event->accept();
    // Freeing is left to the owner after the message loop: a pass suspended in a message pump may still
    // be running on this window.
    fReleased = fReleased || action == caFree;
    ui::Application::Terminate(); // closing the main window ends the program
}

void TfrmMAIN000::Close() {
    close();
}

namespace {
// Gives SIGTERM, SIGINT and SIGHUP by name and any other signal as "signal" followed by its
// number.
QString SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}
} // namespace

void TfrmMAIN000::FormClose(QObject* /*Sender*/, TCloseAction& Action) {
    // A close before the lock is held writes nothing, as the log may be a running instance's, unless the
    // start-up stopped on a failure of its own, which the log has just told.
    if (!lClosing && (sfg_HoldsInstanceLock() || !fCloseReason.isEmpty())) {
        // What asked for the close, for whoever reads the log after the program has gone.
        QString why = fCloseReason.isEmpty() ? QStringLiteral("its window was closed") : fCloseReason;
        // A termination signal outranks any other reason, so a SIGTERM after a stopped start-up is
        // logged as "SIGTERM received".
        if (const int signal = os::FirstTerminationSignal(); signal != 0) {
            why = SignalName(signal) + QStringLiteral(" received");
        }
        syss_TSOWriteMemo(QStringLiteral("Closing the service: ") + why, lmtInformation, ldNone);
    }
    // From here on, every check of lClosing in the pass, its pause and the start-up gives up its
    // work. The timer is stopped so no new pass begins.
    lClosing = true;
    MainTimer->SetEnabled(false);
    // A pass still running finishes its batch on these connections (its answer and its marking) and closes
    // them when it winds up.
    if (!fInPass) {
        CloseConnections();
    }
    // caFree only sets fReleased in closeEvent; the window is not deleted here.
    Action = caFree;
    ui::Application::Terminate();
}

void TfrmMAIN000::CloseConnections() {
    // Queries close before their databases. Each data module is checked because a close can come
    // before it exists. This runs from FormClose, or from a running pass's WindUp when the close
    // came during that pass.
    if (gData) {
        gData->Close_Query_VTA();
    }
    if (cData) {
        cData->Close_Query_Common();
    }
    if (gData) {
        gData->CloseDB_VTA();
    }
    if (cData) {
        cData->CloseDB_Common();
    }
}

void TfrmMAIN000::btnStartClick(QObject* /*Sender*/) {
    // Start and Close are hidden while the service runs, leaving only Stop. The first tick comes
    // one timer interval later: 5000 ms the first time, sInterval seconds after an earlier pass.
    ui::Application::SetExitCode(ecClosed); // started, even after a start-up that stopped
    syss_TSOWriteMemo(QStringLiteral("Starting Service...."), lmtInformation, ldOut);
    btnStart->setVisible(false);
    btnStop->setVisible(true);
    btnClose->setVisible(false);
    lStopProcesses = false;
    MainTimer->SetEnabled(true);
    ui::Application::ProcessMessages();
}

void TfrmMAIN000::btnStopClick(QObject* /*Sender*/) {
    // This only raises lStopProcesses. PauseAfterVisit acts on it after the next visited store and
    // its pause, so a pass already under way finishes that store first.
    syss_TSOWriteMemo(QStringLiteral("Stopping service...."), lmtInformation, ldOut);
    lStopProcesses = true;
    syss_TSOWriteMemo(QStringLiteral("Service stopped"), lmtInformation, ldIn);
}

void TfrmMAIN000::btnCloseClick(QObject* /*Sender*/) {
    // Closes the store database, then goes through the same close as the window's close box, where
    // FormClose closes the rest.
    ui::Application::ProcessMessages();
    if (gData) {
        gData->CloseDB_VTA();
    }
    Close();
}

void TfrmMAIN000::StatusBar1DrawPanel(QPainter& xCanvas, int32_t xPanelIndex, const QRect& xRect) {
    ui::Application::Guard([&] { sfg_StatusBarDisplay(xCanvas, false, xPanelIndex, xRect); });
}

void TfrmMAIN000::MainTimerTimer(QObject* /*Sender*/) {
    // The timer goes off first so that no second tick starts while this one processes messages or
    // runs a pass. Each path that carries on rearms it.
    MainTimer->SetEnabled(false);
    ui::Application::ProcessMessages();
    if (lClosing) {
        return;
    }
    // The two checks keep the interval in milliseconds below 2^31: 2147483 seconds gives
    // 2147483000 ms, while 2147484 would give 2147484000, past 2147483647.
    if (sInterval < 0) {
        throw rtl::ERangeError(QStringLiteral("Range check error"));
    }
    if (sInterval > 2147483) {
        throw rtl::EIntOverflow(QStringLiteral("Integer overflow"));
    }
    MainTimer->SetInterval(static_cast<uint32_t>(sInterval) * 1000u);

    // Outside the run window no store is visited: the time it waits for is logged and the timer is
    // rearmed, so the window is tried again every sInterval seconds. For example, with a start of
    // 06:00:00, a tick at 05:10:00 logs "paused until: 06:00:00".
    const QString now = rtl::TimeToStr(rtl::Now().time());
    if (now < sVtaStartTime || now > sVtaEndTime) {
        syss_TSOWriteMemo(QStringLiteral("Service synchronization paused until: ") +
                              (now < sVtaStartTime ? sVtaStartTime : sVtaEndTime),
                          lmtInformation, ldNone);
        if (!lClosing) {
            MainTimer->SetEnabled(true);
        }
        ui::Application::ProcessMessages();
        return;
    }
    Process_Servers();
}

void TfrmMAIN000::Process_Servers() {
    // A close that arrives during the pass leaves the connections to the pass, which closes them on its way
    // out, however it ends.
    struct WindUp {
        TfrmMAIN000& window;
        ~WindUp() {
            window.fInPass = false;
            if (window.lClosing) {
                ui::Application::Guard([this] { window.CloseConnections(); });
            }
        }
    } windUp{*this};
    // fInPass tells FormClose to leave the connections alone; WindUp's destructor clears it on
    // every way out, return or exception.
    fInPass = true;

    // Row 0 is the header, so the stores are rows 1 to RowCount - 1.
    sSvrCount = grdStores->RowCount() - 1;
    // A skipped store goes straight on to the next with no pause; a visited one is followed by the
    // pause. A close or a Stop ends the pass early with the timer still off, and only a pass that
    // gets through the last row rearms it.
    for (int n = 1; n <= sSvrCount; ++n) {
        if (!TakeStore(n)) {
            return;
        }
        const TVisitEnd end = VisitStore(n);
        if (end == veClosing || (end == veVisited && !PauseAfterVisit(n))) {
            return;
        }
    }
    MainTimer->SetEnabled(true);
    ui::Application::ProcessMessages();
}

bool TfrmMAIN000::TakeStore(int n) {
    // Copies row n into the s fields and into the g and sli_ globals that the connect, the sign-in
    // and the upload read, so this must run before VisitStore for the same row.
    sSvrDefCO = grdStores->Cells(0, n);
    sSvrDefBranch = grdStores->Cells(1, n);
    sSvrDisplayName = grdStores->Cells(2, n);
    sVtaHost = grdStores->Cells(3, n);
    sVtaDBase = grdStores->Cells(4, n);
    sVtaUser = grdStores->Cells(5, n);
    sVtaPswd = grdStores->Cells(6, n);
    sVtaDBConnector = grdStores->Cells(7, n);

    gDBDisplayName = sSvrDisplayName;
    gDBConnector = sVtaDBConnector;
    gDBHost = sVtaHost;
    gDBDBase = sVtaDBase;
    gDBUser = sVtaUser;
    gDBPswd = sVtaPswd;
    sli_DBDefCO = sSvrDefCO;
    sli_DBDefBranch = sSvrDefBranch;
    sli_DBDisplayName = sSvrDisplayName;

    lblBranch->setText(sSvrDefBranch + QStringLiteral(" - ") + sSvrDisplayName);
    // Lets the new header text paint and any pending close arrive. A false result means a close
    // came and the pass must end.
    ui::Application::ProcessMessages();
    return !lClosing;
}

TfrmMAIN000::TVisitEnd TfrmMAIN000::VisitStore(int n) {
    syss_TSOWriteMemo(QStringLiteral("------->> Processing Server: ") + QString::number(n) +
                          QStringLiteral(" of ") + QString::number(sSvrCount),
                      lmtInformation, ldNone);

    // The journal's line for this visit, when it fails, is written as the visit ends, however it ends:
    // before the pause, so that the journal hears of a failed batch at once.
    struct VisitScope {
        explicit VisitScope(const TJournalStore& store) { sj_BeginVisit(store); }
        ~VisitScope() { sj_EndVisit(); }
    } const visit(
        TJournalStore{n, sSvrCount, sSvrDefCO, sSvrDefBranch, sSvrDisplayName, sVtaHost, sVtaDBase});

    // One store's fault is that store's: whatever a visit raises, from its connect to its marking, skips the
    // store as a failed sign-in does, and the pass goes on with the next.
    try {
        if (!gData->ConnectDB_VTA(gDBConnector, gDBHost, gDBDBase, gDBUser, gDBPswd, QStringLiteral("N"))) {
            syss_VisitFailure(gErrorMsg, QStringLiteral("store skipped: ") + sj_Reason(gErrorMsg),
                              lmtInformation);
            return veSkipped;
        }
        sfvta_InitSystem();
        const bool signedIn = sli_ServerLogIn();
        // lClosing is checked before the sign-in's answer, so a close during the sign-in ends the
        // visit as closing whatever the sign-in returned. From here on, every path frees the
        // global grids.
        if (lClosing) {
            DestroyGlobalGrids();
            return veClosing;
        }
        if (!signedIn) {
            DestroyGlobalGrids();
            syss_VisitFailure(QStringLiteral("Processing ERROR: ") + gErrorMsg,
                              QStringLiteral("store skipped: ") + sj_Reason(gErrorMsg), lmtInformation);
            return veSkipped;
        }
        Process_StoreTransactions();
        DestroyGlobalGrids();
        if (lClosing) {
            return veClosing;
        }
        // The store connection is closed here only after a full visit that no close interrupted. A
        // closing visit leaves it to CloseConnections when the pass winds up.
        gData->Close_Query_VTA();
        gData->Disconnect_VTA();
    } catch (const std::exception& e) {
        const QString reason = rtl::ErrorMessage(e);
        DestroyGlobalGrids();
        // The clean-up runs under Guard so that an error while closing cannot escape the catch or
        // replace the visit's own error.
        ui::Application::Guard([] {
            gData->Close_Query_VTA();
            gData->CloseDB_VTA();
        });
        if (lClosing) {
            return veClosing; // the close gave the work up; it winds up as every close does
        }
        syss_VisitFailure(QStringLiteral("Processing ERROR: ") + reason,
                          QStringLiteral("store skipped: ") + reason, lmtInformation);
        return veSkipped;
    }
    return veVisited;
}

bool TfrmMAIN000::PauseAfterVisit(int n) {
    syss_TSOWriteMemo(QStringLiteral("------->> Processing Server: ") + QString::number(n) +
                          QStringLiteral(" / ") + QString::number(sSvrCount) + QStringLiteral(" ... DONE"),
                      lmtInformation, ldNone);
    syss_TSOWriteMemo(QStringLiteral(" "), lmtInformation, ldNone);
    syss_TSOWriteMemo(QStringLiteral("Service synchronization paused for: ") + QString::number(sInterval) +
                          QStringLiteral(" seconds!"),
                      lmtInformation, ldNone);
    // false ends the pass; true lets it go on to the next store.
    if (lClosing) {
        return false;
    }
    // No message is processed during the pause: a Stop or the close box takes effect after it. The log view
    // is painted first, so that the window does not look hung, and a termination signal ends the pause at
    // once.
    if (sInterval > 0) {
        memNotes->PaintNow(); // without a pause there is nothing to wait through
    }
    os::SleepUnlessTerminated(int64_t(sInterval) * 1000);
    // Clicks and close requests that queued during the pause run here, setting the flags checked
    // next.
    ui::Application::ProcessMessages();
    if (lClosing) {
        return false;
    }
    // A Stop ends the service after this store: the timer stays off and Start and Close come back,
    // so the operator can start again or close.
    if (lStopProcesses) {
        MainTimer->SetEnabled(false);
        btnStart->setVisible(true);
        btnClose->setVisible(true);
        btnStop->setVisible(false);
        return false;
    }
    return true;
}

void TfrmMAIN000::Process_StoreTransactions() {
    // The store's company, branch, host and database go into the sysTSO_ globals that the batch
    // reads, so they are set before it runs.
    sysTSO_CO = sSvrDefCO;
    sysTSO_Branch = sSvrDefBranch;
    // Named in the upload's read error, so that the operator knows which store failed.
    sysTSO_RemoteHost = sVtaHost;
    sysTSO_RemoteDB = sVtaDBase;
    sysTSO_ProcessTransactionBatch();
}

void TfrmMAIN000::DestroyGlobalGrids() {
    // Resets each of the twelve global grids so that nothing a store's sign-in or batch left in
    // them carries over to the next store. VisitStore calls this on every path after the sign-in.
    for (auto* grid :
         {&grdHQTriggers, &grdPostGL, &grdCRDAllocs, &grdCRDBalAging, &grdCCYTxans, &grdEODDates,
          &grdOTLStats, &grdDetDispatch, &gPriceGrid, &grdMaxCust, &grdPromoFree, &grdVarPromo}) {
        grid->reset();
    }
}

void TfrmMAIN000::StartupStopped(const QString& xReason) {
    // A start-up that a close cut short (a wait that the close gave up) ends as every close does; one that
    // failed on its own says so, even when a close then ends its box.
    if (os::CloseGrace::WorkGivenUp()) {
        return;
    }
    ui::Application::SetExitCode(ecStartupStopped);
    // Setting fCloseReason makes FormClose log the close even when no instance lock is held.
    fCloseReason = QStringLiteral("its start-up stopped");
    const QString reason = sj_Reason(xReason);
    syss_Failure(QStringLiteral("Start-up stopped: ") + reason,
                 QStringLiteral("start-up stopped: ") + reason);
}

void TfrmMAIN000::StopStartup(bool xResetCursor) {
    if (xResetCursor) {
        sfg_SetCursor(QStringLiteral("RESET"));
    }
    StartupStopped(QString());
    Close();
}

void TfrmMAIN000::Halted(const QString& xReason) {
    // An error that a close caused is no halt: the close goes on as it is.
    if (lClosing || ui::Application::Terminated()) {
        return;
    }
    // When not unattended, the halt is only logged: the window stays open and the timer, already
    // off, is not rearmed. When unattended, the program ends with ecHalted.
    const bool ends = ui::Application::Unattended();
    QString halt = sj_Reason(xReason);
    // The reason and the closing sentence join with one full stop: a reason that already ends in
    // "." gets only a blank, and any other reason gets ". ".
    halt += halt.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ");
    halt += ends ? QStringLiteral("The program ends with exit code %1.").arg(ecHalted)
                 : QStringLiteral("No pass runs again until the program is started anew.");
    syss_Failure(QStringLiteral("Service halted: ") + halt, QStringLiteral("service halted: ") + halt);
    if (!ends) {
        return;
    }
    ui::Application::SetExitCode(ecHalted);
    fCloseReason = QStringLiteral("the service halted");
    Close();
}

void TfrmMAIN000::FormShow(QObject* Sender) {
    // A close that came before the start-up ends the program before any database is touched.
    if (ui::Application::Terminated()) {
        Close();
        return;
    }
    SetProcessFormats();
    sj_ForgetReports();

    gSuite = QStringLiteral("VANTORA");
    // The settings were read, and refused where they had to be, at the program's start.
    gUserCode = gSvcUserCode;
    gEXEName = QFileInfo(ui::Application::ExeName()).fileName();

    sfg_InitGlobalVars();

    gSvrName = QStringLiteral("TRSVR");
    sSvrCatCode = QStringLiteral("TRSVR");
    sSvrAuto = QStringLiteral("AUTO");
    lStopProcesses = false;
    sVtaStartTime = gSvcRunStart;
    sVtaEndTime = gSvcRunEnd;

    // An empty unreadable means the configuration file was not found; otherwise it holds why the
    // file could not be read, and each case gets its own message.
    if (QString unreadable; !sfg_ReadSysReg(&unreadable)) {
        sfg_ErrorDlg(QStringLiteral("000-001"),
                     unreadable.isEmpty()
                         ? QStringLiteral(
                               "This machine is not set up to use the Vantora suite: its configuration file "
                               "MSHelp16.cnf was not found in the folder \"%1\".")
                               .arg(sfg_SysRegFolder())
                         : QStringLiteral(
                               "This machine is not set up to use the Vantora suite: its configuration file "
                               "\"%1\" cannot be read (%2).")
                               .arg(sfg_SysRegFile(), unreadable),
                     QStringLiteral("MAIN000"), QStringLiteral("FormShow"));
        StopStartup(true);
        return;
    }
    // A close that came while the step before ran has set lClosing, and each such check stops the
    // start-up where it stands; FormClose has already logged the close and closed the connections.
    if (lClosing) {
        return;
    }
    // A second instance for the same common database would send every document twice. Until the lock is
    // held the log and the working folders may be another instance's: nothing is written or made there
    // before it. A database that is not there to lock gets its lock once its connect has got through;
    // until then its connect says why it cannot.
    const TInstanceLock lock = sfg_TakeInstanceLock(false);
    // A refused lock closes with no log line, since FormClose writes nothing without the lock
    // unless a close reason was set.
    if (lock == ilRefused) {
        Close();
        return;
    }

    if (!cData->ConnectDB_Common()) {
        StopStartup(true);
        return;
    }
    // A lock that could not be reached before is tried again once the common database is
    // connected, and any answer other than ilHeld closes the program.
    if (lock == ilNotReached && sfg_TakeInstanceLock(true) != ilHeld) {
        Close();
        return;
    }
    sfg_MakeWorkingFolders();
    syss_TSOWriteMemo(QStringLiteral("Connected to Common DB"), lmtInformation, ldNone);
    if (lClosing) {
        return;
    }

    gEXETitle = slc_GetEXETitle(gEXEName);
    ui::Application::SetTitle(gEXETitle);
    gVersion = sm_Version();
    if (lClosing) {
        return;
    }

    if (!Check_EXE_Version()) {
        sfg_ErrorDlg(QStringLiteral("999999"), QStringLiteral("Version Checking Error") + gErrorMsg,
                     QStringLiteral("MAIN000"), QStringLiteral("FormShow"));
        StopStartup(true);
        return;
    }
    if (lClosing) {
        return;
    }

    gCO.clear();
    gBranch.clear();

    // Every failing path of Read_Services shows its own box, so this stops the start-up with no
    // further dialog.
    if (!Read_Services()) {
        StopStartup(false);
        return;
    }
    // The common database is closed once the store list is in the grid.
    cData->CloseDB_Common();
    {
        // The stray-markings check receives each store row's company, branch, display name, host
        // and database, columns 0 to 4.
        std::vector<TOwedStore> stores;
        for (int row = 1; row < grdStores->RowCount(); ++row) {
            stores.push_back(TOwedStore{grdStores->Cells(0, row), grdStores->Cells(1, row),
                                        grdStores->Cells(2, row), grdStores->Cells(3, row),
                                        grdStores->Cells(4, row)});
        }
        sysTSO_ReportStrayOwedMarkings(stores);
    }

    StatusBar1->SetPanelText(1, QStringLiteral("Interval : ") + QString::number(sInterval) +
                                    QStringLiteral(" Secs"));
    StatusBar1->SetPanelText(2, QStringLiteral("Version : ") + gVersion);
    pgMain->setCurrentWidget(pgPage0);

    syss_TSOWriteMemo(QStringLiteral("Press Start to Begin Server"), lmtInformation, ldNone);
    if (lClosing) {
        return;
    }
    // With AUTO, the start-up presses Start itself, with the same effect as the button.
    if (rtl::SameText(sSvrAuto, QStringLiteral("AUTO"))) {
        btnStartClick(Sender);
    }
}

bool TfrmMAIN000::Check_EXE_Version() {
    // gErrorMsg is set only when no version row exists. After a query error it stays empty here,
    // and that error has already had its own box.
    gErrorMsg.clear();
    QString wVersion = QStringLiteral("0.0.0");
    const QString wPgmKey = slc_ProgramKey(gEXEName);

    db::Query& query = cData->vcLoadQuery1;
    try {
        query.Close();
        query.SQL = QStringList{QStringLiteral("SELECT [Version], [Description] "),
                                QStringLiteral("  FROM [vcVersions] "),
                                QStringLiteral(" WHERE [PgmName] = ") + rtl::QuotedStr(wPgmKey)};
        query.Open();
        if (query.Eof()) {
            query.Close();
            gErrorMsg = QStringLiteral("No VERSION Data Found for Program : ") + wPgmKey;
            return false;
        }
        wVersion = query.FieldByName(QStringLiteral("Version")).AsString();
        // The title found earlier wins; the row's Description is used only when that title is
        // blank.
        if (rtl::Trim(gEXETitle).isEmpty()) {
            gEXETitle = query.FieldByName(QStringLiteral("Description")).AsString();
        }
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("900004"),
                     QStringLiteral("SQL Error on Table: vcVersions :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("Check_EXE_Version"));
        return false;
    }
    query.Close();
    gSystemVersion = wVersion;

    // Versions compare as the whole numbers of their digits: 1.05.03 is 10503.
    const int32_t wProgramNo = rtl::StrToInt(QString(gVersion).remove(QLatin1Char('.')));
    const int32_t wSystemNo = rtl::StrToInt(QString(gSystemVersion).remove(QLatin1Char('.')));
    // With program 1.05.03 and system 1.06.00, 10503 < 10600 and the program is refused; an equal
    // or newer program goes on.
    if (wProgramNo < wSystemNo) {
        ui::MessageDlg(
            QStringLiteral("This Program is Older than the System Version.\r\n\r\nSystem Version : ") +
                gSystemVersion + QStringLiteral("\r\nThis Program : ") + gVersion,
            ui::MsgIcon::Error);
        return false;
    }

    // The program then records its version, PC name and date in its vcVersions row, so a newer
    // program raises the system version that later checks compare against. The result of this
    // write is the check's result.
    sfg_AddSQL(QStringLiteral("UPDATE vcVersions SET ") + QStringLiteral("[Version] = ") +
                   rtl::QuotedStr(gVersion) + QStringLiteral(",") + QStringLiteral("[LastPCName] = ") +
                   rtl::QuotedStr(gPCName) + QStringLiteral(",") + QStringLiteral("[Lastupd] = ") +
                   rtl::QuotedStr(sfg_Date(0)) + QStringLiteral(" WHERE [PgmName] = ") +
                   rtl::QuotedStr(wPgmKey),
               QStringLiteral("NEW"));
    return cData->cmn_ExecSQL();
}

bool TfrmMAIN000::Read_Services() {
    // sSvrCount holds the number of service rows here; Process_Servers later takes it from the
    // grid.
    sSvrCount = 0;
    const QString suite = rtl::QuotedStr(gSuite);
    const QString category = rtl::QuotedStr(sSvrCatCode);
    const QString server = rtl::QuotedStr(gSvrName);

    // The server category must exist for the suite, and at least one service must be defined for
    // this server, before the store list is read; each failure shows a box and returns false.
    db::Query& query = cData->vcLoadQuery1;
    bool found = false;
    try {
        query.Close();
        query.SQL = QStringList{QStringLiteral("SELECT * FROM vcSvrCategory WITH (NOLOCK)"),
                                QStringLiteral(" WHERE [Suite] = ") + suite,
                                QStringLiteral(" AND [SvrCatCode] = ") + category};
        query.Open();
        found = !query.Eof();
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("000-02"),
                     QStringLiteral("SQL Error reading Table: vcSvrCategory :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("Read_Services"));
        query.Close();
        return false;
    }
    query.Close();
    if (!found) {
        ui::MessageDlg(QStringLiteral("Server Category: ") + sSvrCatCode + QStringLiteral(" NOT FOUND"),
                       ui::MsgIcon::Error);
        return false;
    }

    try {
        query.Close();
        query.SQL = QStringList{
            QStringLiteral("SELECT COUNT(*) AS Recs "), QStringLiteral(" FROM vcServices WITH (NOLOCK)"),
            QStringLiteral(" WHERE [Suite] = ") + suite, QStringLiteral("  AND [SvrCatCode] = ") + category,
            QStringLiteral("  AND [SvrName] = ") + server};
        query.Open();
        sSvrCount = query.FieldByName(QStringLiteral("Recs")).AsInteger();
        query.Close();
    } catch (const std::exception& e) {
        ui::MessageDlg(QStringLiteral("SQL Error on Table: vcServices :-\r") + rtl::ErrorMessage(e),
                       ui::MsgIcon::Error);
        query.Close();
        return false;
    }
    if (sSvrCount == 0) {
        ui::MessageDlg(QStringLiteral("There are NO Services defined for Category : ") + sSvrCatCode,
                       ui::MsgIcon::Error);
        return false;
    }

    db::Query& services = cData->qryServices;
    try {
        services.Close();
        // The LEFT JOIN keeps a store that has no vcSettings row. The order by company, then
        // branch, is the order the pass visits the stores.
        services.SQL = QStringList{QStringLiteral("SELECT T0.*, T1.[DisplayName] "),
                                   QStringLiteral(" FROM vcServices T0 WITH (NOLOCK) "),
                                   QStringLiteral(" LEFT JOIN vcSettings T1 WITH (NOLOCK) "),
                                   QStringLiteral(" ON T1.[DefCo] = T0.[DefCO] "),
                                   QStringLiteral(" AND T1.[DefBranch] = T0.[DefBranch] "),
                                   QStringLiteral(" AND T1.[SvrCatCode] = T0.[SvrCatCode]"),
                                   QStringLiteral(" WHERE T0.[Suite] = ") + suite,
                                   QStringLiteral("  AND T0.[SvrCatCode] = ") + category,
                                   QStringLiteral("  AND T0.[SvrName] = ") + server,
                                   QStringLiteral(" ORDER BY T0.[DefCO], T0.[DefBranch]")};
        services.Open();
        services.First();
        // The interval comes from the first row only, and it is the one pause used after every
        // store.
        sInterval = services.FieldByName(QStringLiteral("RunInterval0")).AsInteger();
    } catch (const std::exception& e) {
        ui::MessageDlg(QStringLiteral("SQL Error on Table: vcServices :-\r") + rtl::ErrorMessage(e),
                       ui::MsgIcon::Error);
        services.Close();
        return false;
    }

    static const char* const columns[] = {"DefCO",      "DefBranch", "DisplayName", "LocDBHost",
                                          "LocDBDBase", "LocDBUser", "LocDBPswd",   "LocDBConnector"};
    while (!services.Eof()) {
        // The first record fills row 1 while that row's company cell is blank, and every later
        // record adds a row. For example, three services end with RowCount 4: the header and rows
        // 1 to 3.
        if (!rtl::Trim(grdStores->Cells(0, 1)).isEmpty()) {
            grdStores->SetRowCount(grdStores->RowCount() + 1);
        }
        const int row = grdStores->RowCount() - 1;
        for (int col = 0; col < 8; ++col) {
            grdStores->SetCells(col, row, services.FieldByName(QString::fromLatin1(columns[col])).AsString());
        }
        services.Next();
    }
    return true; // the store query stays open; closing the connection closes it
}
