#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace ui {

// The application object: message pump, termination, title and the standard error box.
class Application {
public:
    // Processes every pending window message once.
    static void ProcessMessages();
    // Asks the message loop to end; the program exits when control returns to it.
    static void Terminate();
    // True once the program is ending: Terminate was called or a termination signal arrived, even one that
    // the message loop has not taken yet.
    static bool Terminated();
    static void ResetTerminated();
    // What the program's exit code is to be (0 unless set): the one code of the process, whether it ends
    // through the message loop or by the close watch.
    static void SetExitCode(int code);
    static int ExitCode();

    // Unattended: nobody answers a box here, so every box and modal dialog is answered at once after its
    // line on the debug output (OK, or closed). Off unless set.
    static void SetUnattended(bool unattended);
    static bool Unattended();
    // True when the application's windows are shown to nobody: it runs on the offscreen (or minimal)
    // platform, or has no GUI application object at all.
    static bool Offscreen();
    // On a platform that shows windows to nobody, their painting is skipped while this is on, but for the
    // one painting of a window when it is shown: what they hold changes as before, and a widget drawn on
    // request (QWidget::grab) draws all of it. Turned off, each shown window is painted whole.
    static void SkipUnseenPainting(bool skip);

    static QString Title();
    static void SetTitle(const QString& title);
    // Full path of the running executable; SetExeName makes the program see another path (tests).
    static QString ExeName();
    static void SetExeName(const QString& path);

    // The standard error box for an error that escaped an event handler: the message (with a full stop
    // added when it ends in a letter or digit) under the application's title.
    static void ShowException(const std::exception& e);

    // Runs an event handler so that no error crosses the event loop. False when it raised an error, which
    // the standard error box has shown; message then holds the error's text.
    template <class F> static bool Guard(F&& handler, QString* message = nullptr) noexcept {
        try {
            handler();
            return true;
        } catch (const std::exception& e) {
            Failed(e, message);
        } catch (...) {
            Failed(std::runtime_error("Unknown error"), message);
        }
        return false;
    }

private:
    static void Failed(const std::exception& e, QString* message);
};

} // namespace ui
