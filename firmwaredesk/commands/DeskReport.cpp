/*
 * Builds the text reports of the three byte compares and writes a report to disk. Each compare
 * fills CompareResult.lines with a heading, then one differenceLine per differing byte, then a
 * verdict; the BFP compare writes no difference lines and instead folds in the places whose reads
 * never agreed. saveReportFile ends every line with CR LF and hands the text to
 * writeTextFileAtomic.
 */
#include "DeskReport.h"

#include "DeskTexts.h"
#include "core/text/TextFile.h"

namespace kkm {

namespace {

// Gives two upper-case, zero-padded hex digits; for example, 0x0A becomes "0A".
QString hexByte(uint8_t b) {
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// Appends a blank line and a verdict chosen from r.different, so it must run after the scan has
// set that flag.
void closing(CompareResult& r) {
    r.lines.append(QString());
    r.lines.append(r.different ? QStringLiteral("Найдены отличия!")
                               : QStringLiteral("Данные сравнились"));
}

} // namespace

// For example, offset 0x2A, file byte 0x0A, device byte 0xFF and gap "H  " give "002AH:    0AH
// FFH". The width of four is only a minimum, so flash offsets such as 0x12000 print five digits.
QString differenceLine(int offset, uint8_t fileByte, uint8_t deviceByte, const QString& gap) {
    return QStringLiteral("%1").arg(offset, 4, 16, QLatin1Char('0')).toUpper() +
           QStringLiteral("H:    ") + hexByte(fileByte) + gap + hexByte(deviceByte) +
           QStringLiteral("H");
}

CompareResult compareCpuProgram(const DeskProfile& profile, const QString& referencePath,
                                const QByteArray& reference, const QByteArray& cpu) {
    CompareResult r;
    r.lines = {profile.cpuTitle, referencePath, QString(), profile.cpuHeader, profile.cpuRule};
    // Only the bytes that both arrays hold, and at most 8192 of them, are compared; bytes beyond
    // the shorter array are not looked at.
    const int n = static_cast<int>(std::min<qsizetype>({reference.size(), cpu.size(), 8192}));
    for (int i = 0; i < n; ++i) {
        // The cast to uint8_t keeps bytes above 7Fh from printing as negative numbers.
        const auto f = static_cast<uint8_t>(reference[i]);
        const auto c = static_cast<uint8_t>(cpu[i]);
        if (f != c) {
            r.different = true;
            r.lines.append(differenceLine(i, f, c, profile.cpuGap));
        }
    }
    closing(r);
    return r;
}

CompareResult compareFlashProgram(const DeskProfile& profile, const QString& referencePath,
                                  const QByteArray& reference, const QByteArray& flash) {
    CompareResult r;
    r.lines = {profile.romTitle, referencePath, QString(), QStringLiteral("Адрес    Файл  ПЗУ"),
               QString(18, u'-')};
    const int n = static_cast<int>(std::min<qsizetype>({reference.size(), flash.size(), 0x20000}));
    for (int i = 0; i < n; ++i) {
        // The CPU program and the unwritten start of the second bank are no part of the flash.
        if (i < 0x2000 || (i >= 0x10000 && i < 0x12000))
            continue;
        const auto f = static_cast<uint8_t>(reference[i]);
        const auto d = static_cast<uint8_t>(flash[i]);
        if (f == d)
            continue;
        r.different = true;
        // The check runs only when a difference is found. Once the report already holds more than
        // kMaxReportLines lines, the message is added and the scan stops, with different already
        // set.
        if (r.lines.size() > kMaxReportLines) {
            r.lines.append(QString());
            r.lines.append(QStringLiteral("Слишком много отличий!"));
            break;
        }
        r.lines.append(differenceLine(i, f, d, QStringLiteral("H  ")));
    }
    closing(r);
    return r;
}

CompareResult compareBfpProgram(const QString& referencePath, const QByteArray& reference,
                                const QByteArray& program, const BfpUnsteady& unsteady) {
    // Chip addresses are kBase plus the offset into the program, which are the terms that unsteady
    // uses.
    constexpr int kBase = 0x8000; // the program's chip address
    CompareResult r;
    r.lines = {QStringLiteral("Сравнение программы процессора БФП с файлом"), referencePath};
    const int n = static_cast<int>(std::min<qsizetype>({reference.size(), program.size(), 2048}));
    // Keeps only the unsteady places that fall in the compared address range.
    r.unsteady = unsteady.within(kBase, kBase + n);
    bool differs = false;
    // A byte listed as unsteady never counts as a difference, and the scan stops at the first
    // steady difference.
    for (int i = 0; i < n && !differs; ++i)
        differs = reference[i] != program[i] && !r.unsteady.contains(kBase + i);
    if (r.unsteady.isEmpty()) {
        r.different = differs;
        closing(r);
        return r;
    }
    // What an unsteady byte last read as proves neither an equal nor a different program.
    r.different = true;
    // Unsure holds only when every steady byte agreed.
    r.unsure = !differs;
    r.lines.append(QString());
    r.lines += r.unsteady.reportHead();
    r.lines.append(differs ? QStringLiteral("Найдены отличия!") : desk_text::Unsure);
    return r;
}

// Every line, the last included, gets CR LF; an empty list gives an empty text.
// writeTextFileAtomic does the write and fills error.
bool saveReportFile(const QString& path, const QStringList& lines, QString* error) {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return writeTextFileAtomic(path, text, error);
}

} // namespace kkm
