// The program: the application object, the main window, the data modules and the message loop.

#include <QApplication>
#include <QSocketNotifier>
#include <memory>
#include <signal.h>

#include "foundation/DataModules.h"
#include "foundation/ExitCodes.h"
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "mail/SysEmail.h"
#include "platform/db/Database.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/CloseWatch.h"
#include "platform/os/Display.h"
#include "platform/os/Machine.h"
#include "platform/os/Memory.h"
#include "platform/os/TerminationSignals.h"
#include "platform/os/TimeZone.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtMessageFilter.h"
#include "reportfunctions/RepSys.h"
#include "shell/MAIN000.h"
#include "shell/SysProgramEnd.h"
#include "shell/SysServiceLogIn.h"

namespace {

// A close that the program has not carried out within this time after the request, or after a batch's
// grace, is carried out by force (a login or a statement that a server never answers).
constexpr int64_t kCloseWatchMs = 4000;

// SIGTERM, SIGINT and SIGHUP close the main window as its close box does; the message loop takes them from
// the signal pipe and does the closing.
std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals() {
    if (os::TerminationSignalFd() < 0) {
        return nullptr; // said at the start
    }
    auto notifier = std::make_unique<QSocketNotifier>(os::TerminationSignalFd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        os::TakeTerminationSignals();
        ui::Application::Guard([] {
            if (frmMAIN000 != nullptr) {
                frmMAIN000->Close();
            } else {
                ui::Application::Terminate();
            }
        });
    });
    return notifier;
}

// Where nobody can answer a box, none waits, the service mode of the error dialog and the sign-in is on,
// and a halt ends the program. Said once on stderr, with the reason.
void SetUnattendedMode(bool offscreen) {
    const bool unattended = svc_Unattended(offscreen);
    ui::Application::SetUnattended(unattended); // the globals' start takes the service mode from it
    sli_ServiceMode = unattended;
    const QString reason =
        !gSvcUnattended.isEmpty()
            ? QStringLiteral("[Service] Unattended=") + gSvcUnattended
            : (offscreen ? QStringLiteral("it runs offscreen") : QStringLiteral("it has a display"));
    rtl::OutputDebugString(
        unattended
            ? QStringLiteral("Unattended mode (%1): no box waits for an answer, error reports go to the "
                             "service log, and an error that halts the service ends the program with "
                             "exit code %2")
                  .arg(reason, QString::number(ecHalted))
            : QStringLiteral("Attended mode (%1): every box waits for its operator").arg(reason));
}

} // namespace

int main(int argc, char** argv) {
    // Signals first, held back while the pipe and the handlers are set up and taken from then on: one that
    // arrives at any moment ends the program as the close box does, and one that arrives before the window
    // exists ends it before anything is touched.
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    if (!os::WatchTerminationSignals()) {
        rtl::OutputDebugString(QStringLiteral("Termination signals cannot be watched (no pipe can be made): "
                                              "SIGTERM, SIGINT and SIGHUP end the program at once, by their "
                                              "default action"));
    }
    // A batch's text and its statements run to a megabyte or two and come again with every batch: the
    // heap keeps their pages, and gives them back after a batch that left more than an ordinary one
    // needs. The buffers of a batch of long documents are mapped apart.
    os::KeepFreedMemory(2 << 20);
    os::ReadTimeZoneOnce();
    RepSys_Register(); // the report functions, before anything else
    gEmailSystemInit = &SysEmail_InitEmailSystem;
    os::SetExecutableFileVersion(os::FileVersion{VTA_VERSION_MAJOR, VTA_VERSION_MINOR, VTA_VERSION_PATCH, 0});
    // Our own settings are refused before any window when they hold a value that cannot be used: a
    // supervisor sees the exit code, an operator the reason.
    if (const QString refusal = svc_ReadSettings(); !refusal.isEmpty()) {
        rtl::OutputDebugString(refusal);
        return ecSettingsRefused;
    }
    const QString display = qEnvironmentVariableIsEmpty("DISPLAY") ? qEnvironmentVariable("WAYLAND_DISPLAY")
                                                                   : qEnvironmentVariable("DISPLAY");
    bool fallback = false;
    if (os::NoDisplay()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        rtl::OutputDebugString(QStringLiteral("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the "
                                              "program runs offscreen"));
    } else if (const QString platforms = os::PlatformsWithFallback(); !platforms.isEmpty()) {
        // A display that cannot be reached is no reason to end: the program runs offscreen, as without one.
        qputenv("QT_QPA_PLATFORM", platforms.toLocal8Bit());
        fallback = true;
    }
    if (os::CloseRequested()) {
        return ecClosed;
    }
    // The offscreen platform tells of a window feature it lacks, up to a few times per start; a journal
    // holds nothing of it but noise.
    ui::DropQtMessages({QStringLiteral("This plugin does not support propagateSizeHints()")});
    // Before the application object, whose display connect may hang: a close then ends it all the same.
    os::StartCloseWatch(kCloseWatchMs, ecClosed);
    QApplication app(argc, argv);
    const bool offscreen = ui::Application::Offscreen();
    if (fallback && offscreen) {
        rtl::OutputDebugString(
            QStringLiteral("The display \"%1\" cannot be reached: the program runs offscreen").arg(display));
    }
    SetUnattendedMode(offscreen);
    // Offscreen, the window is drawn for nobody: a visit's changes to it cost no painting.
    ui::Application::SkipUnseenPainting(true);
    // A statement that waits for another program's lock gives up at a close, unless a batch's grace lets it
    // finish.
    db::SetLockWaitHook(&os::CloseGrace::MayGoOn);

    // The window comes first and so is the main window; the show event finds every data module.
    auto window = std::make_unique<TfrmMAIN000>();
    dm_CreateDataModules();

    const std::unique_ptr<QSocketNotifier> signalWatch = CloseOnTerminationSignals();
    window->show();
    app.exec(); // its own code is always 0: the program's code is the one that stands

    spe_FreeProgram([&window] { window.reset(); });
    return ui::Application::ExitCode();
}
