#pragma once

#include "DeskProfile.h"
#include "core/fiscal/BfpUnsteady.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kkm {

// The comparison report: the ordered lines that the comparisons fill and the report window shows
// and saves. It starts empty and is replaced by each comparison that gets as far as its report.
class ComparisonReport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QStringList& lines() const { return lines_; }
    int count() const { return static_cast<int>(lines_.size()); }
    void replace(const QStringList& lines) {
        lines_ = lines;
        emit changed();
    }
    void clear() { replace({}); }

signals:
    void changed();

private:
    QStringList lines_;
};

// A difference line: the offset in upper-case hex of at least four digits, "H:    ", the file's
// byte, `gap`, the device's byte and "H".
QString differenceLine(int offset, uint8_t fileByte, uint8_t deviceByte, const QString& gap);

struct CompareResult {
    QStringList lines;
    bool different = false; // also when bytes of the compare read unsteady
    bool unsure = false;    // no difference but at bytes that read unsteady
    BfpUnsteady unsteady;   // the places of the compare whose reads never agreed
};

// The CPU compare: the reference's bytes (at most 8192) against the CPU's.
CompareResult compareCpuProgram(const DeskProfile& profile, const QString& referencePath,
                                const QByteArray& reference, const QByteArray& cpu);

// The external-flash compare over 02000h-0FFFFh and 12000h-1FFFFh of the reference (at most
// 131072 bytes) against the read-out. A further difference found while the report already holds
// more than kMaxReportLines lines ends it with "Слишком много отличий!".
inline constexpr int kMaxReportLines = 30000;
CompareResult compareFlashProgram(const DeskProfile& profile, const QString& referencePath,
                                  const QByteArray& reference, const QByteArray& flash);

// The fiscal-memory block's program (2048 bytes, chip addresses 8000h-87FFh) against the
// reference (at most 2048 bytes). A place of `unsteady` within the compare is named in the report
// and makes the program count as not equal, whatever its last read gave.
CompareResult compareBfpProgram(const QString& referencePath, const QByteArray& reference,
                                const QByteArray& program, const BfpUnsteady& unsteady);

// The report as a text file: every line ended by CR LF, Windows-1251, written atomically.
bool saveReportFile(const QString& path, const QStringList& lines, QString* error);

} // namespace kkm
