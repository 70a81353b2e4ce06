/*
 * Tests the service log writer, which formats each message with a type and direction prefix and a
 * date-time stamp, masks password values, and appends the line to a per-program log file and to an
 * attached memo view. It also checks the optional end-of-day buffer file and list, and the
 * clearing of the log two days after its reset stamp. The fixture points every global the writer
 * reads at a temporary folder, a fixed program name and fixed date settings, and puts them back in
 * TearDown so no test leaks state into the next. A manual clock fixes the time that the tests
 * advance. Write failures are seen through a debug sink that collects lines into a list.
 */
#include "foundation/SysServerUtils.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Memo.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Gives an empty array when the file can't be opened, so a missing file fails a byte comparison
// instead of stopping the test.
QByteArray ReadBytes(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ServiceLog : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before the two settings below change, so TearDown can restore them for any other
        // test in the process.
        savedFormats = rtl::FormatSettings();
        // The expected stamps in these tests, such as "12/14" in the view and "2024/12/14" in the
        // stamp file, follow from this separator and format.
        rtl::FormatSettings().DateSeparator = QLatin1Char('/');
        rtl::FormatSettings().ShortDateFormat = QStringLiteral("yyyy/mm/dd");
        // The LOGS folder is not created here, so the first write has to create it.
        gLogPath = dir.Path() + QStringLiteral("LOGS/");
        gEXEName = QStringLiteral("svc");
        gLogFile.clear();
        gEODInitiated.clear();
        gServiceMode = false;
        // A known last pump tick for the pump interval test.
        sLastLogPumpTick = 0;
        syss_SetLogView(&memo);
        // Collects what the writer reports instead of writing it, so tests can assert that no
        // write failure was reported.
        rtl::SetDebugSink([this](const QString& line) { debug.append(line); });
    }
    void TearDown() override {
        // Detaches the view before the memo member is destroyed after TearDown, so no later write
        // can reach it.
        syss_SetLogView(nullptr);
        rtl::SetDebugSink({});
        rtl::FormatSettings() = savedFormats;
        gLogPath.clear();
        gEXEName.clear();
        gLogFile.clear();
        gEODInitiated.clear();
        gEODLogs.reset();
        gServiceMode = false;
        sLastLogPumpTick = 0;
    }

    // With gEXEName "svc" and no gLogFile, the log is LOGS/svc.log under the temporary folder.
    QString LogFile() const { return dir.File(QStringLiteral("LOGS/svc.log")); }
    QString StampFile() const { return LogFile() + QStringLiteral(".reset-stamp"); }
    // Splits on CRLF and drops empty parts, so the CRLF after the last line adds no empty entry.
    static QStringList FileLines(const QString& fileName) {
        return vtatest::ReadText(fileName).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // The exact bytes of a stamp file: the same three-byte prefix, the date-time text in UTF-8 and
    // CRLF.
    static QByteArray Stamp(const QString& text) {
        return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8() + "\r\n";
    }
    // Information with no direction gives the two-blank prefix seen in the expected lines.
    void Write(const QString& message) { syss_TSOWriteMemo(message, lmtInformation, ldNone); }

    rtl::TFormatSettings savedFormats;
    vtatest::TempFolder dir;
    // All stamps below come from this start, 2024-12-14 15:40:07, plus what each test advances.
    vtatest::ManualClock clock{QDateTime(QDate(2024, 12, 14), QTime(15, 40, 7))};
    ui::Memo memo;
    QStringList debug;
};

} // namespace

// The cases show that PWD and PASSWORD are matched in any letter case and also at the end of a
// longer key (NEWPWD) or after another "=". The value runs to the next ';' or the end, so
// "PWD=PASSWORD=1" is masked whole. "Pass word", "PASSWOR" and a long s in place of S are left
// alone. A braced value ends at a single '}', with "}}" kept inside it, and runs to the end when
// it is never closed. Quoted values keep doubled quotes inside them.
TEST_F(ServiceLog, MasksEveryPasswordValue) {
    const struct {
        const char* message;
        const char* masked;
    } cases[] = {
        {"Server=h;User ID=u;pAsSwOrD=s3cr3t;Login Prompt=False;",
         "Server=h;User ID=u;pAsSwOrD=***;Login Prompt=False;"},
        {"User=u;Password=abc", "User=u;Password=***"},
        {"PWD=a;pwd=b;Password=c;x=1", "PWD=***;pwd=***;Password=***;x=1"},
        {"PASSWORD=one;PASSWORD=two", "PASSWORD=***;PASSWORD=***"},
        {"NEWPWD=x; rest", "NEWPWD=***; rest"},
        {"Password=;next", "Password=***;next"},
        {"PWD=", "PWD=***"},
        {"PWD=PASSWORD=1", "PWD=***"},
        {"no key here; Pass word=1", "no key here; Pass word=1"},
        {"PWD==;x=PWD=", "PWD=***;x=PWD=***"},
        {"=PWD=a", "=PWD=***"},
        {"PAſSWORD=x;PASSWOR=y", "PAſSWORD=x;PASSWOR=y"},
        // A value is covered whole: blanks around "=", a braced value ("}}" inside it) and a quoted one.
        {"PWD = x;next", "PWD = ***;next"},
        {"Password\t=\t;x", "Password\t=\t***;x"},
        {"PWD={hun;ter2};x=1", "PWD=***;x=1"},
        {"pwd={a}}b;c}}};d", "pwd=***;d"},
        {"PWD={open;rest", "PWD=***"},
        {"Password='hun;ter2';x", "Password=***;x"},
        {"PASSWORD=\"a\"\"b;c\";d", "PASSWORD=***;d"},
        {"Password='it''s;x';y", "Password=***;y"},
        {"", ""},
    };
    // Each failure prints its input, so the case that broke is named.
    for (const auto& c : cases) {
        EXPECT_EQ(syss_SanitizeLogMessage(QString::fromUtf8(c.message)), QString::fromUtf8(c.masked))
            << c.message;
    }
}

TEST_F(ServiceLog, LinesCarryPrefixesAndStampsInFileAndView) {
    Write(QStringLiteral("Connected to Common DB"));
    syss_TSOWriteMemo(QStringLiteral("boom"), lmtError, ldIn);
    syss_TSOWriteMemo(QStringLiteral("careful"), lmtWarning, ldOut);
    // Values outside both enums, which give no prefix at all.
    syss_TSOWriteMemo(QStringLiteral("odd"), static_cast<TLogMessageType>(7), static_cast<TLogDirection>(9));
    // The plain entry point masks as well, as the fourth expected line shows.
    syss_WriteMemo(QStringLiteral("Server=h;Password=hidden;Database=d"), lmtInformation, ldNone);

    // An error coming in gives "! <- ", a warning going out gives "? -> ". The view line is the
    // prefix, "[month/day-time]", two blanks, then the message.
    const QStringList expected = {
        QStringLiteral("  [12/14-15:40:07]  Connected to Common DB"),
        QStringLiteral("! <- [12/14-15:40:07]  boom"),
        QStringLiteral("? -> [12/14-15:40:07]  careful"),
        QStringLiteral("[12/14-15:40:07]  odd"),
        QStringLiteral("  [12/14-15:40:07]  Server=h;Password=***;Database=d"),
    };
    EXPECT_EQ(memo.Lines(), expected);
    QStringList fileLines;
    // Each file line is the view line with "[time] - " in front.
    for (const QString& line : expected) {
        fileLines.append(QStringLiteral("[15:40:07] - ") + line);
    }
    EXPECT_EQ(FileLines(LogFile()), fileLines);
    EXPECT_TRUE(ReadBytes(LogFile()).endsWith("Database=d\r\n"));
    // The masked password text never reaches the file.
    EXPECT_FALSE(ReadBytes(LogFile()).contains("hidden"));
    EXPECT_TRUE(debug.isEmpty());
}

// Four-byte characters such as the emoji must arrive as UTF-8. The comparison of the whole file
// also shows that the log, unlike the stamp file, gets no leading bytes.
TEST_F(ServiceLog, NonAsciiLinesReachTheFileAsUtf8) {
    const QString message = QStringLiteral("Caf\u00e9 \u20ac 5 \U0001F600 ok");
    Write(message);
    EXPECT_EQ(ReadBytes(LogFile()), QByteArrayLiteral("[15:40:07] -   [12/14-15:40:07]  ") +
                                        message.toUtf8() + QByteArrayLiteral("\r\n"));
}

// In each case the stamp shows the format with its first five characters cut and '/' replaced by
// the separator. "yyyy/mm/dd" leaves "mm/dd", which gives "12-14". "dd/mm/yyyy" leaves "/yyyy",
// which gives "/2024".
TEST_F(ServiceLog, StampDateFollowsTheShortDateFormat) {
    const struct {
        const char* format;
        char separator;
        const char* expected;
    } cases[] = {
        {"yyyy/mm/dd", '-', "  [12-14-15:40:07]  x"},
        {"dd/mm/yyyy", '/', "  [/2024-15:40:07]  x"},
        {"yyyy/m/d", '.', "  [12.14-15:40:07]  x"},
    };
    for (const auto& c : cases) {
        rtl::FormatSettings().ShortDateFormat = QString::fromUtf8(c.format);
        rtl::FormatSettings().DateSeparator = QLatin1Char(c.separator);
        Write(QStringLiteral("x"));
        // Each round adds one line, so only the last view line is checked.
        EXPECT_EQ(memo.Line(memo.LineCount() - 1), QString::fromUtf8(c.expected)) << c.format;
    }
}

// gLogFile, when set, takes the place of the program name. ".log" is added even to "svc.exe", and
// the buffer name adds "-eod-buffer.log".
TEST_F(ServiceLog, FileNamesFollowTheLogNameOrTheProgram) {
    EXPECT_EQ(syss_ServiceLogFile(), LogFile());
    EXPECT_EQ(syss_EODBufferLogFile(), dir.File(QStringLiteral("LOGS/svc-eod-buffer.log")));
    EXPECT_EQ(syss_LogResetStampFile(LogFile()), StampFile());
    gEXEName = QStringLiteral("svc.exe");
    EXPECT_EQ(syss_ServiceLogFile(), dir.File(QStringLiteral("LOGS/svc.exe.log")));
    gLogFile = QStringLiteral("custom");
    EXPECT_EQ(syss_ServiceLogFile(), dir.File(QStringLiteral("LOGS/custom.log")));
    EXPECT_EQ(syss_EODBufferLogFile(), dir.File(QStringLiteral("LOGS/custom-eod-buffer.log")));
}

// The first line creates the stamp with the current time.
TEST_F(ServiceLog, FileIsEmptiedTwoDaysAfterItsStamp) {
    Write(QStringLiteral("first"));
    EXPECT_EQ(FileLines(LogFile()).size(), 1);
    EXPECT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/14 15:40:07")));

    // 47 h 59 min, which is 172,740,000 ms: just under two days after the stamp, so the file keeps
    // its line.
    clock.Advance((47 * 60 + 59) * 60 * qint64(1000));
    Write(QStringLiteral("second"));
    EXPECT_EQ(FileLines(LogFile()).size(), 2);
    EXPECT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/14 15:40:07")));

    // The total is now exactly 48 h, so this write empties the file before its own line and moves
    // the stamp to 2024/12/16 15:40:07.
    clock.Advance(60 * 1000);
    Write(QStringLiteral("third"));
    const QStringList lines = FileLines(LogFile());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("]  third")));
    EXPECT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/16 15:40:07")));
    EXPECT_TRUE(debug.isEmpty());
}

// The stamp is read for every line: one rewritten between two lines, to the same size, counts, also after
// lines that found it unchanged.
TEST_F(ServiceLog, AStampRewrittenBetweenLinesCounts) {
    Write(QStringLiteral("first"));
    Write(QStringLiteral("second"));
    Write(QStringLiteral("third"));
    ASSERT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/14 15:40:07")));
    // Writes a date three days older, of the same length, so only the content of the stamp
    // differs.
    QFile f(StampFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Stamp(QStringLiteral("2024/12/11 15:40:07")));
    f.close();
    // Changing the stamp alone doesn't touch the log until the next line is written.
    EXPECT_EQ(FileLines(LogFile()).size(), 3);
    Write(QStringLiteral("fourth"));
    const QStringList lines = FileLines(LogFile());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("]  fourth")));
    // The reset restamps with the clock, which hasn't moved.
    EXPECT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/14 15:40:07")));
}

TEST_F(ServiceLog, BlankOrUnreadableStampIsRewrittenAndKeepsTheLines) {
    // An empty file, a blank first line, text that isn't a date, and month 13 / day 45: each must
    // count as no stamp.
    const QByteArray stamps[] = {
        QByteArray(),
        QByteArrayLiteral("\xEF\xBB\xBF\r\n2024/01/01 00:00:00\r\n"),
        QByteArrayLiteral("\xEF\xBB\xBFnot a date\r\n"),
        QByteArrayLiteral("\xEF\xBB\xBF"
                          "2024/13/45 10:00:00\r\n"),
    };
    // The log file is written directly below, before the writer has created the folder.
    QDir().mkpath(gLogPath);
    for (const QByteArray& stamp : stamps) {
        vtatest::WriteText(LogFile(), QStringLiteral("[00:00:00] - old\r\n"));
        QFile f(StampFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(stamp);
        f.close();

        Write(QStringLiteral("new"));
        // A 2-line result shows that the old line survived, since only a valid stamp two days old
        // clears the file.
        EXPECT_EQ(FileLines(LogFile()).size(), 2) << stamp.constData();
        EXPECT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/14 15:40:07"))) << stamp.constData();
    }
    QDateTime at;
    // A missing file gives false and leaves the out value invalid.
    EXPECT_FALSE(syss_ReadResetStamp(dir.File(QStringLiteral("missing")), at));
    EXPECT_FALSE(at.isValid());
    EXPECT_TRUE(debug.isEmpty());
}

TEST_F(ServiceLog, RemovedLogFolderIsCreatedAgain) {
    Write(QStringLiteral("before"));
    // Removes the log, its stamp and the folder together.
    ASSERT_TRUE(QDir(gLogPath).removeRecursively());
    Write(QStringLiteral("after"));
    // Only "after" is left, with a new stamp beside it.
    EXPECT_EQ(FileLines(LogFile()).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(StampFile()));
    EXPECT_TRUE(debug.isEmpty());
}

// As a rotation does it: the file moved away and its stamp removed between two lines. The next line starts
// a new file and a new stamp, the moved file keeps what it had, and the two days count from the rotation.
TEST_F(ServiceLog, ALogMovedAwayWithItsStampRemovedStartsAnew) {
    Write(QStringLiteral("first"));
    // "second" is written at 12/15 15:40:07, one day in.
    clock.Advance(24 * 3600 * qint64(1000));
    Write(QStringLiteral("second"));
    const QString moved = LogFile() + QStringLiteral(".1");
    ASSERT_TRUE(QFile::rename(LogFile(), moved));
    ASSERT_TRUE(QFile::remove(StampFile()));

    // The new file's stamp takes the time of this line, not the first stamp.
    Write(QStringLiteral("third"));
    EXPECT_EQ(FileLines(moved).size(), 2);
    QStringList lines = FileLines(LogFile());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("]  third")));
    EXPECT_EQ(ReadBytes(StampFile()), Stamp(QStringLiteral("2024/12/15 15:40:07")));

    // 60 h after the first stamp but only 36 h after the new one, so nothing is cleared.
    clock.Advance(36 * 3600 * qint64(1000)); // 60 hours after the first stamp
    Write(QStringLiteral("fourth"));
    EXPECT_EQ(FileLines(LogFile()).size(), 2);
    EXPECT_EQ(FileLines(moved).size(), 2);
    EXPECT_TRUE(debug.isEmpty());
}

TEST_F(ServiceLog, UnwritableFileStillReachesTheViewAndTellsTheDebugger) {
    // A folder in the file's place fails every open, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(LogFile()));
    EXPECT_NO_THROW(Write(QStringLiteral("one")));
    EXPECT_NO_THROW(Write(QStringLiteral("two")));
    EXPECT_EQ(memo.LineCount(), 2);
    ASSERT_EQ(debug.size(), 2);
    for (const QString& line : debug) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Service log write failed: "))) << line.toStdString();
    }

    // The end-of-day file fails with its own text.
    debug.clear();
    // While initiated, a plain write also goes to the buffer file, blocked here the same way. One
    // write then yields two debug lines: the log's first, then the buffer's.
    gEODInitiated = QStringLiteral("Y");
    ASSERT_TRUE(QDir().mkpath(syss_EODBufferLogFile()));
    syss_WriteMemo(QStringLiteral("three"), lmtInformation, ldNone);
    ASSERT_EQ(debug.size(), 2);
    EXPECT_TRUE(debug[0].startsWith(QStringLiteral("Service log write failed: ")));
    EXPECT_TRUE(debug[1].startsWith(QStringLiteral("Buffer log write failed: ")));
}

TEST_F(ServiceLog, ViewKeepsTheNewest500LinesScrolledToTheEnd) {
    // One line past the 500-line cap of the view.
    for (int i = 1; i <= 501; ++i) {
        Write(QStringLiteral("line %1").arg(i));
    }
    EXPECT_EQ(memo.LineCount(), 500);
    EXPECT_TRUE(memo.Line(0).endsWith(QStringLiteral("]  line 2")));
    EXPECT_TRUE(memo.Line(499).endsWith(QStringLiteral("]  line 501")));
    EXPECT_TRUE(memo.textCursor().atEnd());
    EXPECT_FALSE(memo.textCursor().hasSelection());
    EXPECT_EQ(FileLines(LogFile()).size(), 501);
}

TEST_F(ServiceLog, PumpsAtMostEvery250Milliseconds) {
    int pumped = 0;
    // Queues a zero-delay timer whose callback runs only when events are processed, so the counter
    // shows whether a write pumped.
    const auto post = [&pumped] { QTimer::singleShot(0, [&pumped] { ++pumped; }); };

    post();
    Write(QStringLiteral("first line pumps at once"));
    EXPECT_EQ(pumped, 1);

    post();
    // 249 ms after the last pump is too soon. One more ms reaches 250, and the second queued
    // callback runs.
    clock.Advance(249);
    Write(QStringLiteral("too soon"));
    EXPECT_EQ(pumped, 1);
    clock.Advance(1);
    Write(QStringLiteral("250 ms after the pump"));
    EXPECT_EQ(pumped, 2);

    // The tick count wrapped past zero: the unsigned difference is still the real gap.
    post();
    // The unsigned difference 0x10 - 0xFFFFFF00 is 0x110, which is 272 ms. That is at least 250,
    // so the write pumps and records the new tick.
    sLastLogPumpTick = 0xFFFFFF00u;
    clock.SetTick(0x10);
    Write(QStringLiteral("after the wrap"));
    EXPECT_EQ(pumped, 3);
    EXPECT_EQ(sLastLogPumpTick, 0x10u);

    post();
    // 0x10 - 0xFFFFFFF0 is 0x20, which is 32 ms, so no pump and the queued callback waits.
    sLastLogPumpTick = 0xFFFFFFF0u;
    Write(QStringLiteral("32 ms across the wrap"));
    EXPECT_EQ(pumped, 3);

    gServiceMode = true;
    clock.Advance(10000);
    // Even 10 s after the last pump, service mode suppresses it.
    Write(QStringLiteral("service mode never pumps"));
    EXPECT_EQ(pumped, 3);
    gServiceMode = false;
    // Called directly with service mode off, it runs the callback left waiting since the 32 ms
    // case.
    syss_PumpLogMessages();
    EXPECT_EQ(pumped, 4);
}

TEST_F(ServiceLog, EndOfDayBufferOnlyWhileInitiated) {
    // Fills the list to its cap, so the next buffered line must push out "old 0".
    gEODLogs = std::make_unique<rtl::TStringList>();
    for (int i = 0; i < cHiddenMemoMaxLines; ++i) {
        gEODLogs->Add(QStringLiteral("old %1").arg(i));
    }
    const QString buffer = syss_EODBufferLogFile();

    // Blanks and lower case are still accepted as initiated.
    gEODInitiated = QStringLiteral(" y ");
    syss_WriteMemo(QStringLiteral("kept"), lmtInformation, ldNone);
    // This entry point writes the log and view but not the buffer.
    syss_TSOWriteMemo(QStringLiteral("not buffered by this entry"), lmtInformation, ldNone);
    gEODInitiated = QStringLiteral("N");
    syss_WriteMemo(QStringLiteral("not buffered any more"), lmtInformation, ldNone);

    const QStringList lines = FileLines(buffer);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("]  kept")));
    // The list stays at its cap, its oldest entry dropped and the kept line last. The log and view
    // got all three lines.
    EXPECT_EQ(gEODLogs->Count(), cHiddenMemoMaxLines);
    EXPECT_EQ((*gEODLogs)[0], QStringLiteral("old 1"));
    EXPECT_TRUE((*gEODLogs)[cHiddenMemoMaxLines - 1].endsWith(QStringLiteral("]  kept")));
    EXPECT_EQ(FileLines(LogFile()).size(), 3);
    EXPECT_EQ(memo.LineCount(), 3);
}

TEST_F(ServiceLog, WithoutAViewOnlyTheFileIsWritten) {
    {
        // The view is destroyed while still attached, and the writer then reports no view.
        ui::Memo gone;
        syss_SetLogView(&gone);
    }
    EXPECT_EQ(syss_LogView(), nullptr);
    Write(QStringLiteral("file only"));
    EXPECT_EQ(FileLines(LogFile()).size(), 1);
    // The fixture's memo is no longer attached, so it gets nothing.
    EXPECT_EQ(memo.LineCount(), 0);
}
