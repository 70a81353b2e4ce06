/*
 * Sends every message box and modal dialog down one path. Each first leaves a line through
 * EchoBox. It is then held as an os::OperatorWait while an answer comes from a test responder,
 * from the ending or unattended program, or from the real Qt box. The responder pointer is
 * file-level state that TestResponder's constructor sets and its destructor clears. Button and
 * icon values are translated to Qt's, and Qt's pressed button back to the modal result numbers.
 */
#include "platform/ui/Dialogs.h"

#include "platform/os/OperatorWait.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace ui {

namespace {
// Only the responder it points at clears it on destruction, so destroying an earlier responder
// leaves a later one installed.
TestResponder* gResponder = nullptr;

QMessageBox::StandardButtons ToButtons(Buttons b) {
    switch (b) {
    case Buttons::OKCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

// Any other value, Cancel included, becomes mrCancel.
int FromButton(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        return mrCancel;
    }
}

QMessageBox::Icon ToIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// Gives the caption that MessageDlg shows and the "icon" field of a responder record; None has an
// empty name.
QString IconName(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return QStringLiteral("Error");
    case MsgIcon::Warning:
        return QStringLiteral("Warning");
    case MsgIcon::Information:
        return QStringLiteral("Information");
    case MsgIcon::Question:
        return QStringLiteral("Confirmation");
    default:
        return QString();
    }
}

// A function-local static, so the sink exists from the first box that needs it, whenever that
// comes.
BoxLineSink& LineSink() {
    static BoxLineSink sink;
    return sink;
}

// Run unattended, a box may wait where nobody sees it: each one also leaves a line on the debug output.
void EchoBox(const QString& caption, const QString& number, const QString& text) {
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    QString head = caption;
    // Caption "Save" with number "12" gives "Save [12]"; an empty caption gives "[12]" alone.
    if (!number.isEmpty()) {
        head +=
            (head.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1Char('[') + number + QLatin1Char(']');
    }
    // The text is trimmed first, and a run of CR and LF becomes one separator, so "a\r\n\r\nb"
    // reads "a / b".
    const QString message = text.trimmed().replace(lineBreaks, QStringLiteral(" / "));
    const QString line = head.isEmpty() ? message : head + QStringLiteral(": ") + message;
    if (LineSink()) {
        LineSink()(line);
    } else {
        rtl::OutputDebugString(line);
    }
}

} // namespace

void SetBoxLineSink(BoxLineSink sink) {
    LineSink() = std::move(sink);
}

TestResponder::TestResponder() {
    gResponder = this;
}

TestResponder::~TestResponder() {
    if (gResponder == this) {
        gResponder = nullptr;
    }
}

int TestResponder::Count(const QString& kind) const {
    int n = 0;
    for (const auto& r : records) {
        n += r.kind == kind ? 1 : 0;
    }
    return n;
}

TestResponder* ActiveResponder() {
    return gResponder;
}

int ShowBox(const QString& kind, const QString& caption, const QString& text, MsgIcon icon, Buttons buttons) {
    EchoBox(caption, QString(), text);
    // Held until the call returns, whichever branch gives the answer.
    const os::OperatorWait waiting;
    if (gResponder != nullptr) {
        ResponderRecord rec{kind, caption, text, {{QStringLiteral("icon"), IconName(icon)}}};
        gResponder->records.push_back(rec);
        // With no answer function set, a box with only OK gets mrOk and a box with any other
        // button set gets mrCancel.
        return gResponder->answer ? gResponder->answer(rec) : (buttons == Buttons::OK ? mrOk : mrCancel);
    }
    // A program that is ending, or that nobody attends, waits for nobody: the debug output line is all of
    // the box.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || Application::Terminated() ||
        Application::Unattended()) {
        return buttons == Buttons::OK ? mrOk : mrCancel;
    }
    // A missing QApplication instance has already returned above, so the widget box can be built
    // here.
    QMessageBox box(ToIcon(icon), caption, text, ToButtons(buttons));
    return FromButton(box.exec());
}

int MessageBox(const QString& text, const QString& caption, MsgIcon icon, Buttons buttons) {
    return ShowBox(QStringLiteral("MessageBox"), caption, text, icon, buttons);
}

int MessageDlg(const QString& text, MsgIcon type, Buttons buttons) {
    return ShowBox(QStringLiteral("MessageDlg"), IconName(type), text, type, buttons);
}

int ExecModal(QDialog& dialog, const QString& kind, const QMap<QString, QString>& fields) {
    EchoBox(dialog.windowTitle(), fields.value(QStringLiteral("number")),
            fields.value(QStringLiteral("text")));
    const os::OperatorWait waiting;
    if (gResponder != nullptr) {
        ResponderRecord rec{kind, dialog.windowTitle(), fields.value(QStringLiteral("text")), fields};
        gResponder->records.push_back(rec);
        return gResponder->answer ? gResponder->answer(rec) : mrCancel;
    }
    // Closed as if cancelled, the same answer a responder gives by default.
    if (Application::Terminated() || Application::Unattended()) {
        return mrCancel;
    }
    // Returns the dialog's own result, as set by accept, reject or done.
    return dialog.exec();
}

} // namespace ui
