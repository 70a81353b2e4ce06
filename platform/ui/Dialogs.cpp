#include "platform/ui/Dialogs.h"

#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace ui {

namespace {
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
} // namespace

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
    if (gResponder != nullptr) {
        ResponderRecord rec{kind, caption, text, {{QStringLiteral("icon"), IconName(icon)}}};
        gResponder->records.push_back(rec);
        return gResponder->answer ? gResponder->answer(rec) : (buttons == Buttons::OK ? mrOk : mrCancel);
    }
    // A program that is ending waits for nobody: the box goes to the debug output instead.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || Application::Terminated()) {
        rtl::OutputDebugString(kind + QStringLiteral(": ") + caption + QStringLiteral(": ") + text);
        return buttons == Buttons::OK ? mrOk : mrCancel;
    }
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
    if (gResponder != nullptr) {
        ResponderRecord rec{kind, dialog.windowTitle(), fields.value(QStringLiteral("text")), fields};
        gResponder->records.push_back(rec);
        return gResponder->answer ? gResponder->answer(rec) : mrCancel;
    }
    if (Application::Terminated()) {
        rtl::OutputDebugString(kind + QStringLiteral(": ") + dialog.windowTitle() + QStringLiteral(": ") +
                               fields.value(QStringLiteral("text")));
        return mrCancel;
    }
    return dialog.exec();
}

} // namespace ui
