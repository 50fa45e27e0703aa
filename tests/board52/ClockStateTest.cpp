// The clock chips' count, and their state file read as input anyone could have written.
#include "sim/bench/Bcd.h"
#include "sim/bench/ClockCalendar.h"
#include "sim/bench/StateFiles.h"
#include "sim/board52/Board52.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace kkm::sim;

namespace {

// The seven time registers of `t` (a date of 2000-2099), the weekday as the chips count it.
std::array<uint8_t, 7> registersOf(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return {toBcd(h.second()),    toBcd(h.minute()),
            toBcd(h.hour()),      static_cast<uint8_t>(d.dayOfWeek()),
            toBcd(d.day()),       toBcd(d.month()),
            toBcd(d.year() % 100)};
}

QDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

// The chips' calendar of two-digit years is the Gregorian one from 2000 to 2099: the count is
// checked against Qt's, also across the wrap from 99 to 00.
TEST(ClockCalendar, CountsAsTheCalendarDoes) {
    struct Case {
        QDateTime from;
        int64_t seconds;
    } cases[] = {
        {at(2024, 5, 6, 7, 8, 9), 0},
        {at(2024, 5, 6, 7, 8, 9), 50},
        {at(2024, 5, 6, 7, 8, 59), 1},
        {at(2023, 12, 31, 23, 59, 59), 1},
        {at(2024, 2, 28, 23, 0, 0), 3600},
        {at(2023, 2, 28, 23, 0, 0), 3600},
        {at(2000, 2, 29, 12, 0, 0), 86400},
        {at(2031, 7, 19, 4, 5, 6), int64_t(10) * 365 * 86400 + 12345},
        {at(2000, 1, 1, 0, 0, 0), int64_t(36524) * 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + " + " +
                     std::to_string(c.seconds));
        std::array<uint8_t, 7> regs = registersOf(c.from);
        advanceClock(regs.data(), c.seconds);
        EXPECT_EQ(regs, registersOf(c.from.addSecs(c.seconds)));
    }
    // 99 to 00: the day after 31.12.99 is 01.01.00, and 00 is a leap year.
    std::array<uint8_t, 7> regs = registersOf(at(2099, 12, 31, 23, 59, 59));
    advanceClock(regs.data(), 1 + 59 * 86400);
    EXPECT_EQ(regs[4], 0x29);
    EXPECT_EQ(regs[5], 0x02);
    EXPECT_EQ(regs[6], 0x00);
    // A chip set to nonsense counts on from the nearest values: 80 seconds and 00.00 of the
    // month are the last second and the day before the 1st.
    std::array<uint8_t, 7> odd{0x7A, 0x59, 0x23, 0x00, 0x00, 0x00, 0xFF};
    advanceClock(odd.data(), 1);
    EXPECT_EQ(odd, (std::array<uint8_t, 7>{0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x99}));
}

namespace {

// The clock file of a bench's state: the 64 registers, then the saved time in ms since 1970.
void writeClockFile(const QString& folder, const std::array<uint8_t, 64>& regs, qint64 wall) {
    QByteArray bytes(reinterpret_cast<const char*>(regs.data()), 64);
    bytes.append(reinterpret_cast<const char*>(&wall), sizeof wall);
    ASSERT_TRUE(writeStateFile(QDir(folder).filePath("clock-chip.bin"), bytes));
}

std::array<uint8_t, 64> clockOf(BenchRig& rig) {
    std::array<uint8_t, 64> regs{};
    if (rig.board52()) {
        regs = rig.board52()->clockChip().registers();
    } else {
        regs = rig.q47Board()->rtc.registers();
    }
    return regs;
}

} // namespace

// A saved time in the future or implausibly far back is told, and the clock keeps the reading it
// was saved with; one an hour back runs the clock on by the hour. At once, whatever the file says.
TEST(ClockState, ASavedTimeThatCannotBeIsToldAndIgnored) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::array<uint8_t, 64> saved{};
    const auto time = registersOf(at(2031, 7, 19, 4, 5, 6));
    std::copy(time.begin(), time.end(), saved.begin());
    struct Case {
        const char* name;
        std::array<uint8_t, 64> regs;
        qint64 wall;
        const char* told; // nullptr: believed
    } cases[] = {
        {"zeros", {}, 0, "more than ten years back"},
        {"from the future", saved, now + 3600 * 1000, "in the future"},
        {"INT64_MIN", saved, std::numeric_limits<qint64>::min(), "more than ten years back"},
        {"-2^62", saved, -(qint64(1) << 62), "more than ten years back"},
        {"INT64_MAX", saved, std::numeric_limits<qint64>::max(), "in the future"},
        {"an hour back", saved, now - 3600 * 1000, nullptr},
    };
    for (Model model : {Model::Tr52, Model::Q47}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (model == Model::Q47 ? ", Q47" : ", 52TR"));
            QTemporaryDir dir;
            writeClockFile(dir.path(), c.regs, c.wall);
            BenchRig rig(model);
            QStringList notes;
            ASSERT_TRUE(rig.loadState(dir.path(), &notes));
            std::array<uint8_t, 64> expected = c.regs;
            if (!c.told) {
                EXPECT_TRUE(notes.isEmpty()) << notes.join(' ').toStdString();
                const auto later = registersOf(at(2031, 7, 19, 5, 5, 6));
                std::copy(later.begin(), later.end(), expected.begin());
                expected[0] = clockOf(rig)[0]; // the seconds of the moment it was read
            } else {
                ASSERT_EQ(notes.size(), 1);
                EXPECT_TRUE(notes[0].contains(c.told)) << notes[0].toStdString();
                EXPECT_TRUE(notes[0].contains("clock-chip.bin"));
            }
            EXPECT_EQ(clockOf(rig), expected);
        }
    }
}
