#pragma once

// A prepared statement of the embedded engine, owned: finalized with its owner, and ready for its next run
// however a run ends (see Run). Values are bound by position; binding by name is a look-up of the
// positions on top.

#include <QByteArray>
#include <QVariant>
#include <utility>
#include <vector>

#include "platform/db/Param.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db::sqlite {

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept : fSt(std::exchange(other.fSt, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;

    // The first statement of text, its end in *tail; none when the text holds only blanks and comments.
    // The library's result code.
    static int Prepare(sqlite3* db, const QByteArray& text, Statement& out, const char** tail);
    static int Prepare(sqlite3* db, const char* text, const char* end, Statement& out, const char** tail);

    sqlite3_stmt* Handle() const { return fSt; }
    explicit operator bool() const { return fSt != nullptr; }

    // Positions count from 1. The bytes are not copied: they must outlive the run. The library's result
    // code.
    int BindText(int position, const QByteArray& utf8) const;
    int BindValue(int position, const QVariant& value) const;
    // Each parameter with a name takes the value of the param of that name (compared without regard to
    // case), when there is one. A statement with parameters of its own holds a few.
    int BindByName(const std::vector<Param>& params) const;

    // One run of the statement: at its end, however it ends, the statement is reset and its values cleared.
    class Run {
    public:
        explicit Run(const Statement& statement) : fSt(statement.fSt) {}
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        sqlite3_stmt* fSt;
    };

private:
    sqlite3_stmt* fSt = nullptr;
};

} // namespace db::sqlite
