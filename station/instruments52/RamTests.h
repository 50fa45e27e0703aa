#pragma once

#include "station/instruments52/InstrumentSession.h"

#include <QAbstractTableModel>
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

namespace kkm::station {

// A cell of the external RAM that did not read back what was written.
struct RamFault {
    uint16_t address;
    uint8_t written;
    uint8_t read;
};

// "1A2BH", "55H": the list's texts.
QString ramAddressText(uint16_t address);
QString ramByteText(uint8_t value);

// The differences of one page read back against what each of its cells should hold.
void comparePage(uint8_t page, const QByteArray& bytes, const std::function<uint8_t(int)>& expected,
                 std::vector<RamFault>& out);

// The RAM window as the tests drive it.
class RamView {
public:
    virtual ~RamView() = default;
    // Test `test` starts: its name and a gauge of `gaugeMax` steps are shown.
    virtual void showTestStarted(int test, int gaugeMax) = 0;
    // One frame's failing cells.
    virtual void addFaults(const std::vector<RamFault>& faults) = 0;
    // The gauge moves one step.
    virtual void stepGauge() = 0;
};

// The RAM instrument's three tests over 0000h-7FFFh (128 pages of 256 bytes):
//   1: each page filled and read back cell by cell with 00h, 55h, AAh, FFh;
//   2: each page's address test (cell k holds k);
//   3: every page filled with its number, then every page read back.
class RamTestRun {
public:
    enum class Outcome {
        NoFirmware,    // the loader failed or was refused (it has spoken)
        NoMk,          // 52TR: port P0 could not be read before the test
        LinkLost,      // a frame failed during the test
        StoppedInFill, // Stop during test 3's first pass: no verdict
        Finished,      // every page, or a Stop while comparing: the verdict over what was read
    };

    static constexpr int kPages = 128;
    static constexpr uint8_t kPatterns[4] = {0x00, 0x55, 0xAA, 0xFF};
    // What port P0 reads when the board wants output lines 3 and 4 set (model 52TR).
    static constexpr uint8_t kP0SenseTest1 = 0xFE;
    static constexpr uint8_t kP0SenseTests23 = 0x00;

    explicit RamTestRun(InstrumentSession& session) : s_(session) {}

    // Test 1, 2 or 3.
    Outcome run(int test, RamView& view);
    static int gaugeMax(int test);

    bool faultsFound() const { return faultsFound_; }

private:
    bool prepareBoard(int test);
    Outcome test1(RamView& v);
    Outcome test2(RamView& v);
    Outcome test3(RamView& v);
    void report(RamView& v, std::vector<RamFault>& faults);
    bool step(RamView& v);

    InstrumentSession& s_;
    bool faultsFound_ = false;
};

// The failing cells as the window's list shows them: address, value written, value read. Rows come
// in batches (one frame's worth), so that a dead chip's 131072 rows cost the view no more than
// the rows on screen.
class RamFaultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(const std::vector<RamFault>& faults);
    void clear();
    const std::vector<RamFault>& faults() const { return rows_; }

private:
    std::vector<RamFault> rows_;
};

} // namespace kkm::station
