#include "platform/ui/Application.h"

#include "platform/os/CloseWatch.h"
#include "platform/os/TerminationSignals.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {
QString gTitle;
QString gExeName;
bool gUnattended = false;
} // namespace

void Application::ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void Application::Terminate() {
    os::RequestClose();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::quit();
    }
}

bool Application::Terminated() {
    return os::CloseRequested();
}

void Application::ResetTerminated() {
    os::ForgetCloseRequest();
    os::ClearExitCode();
}

// The close watch ends the process with the same code.
void Application::SetExitCode(int code) {
    os::SetExitCode(code);
}

int Application::ExitCode() {
    return os::ExitCode(0);
}

void Application::SetUnattended(bool unattended) {
    gUnattended = unattended;
}

bool Application::Unattended() {
    return gUnattended;
}

bool Application::Offscreen() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return true;
    }
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

namespace {

// A window's repaint manager asks for one update at a time, and asks again only once it has been given
// the last: taken here, the request leaves every later change to the window a mark of what is out of
// date, and nothing is drawn. A window is still painted once when it is shown: a first painting put off
// would come in the middle of some later work, and the font data it loads would stay among that work's
// memory and keep the heap from giving it back.
class UnseenPaintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->isWindow();
    }
};

QPointer<UnseenPaintFilter> gUnseenPaintFilter;

} // namespace

void Application::SkipUnseenPainting(bool skip) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr || skip == (gUnseenPaintFilter != nullptr)) {
        return;
    }
    if (skip) {
        if (Offscreen()) {
            gUnseenPaintFilter = new UnseenPaintFilter(app);
            app->installEventFilter(gUnseenPaintFilter);
        }
        return;
    }
    delete gUnseenPaintFilter;
    // A request of the kind taken: each shown window is painted whole.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->update();
            QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        }
    }
}

QString Application::Title() {
    return gTitle;
}

// Kept apart from Qt's display name, which the window system would append to every caption.
void Application::SetTitle(const QString& title) {
    gTitle = title;
}

void Application::SetExeName(const QString& path) {
    gExeName = path;
}

QString Application::ExeName() {
    if (!gExeName.isEmpty()) {
        return gExeName;
    }
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void Application::ShowException(const std::exception& e) {
    QString message = rtl::ErrorMessage(e);
    if (!message.isEmpty() && message.back().unicode() > '.') {
        message += QLatin1Char('.');
    }
    QString caption = gTitle;
    if (caption.isEmpty()) {
        caption = QFileInfo(ExeName()).completeBaseName();
    }
    ShowBox(QStringLiteral("ErrorBox"), caption, message, MsgIcon::Error, Buttons::OK);
}

void Application::Failed(const std::exception& e, QString* message) {
    if (message != nullptr) {
        *message = rtl::ErrorMessage(e);
    }
    ShowException(e);
}

} // namespace ui
