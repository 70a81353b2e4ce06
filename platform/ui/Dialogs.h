#pragma once

#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QDialog;

namespace ui {

enum class MsgIcon { None, Error, Warning, Information, Question };
enum class Buttons { OK, OKCancel, YesNo, YesNoCancel };

// Results as the original's modal results.
enum ModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// Every box and modal dialog, however it is answered, also makes one line: its caption, its number in
// brackets where it has one, and its text with line breaks as " / ". It goes to the line sink where one
// is set, else to the debug output (which masks password values). Unattended (Application::SetUnattended) or
// while the program ends, that line is all of it: a box is answered OK (Cancel where it has more buttons) and
// a dialog closed, at once.

// A box or modal dialog is an os::OperatorWait from when it comes up until it is answered, however it is
// answered.

// Takes each box's line, before the box waits, in place of the debug output: for a record of what the
// boxes said.
using BoxLineSink = std::function<void(const QString& line)>;
void SetBoxLineSink(BoxLineSink sink);

// A modal message box; answered by the test responder when one is installed.
int MessageBox(const QString& text, const QString& caption, MsgIcon icon, Buttons buttons = Buttons::OK);
// The modal message dialog: caption from its type, as the original's.
int MessageDlg(const QString& text, MsgIcon type, Buttons buttons = Buttons::OK);
// Shows any box under the given kind ("MessageBox", "MessageDlg", "ErrorBox").
int ShowBox(const QString& kind, const QString& caption, const QString& text, MsgIcon icon, Buttons buttons);
// Runs a dialog modally; with a responder it is recorded with its fields and answered at once. The
// fields "text" and "number" are the dialog's message and number.
int ExecModal(QDialog& dialog, const QString& kind, const QMap<QString, QString>& fields);

struct ResponderRecord {
    QString kind;
    QString caption;
    QString text;
    QMap<QString, QString> fields;
};

// While one exists, every box and modal dialog is recorded and answered instead of shown.
class TestResponder {
public:
    TestResponder();
    ~TestResponder();
    TestResponder(const TestResponder&) = delete;
    TestResponder& operator=(const TestResponder&) = delete;

    std::vector<ResponderRecord> records;
    // Chooses the answer; by default OK for boxes and mrCancel (closed) for dialogs.
    std::function<int(const ResponderRecord&)> answer;

    int Count(const QString& kind) const;
    void Clear() { records.clear(); }
};

// The installed responder, or nullptr.
TestResponder* ActiveResponder();

} // namespace ui
