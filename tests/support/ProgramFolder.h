#pragma once

#include <QProcess>
#include <QString>
#include <csignal>
#include <functional>

#include "tests/support/TestSupport.h"

namespace vtatest {

// The real program copied into a fresh folder with SQLite common and demo store databases (its pending
// triggers uploading to baseUrl), its settings and the suite's configuration file; run offscreen.
class ProgramFolder {
public:
    explicit ProgramFolder(const QString& baseUrl);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString File(const QString& name) const { return fDir.File(name); }
    QString Path() const { return fDir.Path(); }
    QString CommonDb() const;
    QString StoreDb() const;
    QString Settings() const;
    QString Configuration() const;
    // Rows of SvrVIPTrig that match the condition.
    int Triggers(const QString& where) const;
    // Another store of company CO1, served in the order of its branch code: a copy of the demo store's
    // database as db/<database>.db, its branch codes changed to branch (its triggers pending as the demo
    // store's are), listed in the common database under displayName. Returns the file's path.
    QString AddStore(const QString& branch, const QString& database, const QString& displayName);

    // Starts the program; its output (stdout and stderr) goes to program-output.txt in the folder. adjust
    // changes the environment it gets (offscreen, without VTATSOSVR_CONF).
    void Start(const std::function<void(QProcessEnvironment&)>& adjust = {});
    QProcess& Program() { return fProgram; }
    // Polls until done() holds or the program ends; false after timeoutMs.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);
    // SIGTERM (or another signal) and the wait for the end; false (after a kill) when it did not end in time.
    bool Terminate(int timeoutMs, int signal = SIGTERM);

    QString Log() const;
    QString Output() const;

private:
    TempFolder fDir;
    QProcess fProgram;
};

} // namespace vtatest
