/*
 * Holds the three RAM tests and the model that lists their failing cells. RamTestRun::run loads
 * the firmware, reopens the link, prepares the board, resets faultsFound_, shows the start,
 * dispatches to one test and closes the link whatever that test returns. Each test checks pages
 * through comparePage, hands each non-empty batch to the view through report, and after each frame
 * calls step, which moves the gauge and checks for Stop. RamFaultModel receives those batches as
 * rows.
 */
#include "station/instruments52/RamTests.h"

namespace kkm::station {

QString ramAddressText(uint16_t address) {
    // Zero-padded upper-case hex: 0x00ff becomes "00FFH".
    return QStringLiteral("%1H").arg(address, 4, 16, QLatin1Char('0')).toUpper();
}

QString ramByteText(uint8_t value) {
    return QStringLiteral("%1H").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// The address is page × 256 + k, computed in int. Page 3, cell 16 gives 0310h, and the largest,
// 255 × 256 + 255 = 65535, still fits in uint16_t.
void comparePage(uint8_t page, const QByteArray& bytes, const std::function<uint8_t(int)>& expected,
                 std::vector<RamFault>& out) {
    for (int k = 0; k < 256; ++k) {
        const uint8_t want = expected(k);
        // A short page (never from a frame that succeeded) counts its missing cells as FFh.
        const uint8_t got = k < bytes.size() ? static_cast<uint8_t>(bytes.at(k)) : 0xFF;
        if (got != want)
            out.push_back({static_cast<uint16_t>(page * 256 + k), want, got});
    }
}

// Frames per test: test 1 runs 128 pages × 4 patterns = 512, test 2 runs 128, and test 3 runs two
// passes of 128 = 256. Any other number gets 256, matching run sending it to test 3.
int RamTestRun::gaugeMax(int test) {
    return test == 1 ? 512 : (test == 2 ? 128 : 256);
}

bool RamTestRun::prepareBoard(int test) {
    TMicroController& mk = s_.link();
    // Profiles without P0 preparation only raise P13 and cannot fail here.
    if (!s_.profile().portP0Preparation) {
        s_.raiseP13();
        return true;
    }
    uint8_t p0 = 0;
    // A failed port read makes run close the link and return NoMk.
    if (!mk.ReadPort(0, p0))
        return false;
    // Test 1 sets output lines 3 and 4 when P0 reads FEh, as the station's own RAM test does;
    // tests 2 and 3 set them when P0 reads 00h.
    if (p0 == (test == 1 ? kP0SenseTest1 : kP0SenseTests23)) {
        mk.SetOutputLine(3, 1);
        mk.SetOutputLine(4, 1);
    }
    return true;
}

RamTestRun::Outcome RamTestRun::run(int test, RamView& v) {
    s_.beginRun();
    if (!s_.ensureServiceFirmware())
        return Outcome::NoFirmware;
    // Reopened before prepareBoard, which already talks over the link.
    s_.reopen();
    if (!prepareBoard(test)) {
        s_.link().Close();
        return Outcome::NoMk;
    }
    s_.clearStop();
    faultsFound_ = false;
    v.showTestStarted(test, gaugeMax(test));
    s_.events();
    // Any number other than 1 or 2 runs test 3.
    const Outcome out = test == 1 ? test1(v) : (test == 2 ? test2(v) : test3(v));
    s_.link().Close();
    return out;
}

// Clears the batch after handing it over, so the same vector serves the next page.
void RamTestRun::report(RamView& v, std::vector<RamFault>& faults) {
    if (faults.empty())
        return;
    faultsFound_ = true;
    v.addFaults(faults);
    faults.clear();
}

// After a frame: false when the run is to stop; else the gauge moves and messages are processed.
bool RamTestRun::step(RamView& v) {
    if (s_.stopped())
        return false;
    v.stepGauge();
    s_.events();
    return true;
}

// A Stop between frames returns Finished, so the verdict covers only the pages compared so far.
RamTestRun::Outcome RamTestRun::test1(RamView& v) {
    TMicroController& mk = s_.link();
    std::vector<RamFault> faults;
    QByteArray buf;
    for (int p = 0; p < kPages; ++p) {
        for (uint8_t pattern : kPatterns) {
            if (!mk.FillVerifyXdataPage(static_cast<uint8_t>(p), pattern, buf))
                return Outcome::LinkLost;
            comparePage(
                static_cast<uint8_t>(p), buf, [pattern](int) { return pattern; }, faults);
            report(v, faults);
            if (!step(v))
                return Outcome::Finished;
        }
        // Processes events once more after each page's four patterns.
        s_.events();
    }
    return Outcome::Finished;
}

RamTestRun::Outcome RamTestRun::test2(RamView& v) {
    TMicroController& mk = s_.link();
    std::vector<RamFault> faults;
    QByteArray buf;
    for (int p = 0; p < kPages; ++p) {
        if (!mk.AddressTestXdataPage(static_cast<uint8_t>(p), buf))
            return Outcome::LinkLost;
        comparePage(
            static_cast<uint8_t>(p), buf, [](int k) { return static_cast<uint8_t>(k); }, faults);
        report(v, faults);
        if (!step(v))
            return Outcome::Finished;
    }
    return Outcome::Finished;
}

RamTestRun::Outcome RamTestRun::test3(RamView& v) {
    TMicroController& mk = s_.link();
    for (int p = 0; p < kPages; ++p) {
        // The first pass writes the page number into every cell of page p. Stopping here gives
        // StoppedInFill because nothing has been read back yet.
        if (!mk.FillXdataPage(static_cast<uint8_t>(p), static_cast<uint8_t>(p)))
            return Outcome::LinkLost;
        if (!step(v))
            return Outcome::StoppedInFill;
    }
    std::vector<RamFault> faults;
    QByteArray buf;
    for (int p = 0; p < kPages; ++p) {
        if (!mk.ReadXdataPage(static_cast<uint8_t>(p), buf))
            return Outcome::LinkLost;
        const uint8_t page = static_cast<uint8_t>(p);
        comparePage(
            page, buf, [page](int) { return page; }, faults);
        report(v, faults);
        if (!step(v))
            return Outcome::Finished;
    }
    return Outcome::Finished;
}

int RamFaultModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int RamFaultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant RamFaultModel::data(const QModelIndex& index, int role) const {
    // Invalid or out-of-range indexes yield an empty QVariant.
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const RamFault& f = rows_[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return ramAddressText(f.address);
        case 1:
            return ramByteText(f.written);
        case 2:
            return ramByteText(f.read);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return int(Qt::AlignCenter);
    return {};
}

QVariant RamFaultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            return QStringLiteral("Адрес");
        case 1:
            return QStringLiteral("Записано");
        case 2:
            return QStringLiteral("Прочитано");
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section > 0)
        return int(Qt::AlignCenter);
    return {};
}

void RamFaultModel::append(const std::vector<RamFault>& faults) {
    if (faults.empty())
        return;
    const int first = int(rows_.size());
    // The last row is first + n − 1, so an empty batch would give last < first; the early return
    // prevents that. With 5 rows and 3 new ones, rows 5 to 7 are inserted.
    beginInsertRows({}, first, first + int(faults.size()) - 1);
    rows_.insert(rows_.end(), faults.begin(), faults.end());
    endInsertRows();
}

void RamFaultModel::clear() {
    beginResetModel();
    rows_.clear();
    // Also releases the vector's storage, which a run with many faults may have grown large.
    rows_.shrink_to_fit();
    endResetModel();
}

} // namespace kkm::station
