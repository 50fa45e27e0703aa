#pragma once

#include "TesterText.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "eklz/link/EklzClassUnit.h"

#include <QDate>
#include <QDateTime>

#include <array>
#include <functional>

namespace kkm::eklz {

// What the result text holds, for printing.
enum ResultKind : int {
    rkNone = 0,
    rkState = 1,
    rkRange = 2,
    rkSessionTotals = 3,
    rkControlTape = 4,
    rkDocument = 5,
};

// The report commands of the menu "Отчеты по ЭКЛЗ".
enum class ReportType { ByDates, BySessions, SessionTotals, ControlTape, Document };

struct ReportRequest {
    ReportType command = ReportType::ControlTape;
    bool shortReport = false;
    QDate from, to;          // ByDates
    int first = 1, last = 1; // BySessions
    int number = 1;          // session or KPK number
};

// Every EKLZ command of the tester, without a widget: the connect procedure over the four baud
// rates, the state report, the reports and session commands and the archive consistency test.
// Results go to the result text, the status and the progress to the window's view, questions and
// boxes through the platform's prompter.
class EklzTester {
public:
    static constexpr std::array<int, 4> BaudRates = {9600, 2400, 4800, 19200};
    static constexpr int ProgressMax = 100;

    EklzTester(const Platform& platform, TEklz& eklz, IniFile& ini, ResultText& text,
               TesterView& view);

    // The PC clock, for the date line of the state report.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    int ReportKind = rkNone;
    // The EKLZ number of the last state report; names the saved file.
    QString EklzNumber;
    int progressPosition() const { return progress_; }

    // The commands. Each opens the port, works and closes it on every way out.
    void GetStatusCommand();
    void ReportCommand(const ReportRequest& request);
    void CloseSessionCommand(int operatorNo);
    void RemoveArchiveClosedFlagCommand();
    // The archive consistency test (its own source, ArchiveTestCommand.cpp).
    void ArchiveTestCommand();

    // Called once per report line: steps the bar (back to 0 at its maximum) and lets the window
    // process its messages, which is when the stop button is seen.
    void EklzOnProgress();

    // The connect procedure. False after the connection failure ending.
    bool Connect();

    // The window is closing: the running command's report or index scan stops at its next line or
    // page, and no later one starts unstopped.
    void requestStop();

private:
    void status(const QString& text);
    void events();
    void pause(int ms) { platform_.pause(ms); }
    void tell(const QString& caption, const QString& text, MessageIcon icon);
    bool ask(const QString& text);
    // Clears the report and connects; `batched` holds the text's updates until the ending.
    bool startCommand(bool batched);
    void linkFailureEnding();
    // The EKLZ refused: the exchange is interrupted and `lines` go to the report.
    void refusalNote(const QStringList& lines);
    // The same, and the command ends: the port is closed and the text shown.
    void refusalEnding(const QStringList& lines);
    // An ending told in a message box: the exchange interrupted, the port closed.
    void toldEnding(const QString& caption, const QString& text, MessageIcon icon);
    void startProgress(int maximum);
    void stopProgress();
    QByteArray pageBytes() const;

    // The archive test's endings.
    void testLinkEnding();
    void pageLinkEnding();
    void testFinished(const QString& caption, MessageIcon icon);

    const Platform& platform_;
    TEklz& eklz_;
    IniFile& ini_;
    ResultText& text_;
    TesterView& view_;
    int progress_ = 0;
    int progressMax_ = ProgressMax;
    bool closing_ = false;
};

} // namespace kkm::eklz
