#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kkm::eklz {

class ResultText;

// What the tester's window shows of a running command: the status text, the progress bar with its
// stop button, and the result text.
class TesterView {
public:
    virtual ~TesterView() = default;
    virtual void setStatus(const QString& text) = 0;
    // Shows the bar (0..maximum, position 0) and the stop button, or hides both.
    virtual void showProgress(bool shown, int maximum) = 0;
    virtual void setProgress(int position) = 0;
    // A line was appended to the result text outside its update mode.
    virtual void addResultLine(const QString& line) = 0;
    // The result text changed in a way a single append does not describe (cleared, inserted, end
    // of the update mode).
    virtual void showResultText(const ResultText& text) = 0;
};

// The result text of the tester's window: the lines a command writes. While in update mode the
// window is not told of single lines; it redraws the whole text when the mode ends.
class ResultText {
public:
    explicit ResultText(TesterView& view) : view_(view) {}

    const QStringList& lines() const { return lines_; }
    bool updating() const { return updating_; }

    void clear();
    void add(const QString& line);
    void insert(int index, const QString& line);
    void beginUpdate() { updating_ = true; }
    void endUpdate();

private:
    void reset();
    TesterView& view_;
    QStringList lines_;
    bool updating_ = false;
};

// "Код ответа = N. <text>", the reply-code line of the state report and the session closing.
QString ReplyCodeLine(int code);
// "Код ответа = N (<text>).", the reply-code line of the report commands.
QString ReportReplyCodeLine(int code);

// An amount with exactly two decimals, the locale's decimal separator, no thousands separator.
// An amount that is not a number (a BCD digit above 9) shows its `digits` as the EKLZ sent them
// ("0000123?.50" as "123?.50"), '?' where a digit is not one.
QString AmountText(double value, const QString& digits = {});

// The 33 lines of 16 bytes that show one archive page: two upper-case hex digits and a blank each.
QStringList PageDumpLines(const QByteArray& page);

// Whether a stamp as the archive keeps it is a real date and time: day, month and year are packed
// BCD bytes (each nibble at most 9; the year 00 is never valid, the leap-year rule applies to the
// two-digit year itself), hour and minute plain numbers (0..23 and 0..59, or exactly 24:00).
bool IsValidStamp(uint8_t dayBcd, uint8_t monthBcd, uint8_t yearBcd, int hour, int minute);

// The file name the save dialog offers: "Eklz_" + the digits of the EKLZ number + ".txt". Every
// other character is left out, so what the device sent can never name another folder.
QString SaveFileName(const QString& eklzNumber);

// The rows of the printed report for what the result text holds (ReportKind 1 to 5): for the
// state report the titles and headings indented as the layout wants, every row cut to 100
// characters.
QStringList PrintRows(int reportKind, const QStringList& lines);

} // namespace kkm::eklz
