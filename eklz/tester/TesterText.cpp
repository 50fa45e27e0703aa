/*
 * Holds the tester's result text and the helpers that format its lines. ResultText keeps the lines
 * and tells its TesterView of every change. A single append outside update mode goes to
 * addResultLine. Clearing, inserting and leaving update mode go to showResultText with the whole
 * text. Inside update mode the view hears nothing until endUpdate. The free functions build
 * reply-code lines, amounts, page dumps, stamp checks, save-file names and print rows.
 */
#include "TesterText.h"

#include "core/text/Bcd.h"
#include "eklz/link/EklzConstUnit.h"

#include <QDate>
#include <QLocale>

#include <cmath>

namespace kkm::eklz {

void ResultText::clear() {
    lines_.clear();
    reset();
}

void ResultText::add(const QString& line) {
    lines_.append(line);
    if (!updating_)
        view_.addResultLine(line);
}

void ResultText::insert(int index, const QString& line) {
    // The index is clamped, so -3 inserts at the front and any index past the end appends.
    lines_.insert(qBound(0, index, static_cast<int>(lines_.size())), line);
    reset();
}

void ResultText::endUpdate() {
    // Calling endUpdate outside update mode does nothing, so it triggers no redraw.
    if (!updating_)
        return;
    updating_ = false;
    reset();
}

void ResultText::reset() {
    if (!updating_)
        view_.showResultText(*this);
}

QString ReplyCodeLine(int code) {
    return QStringLiteral("Код ответа = %1. %2").arg(code).arg(EklzCodeText(code));
}

QString ReportReplyCodeLine(int code) {
    return QStringLiteral("Код ответа = %1 (%2).").arg(code).arg(EklzCodeText(code));
}

QString AmountText(double value, const QString& digits) {
    // The machine's regional settings, not the language of the windows.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // A real number, or one with no digits given, is shown with two decimals, for example 1234.5
    // becomes "1234.50" with the locale's decimal point.
    if (!std::isnan(value) || digits.isEmpty())
        return locale.toString(value, 'f', 2);
    // Not a number: its digits as they came, without the leading zeros of the whole part.
    const qsizetype point = digits.indexOf(u'.');
    QString whole = point < 0 ? digits : digits.left(point);
    // At least one digit is kept, so "000.50" becomes "0" plus the decimal point plus "50".
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    return point < 0 ? whole : whole + locale.decimalPoint() + digits.mid(point + 1);
}

QStringList PageDumpLines(const QByteArray& page) {
    QStringList out;
    // 33 rows of 16 give 528 bytes; positions past the page's end show as 00.
    for (int r = 0; r < 33; ++r) {
        QString line;
        for (int c = 0; c < 16; ++c) {
            const int i = 16 * r + c;
            const auto b = static_cast<uint8_t>(i < page.size() ? page[i] : 0);
            line += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        }
        out.append(line);
    }
    return out;
}

bool IsValidStamp(uint8_t dayBcd, uint8_t monthBcd, uint8_t yearBcd, int hour, int minute) {
    const int day = bcd::value(dayBcd), month = bcd::value(monthBcd), year = bcd::value(yearBcd);
    // A year of 00 is rejected before QDate sees it, because QDate takes the two-digit value
    // itself as the year.
    if (day < 1 || month < 1 || year < 1 || !QDate::isValid(year, month, day))
        return false;
    // Hour 24 is accepted only with minute 0.
    if (hour == 24 && minute == 0)
        return true;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

QString SaveFileName(const QString& eklzNumber) {
    QString digits;
    for (QChar c : eklzNumber) {
        // Only the ASCII digits are kept, so "12-34/5" gives "Eklz_12345.txt".
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return QStringLiteral("Eklz_") + digits + QStringLiteral(".txt");
}

QStringList PrintRows(int reportKind, const QStringList& lines) {
    QStringList rows;
    for (QString line : lines) {
        // Only the state report gets indents; the other kinds are only cut to length.
        if (reportKind == 1) {
            for (const char* heading :
                 {"1. Тест целостности архива.", "2. Текущая смена.", "3. Текущий документ.",
                  "4. Флаги.", "5. Итоги активизации."}) {
                if (line.contains(QString::fromUtf8(heading)))
                    line.prepend(QString(4, u' '));
            }
            if (line.contains(QStringLiteral("Отчет о состоянии ЭКЛЗ")))
                line.prepend(QString(13, u' '));
            if (line.contains(QStringLiteral("Дата отчета")))
                line.prepend(QString(19, u' '));
            // Each heading a line contains adds its own indent, so a line holding two of them gets
            // both.
            for (const char* heading : {"6. Архив.", "7. Архив."}) {
                if (line.contains(QString::fromUtf8(heading)))
                    line.prepend(QString(4, u' '));
            }
        }
        // The cut comes after the indent, so the added spaces count toward the 100 characters.
        rows.append(line.left(100));
    }
    return rows;
}

} // namespace kkm::eklz
