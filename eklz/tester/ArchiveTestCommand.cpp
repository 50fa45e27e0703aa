/*
 * Runs the archive consistency test. It first identifies the EKLZ kind from its software version,
 * then reads page 0, the two state replies, the KPK and EKLZ numbers and the built-in test. After
 * that it checks the work page stamp and the recovery page, and compares the size of the index
 * area with the session count. A failed check only adds a line to the result text and the test
 * goes on; a lost link, a refused state request or a user stop end it early. Page bytes are copied
 * out of the shared reply buffer through pageBytes before the next command reuses it, and
 * ArchiveLayouts gives the byte places for each kind.
 */
#include "ArchiveLayout.h"
#include "EklzTester.h"

#include "core/text/Bcd.h"

namespace kkm::eklz {

namespace {

const QString TestDone = QStringLiteral("Тест завершен");
const QString ZeroPageFault = QStringLiteral("Нарушение структуры данных 0-ой страницы архива");
const QString RecoveryFault = QStringLiteral("Нарушение структуры страницы восстановления");
const QString WorkAreaFault = QStringLiteral("Нарушение структуры рабочей области архива");
const QString IndexFault = QStringLiteral("Нарушение структуры индексной области архива");

// True when every byte is FFh, the empty byte; an empty array also counts as all FF.
bool allFF(const QByteArray& page) {
    for (char c : page) {
        if (static_cast<uint8_t>(c) != 0xFF)
            return false;
    }
    return true;
}

// A byte place outside the page reads as FFh, so a wrong place never indexes past the array.
uint8_t at(const QByteArray& page, int b) {
    return b >= 0 && b < page.size() ? static_cast<uint8_t>(page[b]) : 0xFF;
}

// A big-endian 16-bit number from two byte places. For example, high 1Fh and low 40h give 8000;
// two places outside the page give FFFFh, which is 65535.
int word(const QByteArray& page, int high, int low) {
    return at(page, high) << 8 | at(page, low);
}

// Passes the five bytes at the StampPlace positions to IsValidStamp unchanged: the date stays BCD
// and the time stays plain.
bool stampValid(const QByteArray& page, const StampPlace& s) {
    return IsValidStamp(at(page, s.day), at(page, s.month), at(page, s.year), at(page, s.hour),
                        at(page, s.minute));
}

} // namespace

// Reports only "no link" rather than the link's own error text, and hides no progress bar.
void EklzTester::testLinkEnding() {
    toldEnding(caption::Error, QStringLiteral("Нет связи с ЭКЛЗ"), MessageIcon::Error);
}

// Takes the error text before the ending interrupts and closes the link, and hides the progress
// bar that the index scan may have shown.
void EklzTester::pageLinkEnding() {
    const QString message = eklz_.errorText();
    stopProgress();
    toldEnding(caption::Error, message, MessageIcon::Error);
}

// Ends the test early but still reports it as finished, with the caption and icon the caller
// chose.
void EklzTester::testFinished(const QString& caption, MessageIcon icon) {
    toldEnding(caption, TestDone, icon);
}

void EklzTester::ArchiveTestCommand() {
    // Unbatched, so no bulk text update is begun and the endings here never call endUpdate.
    if (!startCommand(false))
        return;

    status(QStringLiteral("Тест ..."));
    events();
    QString version;
    if (!eklz_.GetVersion(version))
        return testLinkEnding();
    // The kind stays -1 when no mark matches. The first matching mark wins, so a version text
    // holding both marks counts as kind 1.
    int kind = -1;
    for (const ArchiveLayout& l : ArchiveLayouts) {
        if (version.contains(QStringView(l.versionMark))) {
            kind = l.kind;
            break;
        }
    }
    // A "ver" EKLZ that accepts 2Bh runs a version the test does not know.
    if (kind == 1) {
        if (!eklz_.Cmd2B())
            return testLinkEnding();
        if (eklz_.LastCode == 0)
            kind = 0;
    }
    // Kinds 0 and -1 both print the version text. archiveLayout later returns nullptr for them, so
    // the recovery and index checks are skipped.
    if (kind <= 0)
        text_.add(QStringLiteral("Неверная версия ПО ЭКЛЗ - ") + version);
    else
        text_.add(QStringLiteral("ЭКЛЗ-%1").arg(kind));
    eklz_.Interrupt();

    if (!eklz_.ReadArchivePage(0))
        return testLinkEnding();
    const QByteArray zero = pageBytes();
    // A page 0 made only of FFh bytes is taken to mean an EKLZ that was never activated.
    const bool activated = !allFF(zero);
    text_.add(activated ? QStringLiteral("ЭКЛЗ активизирована")
                        : QStringLiteral("ЭКЛЗ неактивизирована"));
    if (activated && at(zero, archive::ZeroPageMarkAt) != archive::ZeroPageMark)
        text_.add(ZeroPageFault);
    // The first session's number is read only from an activated page 0; otherwise it is 0.
    const int firstSession =
        activated ? word(zero, archive::FirstSessionHigh, archive::FirstSessionLow) : 0;

    pause(200);
    TEklzStatus st;
    if (!eklz_.GetStatus(1, st))
        return testLinkEnding();
    // A refused state request ends the test, because its reply carries no stamp or flags to check.
    if (eklz_.LastCode != 0) {
        text_.add(QStringLiteral("Ошибка при выполнении команды \"Запрос итога документа\":  ") +
                  EklzCodeText(eklz_.LastCode));
        return testFinished(caption::Error, MessageIcon::Error);
    }
    // The last document's stamp as the reply carries it: date and time all BCD.
    const uint8_t docYear = eklz_.BufByte(3 + 5), docMonth = eklz_.BufByte(3 + 6),
                  docDay = eklz_.BufByte(3 + 7);
    // The date bytes stay packed BCD while the hour and minute are converted, matching the
    // StampPlace rule of a BCD date and a plain time for IsValidStamp.
    const int docHour = bcd::value(eklz_.BufByte(3 + 8)),
              docMinute = bcd::value(eklz_.BufByte(3 + 9));
    if (eklz_.NearFull)
        text_.add(QStringLiteral("ЭКЛЗ близка к заполнению!"));
    // Flag f must agree with page 0: set on an activated archive and clear on an empty one. Any
    // mismatch is counted as a page-0 fault.
    if (st.FlagF != (activated ? 1 : 0))
        text_.add(ZeroPageFault);
    if (st.FlagF == 1 && st.FlagI == 0)
        text_.add(QStringLiteral("Архив закрыт"));
    if (st.FlagA == 1)
        text_.add(QStringLiteral("Неисправимая ошибка ЭКЛЗ"));
    // The document stamp is checked only once activation has been done.
    if (st.FlagF == 1 && !IsValidStamp(docDay, docMonth, docYear, docHour, docMinute))
        text_.add(RecoveryFault);
    // Copied now because the second GetStatus overwrites st, while the checks below compare
    // against the first reply's numbers.
    const QString kpkNumber = st.KpkNumber, eklzNumber = st.EklzNumber;
    pause(200);

    if (activated) {
        QString kpk;
        if (!eklz_.GetKpkCounter(kpk))
            return testLinkEnding();
        // The KPK counter must match the KPK number from the document-total reply.
        if (kpk != kpkNumber)
            text_.add(RecoveryFault);
        pause(200);
    }
    if (!eklz_.GetStatus(2, st))
        return testLinkEnding();
    if (eklz_.LastCode != 0) {
        text_.add(QStringLiteral("Ошибка при выполнении команды \"Запрос итога смены\":  ") +
                  EklzCodeText(eklz_.LastCode));
        return testFinished(caption::Error, MessageIcon::Error);
    }
    // The session number from the session-total reply, compared below with the count of index
    // records.
    const int session = st.SessionNumber;

    pause(200);
    QString number;
    if (!eklz_.GetEklzNumber(number))
        return testLinkEnding();
    if (number != eklzNumber)
        text_.add(ZeroPageFault);
    pause(200);

    // An unactivated EKLZ is tested with code 2 and the test ends here, without reading the work,
    // recovery or index areas.
    if (!activated) {
        if (!eklz_.RunTest(2))
            return testLinkEnding();
        if (eklz_.LastCode != 0)
            text_.add(QStringLiteral("Ошибка при выполнении команды \"Тест\" с кодом 2:  ") +
                      EklzCodeText(eklz_.LastCode));
        return testFinished(caption::Confirm, MessageIcon::Information);
    }
    pause(200);
    if (!eklz_.RunTest(1))
        return testLinkEnding();
    if (eklz_.LastCode != 0)
        text_.add(QStringLiteral("Ошибка при выполнении команды \"Тест\" с кодом 1:  ") +
                  EklzCodeText(eklz_.LastCode));
    pause(200);

    // Work area.
    if (!eklz_.ReadArchivePage(archive::WorkPage))
        return pageLinkEnding();
    // Page 1 must carry a valid stamp at the WorkStamp places.
    if (!stampValid(pageBytes(), archive::WorkStamp))
        text_.add(WorkAreaFault);
    pause(200);

    const ArchiveLayout* layout = archiveLayout(kind);
    // Recovery page.
    if (layout) {
        // Kind 1 keeps the recovery page number in page 0; kind 2 keeps it in the data of the 3Dh
        // service block reply.
        const bool read = layout->recoveryIn == RecoveryPointer::ZeroPage
                              ? eklz_.ReadArchivePage(0)
                              : eklz_.ReadServiceBlock();
        if (!read)
            return pageLinkEnding();
        // The service block's data stands in the buffer where a page's bytes do.
        const int recovery = word(pageBytes(), layout->recoveryHigh, layout->recoveryLow);
        pause(200);
        // A page number beyond the archive is itself a broken recovery record; it is not asked for.
        bool valid = false;
        if (recovery <= archive::LastPage) {
            if (!eklz_.ReadArchivePage(static_cast<uint16_t>(recovery)))
                return pageLinkEnding();
            valid = stampValid(pageBytes(), layout->recoveryStamp);
        }
        if (!valid)
            text_.add(RecoveryFault);
    }

    // Index area, from the top page down to the first empty one. Only the known layouts have a
    // record size, so only they are counted.
    if (layout) {
        // The bar's maximum is 8192, one step per page; the loop below sets progress_ directly.
        startProgress(archive::LastPage + 1);
        int p = archive::LastPage;
        bool stopped = false;
        // Reads downward from page 8191 and stops at the first empty page. A user stop is checked
        // only after a page that is not empty, once the bar has moved.
        for (; p >= 0; --p) {
            pause(200);
            if (!eklz_.ReadArchivePage(static_cast<uint16_t>(p)))
                return pageLinkEnding();
            const bool empty = allFF(pageBytes());
            // For example, p = 8191 gives 1 and p = 0 gives 8192.
            progress_ = archive::LastPage - p + 1;
            view_.setProgress(progress_);
            events();
            if (empty)
                break;
            if (eklz_.StopRequested) {
                stopped = true;
                break;
            }
        }
        stopProgress();
        if (stopped) {
            text_.add(QStringLiteral("Проверка индексной области архива прервана"));
            return testFinished(caption::Confirm, MessageIcon::Information);
        }
        const int lowest = p + 1; // 0 when no empty page was met down to page 0
        int used = 0;
        // An empty top page means an empty index area: there is no page above it to read.
        if (lowest <= archive::LastPage) {
            pause(200);
            if (!eklz_.ReadArchivePage(static_cast<uint16_t>(lowest)))
                return pageLinkEnding();
            const QByteArray page = pageBytes();
            // Walks back from byte 527 past trailing FFh bytes, so k ends on the last used byte of
            // the lowest index page.
            int k = TEklz::PageSize - 1;
            while (k >= 0 && at(page, k) == 0xFF)
                --k;
            // Counts the full pages above lowest plus the used bytes of lowest. For example,
            // lowest 8190 with last used byte 99 gives 528 + 100 = 628 bytes.
            used = (archive::LastPage - lowest) * TEklz::PageSize + k + 1;
        }
        // Integer division drops a partial record: 628 bytes make 209 records of 3 bytes (kind 1)
        // or 157 of 4 (kind 2).
        const int records = used / layout->indexRecordSize;
        // One index record is expected for each session since the first one recorded on page 0.
        if (session - firstSession != records)
            text_.add(IndexFault);
    }

    // Only a full run reaches this ending; unlike toldEnding, it closes the link without an
    // interrupt first.
    eklz_.Close();
    status(QString());
    tell(caption::Confirm, TestDone, MessageIcon::Information);
}

} // namespace kkm::eklz
