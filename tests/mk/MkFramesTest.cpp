// Request frames of the code-frame link, built without a port: lengths, patch positions,
// checksums and the per-program variants.

#include "core/mk/MkFrames.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kkm;

namespace {

// Turns a spaced hex listing into raw bytes by stripping the spaces first, so "00 01" gives the
// two bytes 00h and 01h.
QByteArray frameBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Casts to uint8_t because QByteArray::at returns a char, which may be signed, so a byte such as
// A6h would otherwise compare as negative and never equal 0xA6.
uint8_t at(const QByteArray& b, int i) {
    return static_cast<uint8_t>(b.at(i));
}

// The checksum rule every frame keeps: the last byte is the sum of all bytes before it, kept
// modulo 256 by the final cast, so 80h + 90h gives 10h.
uint8_t sumBeforeLast(const QByteArray& b) {
    unsigned s = 0;
    // Stops one short of the end so the checksum byte is not counted in its own sum; a frame of
    // one byte or none sums to 0.
    for (int i = 0; i + 1 < b.size(); ++i)
        s += at(b, i);
    return static_cast<uint8_t>(s);
}

// The seven programs the per-program template test walks; each may carry a different subset of
// templates.
const MkProgram kPrograms[] = {
    MkProgram::BoardBench52TR,    MkProgram::BoardBench52TR_01, MkProgram::PresetTool52TR,
    MkProgram::PresetTool52TR_01, MkProgram::FirmwareDesk52TR,  MkProgram::FirmwareDesk52TR_01,
    MkProgram::FirmwareDeskQ47,
};

} // namespace

TEST(MkTemplates, EveryCarriedTemplateHasItsLengthAndAnEmptyChecksumSlot) {
    // Expected byte length of every template, including the trailing checksum slot.
    const std::vector<std::pair<MkTemplate, int>> lengths = {
        {MkTemplate::SetBaud115200, 5},
        {MkTemplate::WriteBit, 17},
        {MkTemplate::ReadBit, 16},
        {MkTemplate::WritePort, 9},
        {MkTemplate::ReadPort, 15},
        {MkTemplate::ReadCodeByte, 23},
        {MkTemplate::ReadXdataPage, 31},
        {MkTemplate::ReadCodePage, 32},
        {MkTemplate::FillXdataPage, 29},
        {MkTemplate::FillVerifyXdataPage, 37},
        {MkTemplate::AddressTestXdataPage, 43},
        {MkTemplate::TestRam, 6},
        {MkTemplate::BeepPulses, 20},
        {MkTemplate::I2cRead64, 200},
        {MkTemplate::TestJournalChip, 5},
        {MkTemplate::WriteFlashBlock, 69},
        {MkTemplate::ReadClock, 172},
        {MkTemplate::WriteClockByte, 124},
        {MkTemplate::IndicatorCommand, 55},
        {MkTemplate::IndicatorData, 55},
        {MkTemplate::StartKeyboardScan, 58},
        {MkTemplate::IndicatorCommandXdata, 29},
        {MkTemplate::IndicatorDataXdata, 29},
        {MkTemplate::StartKeyboardScanXdata, 53},
        {MkTemplate::I2cWriteBytes, 146},
        {MkTemplate::WriteFlashBlockEx, 69},
    };
    // Keeps the table complete: a template added to MkTemplate without a length here fails at once
    // instead of going unchecked.
    ASSERT_EQ(static_cast<int>(lengths.size()), kMkTemplateCount);
    for (MkProgram p : kPrograms) {
        for (const auto& [t, len] : lengths) {
            const QByteArray b = mkTemplate(p, t);
            SCOPED_TRACE(mkTemplateName(t));
            // A program without the template must give an empty array rather than some other
            // program's frame.
            if (!mkHasTemplate(p, t)) {
                EXPECT_TRUE(b.isEmpty());
                continue;
            }
            EXPECT_EQ(b.size(), len);
            // Templates keep the checksum slot at zero; only the builders fill it in.
            EXPECT_EQ(at(b, len - 1), 0x00);
            // Code frames open with 00h 01h and end with two pad bytes before the checksum.
            if (at(b, 0) == 0x00 && at(b, 1) == 0x01) {
                EXPECT_EQ(at(b, len - 2), 0x00);
                EXPECT_EQ(at(b, len - 3), 0x00);
            }
        }
    }
}

// A program's template set is collected by casting each index below kMkTemplateCount to MkTemplate
// and keeping those mkHasTemplate reports.
TEST(MkTemplates, EachProgramCarriesItsOwnSet) {
    auto set = [](MkProgram p) {
        std::set<MkTemplate> s;
        for (int i = 0; i < kMkTemplateCount; ++i)
            if (mkHasTemplate(p, static_cast<MkTemplate>(i)))
                s.insert(static_cast<MkTemplate>(i));
        return s;
    };
    using T = MkTemplate;
    const std::set<T> station = {T::ReadBit,
                                 T::WriteBit,
                                 T::ReadPort,
                                 T::WritePort,
                                 T::ReadCodeByte,
                                 T::ReadXdataPage,
                                 T::ReadCodePage,
                                 T::FillXdataPage,
                                 T::FillVerifyXdataPage,
                                 T::AddressTestXdataPage,
                                 T::BeepPulses,
                                 T::I2cRead64,
                                 T::ReadClock,
                                 T::WriteClockByte,
                                 T::IndicatorCommand,
                                 T::IndicatorData,
                                 T::StartKeyboardScan,
                                 T::SetBaud115200,
                                 T::TestRam,
                                 T::TestJournalChip,
                                 T::WriteFlashBlock};
    EXPECT_EQ(set(MkProgram::BoardBench52TR), station);
    // The 52TR-01 station set is derived from the 52TR one: the port and keyboard-scan templates
    // give way to their XDATA forms, everything else is the same.
    std::set<T> station01 = station;
    station01.erase(T::ReadPort);
    station01.erase(T::WritePort);
    station01.erase(T::StartKeyboardScan);
    station01.insert({T::IndicatorCommandXdata, T::IndicatorDataXdata, T::StartKeyboardScanXdata});
    EXPECT_EQ(set(MkProgram::BoardBench52TR_01), station01);
    // Both settings-utility variants carry the same three templates; only their contents differ,
    // as the I2C test below shows.
    const std::set<T> preset = {T::ReadBit, T::I2cRead64, T::I2cWriteBytes};
    EXPECT_EQ(set(MkProgram::PresetTool52TR), preset);
    EXPECT_EQ(set(MkProgram::PresetTool52TR_01), preset);
    const std::set<T> desk = {T::ReadBit, T::SetBaud115200, T::WriteFlashBlock};
    EXPECT_EQ(set(MkProgram::FirmwareDesk52TR), desk);
    EXPECT_EQ(set(MkProgram::FirmwareDesk52TR_01), desk);
    // The Q47 desk set matches the 52TR desk set except that WriteFlashBlockEx takes the place of
    // WriteFlashBlock.
    EXPECT_EQ(set(MkProgram::FirmwareDeskQ47),
              (std::set<T>{T::ReadBit, T::SetBaud115200, T::WriteFlashBlockEx}));
}

TEST(MkFrames, KnownFramesByteForByte) {
    const MkFrames f(MkProgram::BoardBench52TR);
    // ReadBit of P0.0 sums to 27h, sent as byte 15.
    EXPECT_EQ(f.readBit(0, 0), frameBytes("00 01 A2 80 33 C2 99 F5 99 30 99 FD 22 00 00 27"));
    // WriteBit setting P1.3.
    EXPECT_EQ(f.writeBit(1, 3, 1),
              frameBytes("00 01 D2 93 E5 90 C2 99 F5 99 30 99 FD 22 00 00 AC"));
    EXPECT_EQ(f.setBaud115200(), frameBytes("00 04 FA FF FD"));
    // Checksum worked through: 00h + 0Ah + A2h + 40h = ECh, the last byte.
    EXPECT_EQ(f.testJournalChip(), frameBytes("00 0A A2 40 EC"));
    EXPECT_EQ(MkFrames(MkProgram::BoardBench52TR_01).testJournalChip(),
              frameBytes("00 0A A6 40 F0"));
    // The start and end addresses go in low byte first; the sum 05h + FFh + 7Fh = 183h keeps only
    // 83h.
    EXPECT_EQ(f.testRam(0x0000, 0x7FFF), frameBytes("05 00 00 FF 7F 83"));
    EXPECT_EQ(f.writePort(2, 0x81), frameBytes("00 01 75 A0 81 22 00 00 B9"));
}

// Every builder changes only its patch positions and the checksum of its template.
TEST(MkFrames, PatchesLandOnTheirPositionsAndTheChecksumIsTheSum) {
    // One builder call to check: the template it must derive from, the frame it produced and the
    // positions with the values it must have written there.
    struct Case {
        const char* name;
        MkProgram program;
        MkTemplate t;
        QByteArray frame;
        std::vector<std::pair<int, uint8_t>> patches;
    };
    const MkFrames s(MkProgram::BoardBench52TR);
    const MkFrames s01(MkProgram::BoardBench52TR_01);
    const MkFrames p01(MkProgram::PresetTool52TR_01);
    const MkFrames q47(MkProgram::FirmwareDeskQ47);
    // Sixty-four distinct bytes A0h to DFh, so a flash frame that copies them shifted or out of
    // order fails the byte-by-byte comparison.
    const QByteArray data = [] {
        QByteArray d(64, '\0');
        for (int i = 0; i < 64; ++i)
            d[i] = static_cast<char>(0xA0 + i);
        return d;
    }();
    using T = MkTemplate;
    using P = MkProgram;
    const std::vector<Case> cases = {
        {"ReadBit P3.4", P::BoardBench52TR, T::ReadBit, s.readBit(3, 4), {{3, 0xB4}}},
        {"WriteBit clear P2.7",
         P::BoardBench52TR,
         T::WriteBit,
         s.writeBit(2, 7, 0),
         {{2, 0xC2}, {3, 0xA7}}},
        {"ReadPort P2", P::BoardBench52TR, T::ReadPort, s.readPort(2), {{3, 0xA0}}},
        {"WritePort P1",
         P::BoardBench52TR,
         T::WritePort,
         s.writePort(1, 0x5A),
         {{3, 0x90}, {4, 0x5A}}},
        {"ReadCodeByte",
         P::BoardBench52TR,
         T::ReadCodeByte,
         s.readCodeByte(0x20FE),
         {{4, 0xFE}, {7, 0x20}}},
        {"ReadXdataPage", P::BoardBench52TR, T::ReadXdataPage, s.readXdataPage(0x7F), {{4, 0x7F}}},
        {"ReadCodePage", P::BoardBench52TR, T::ReadCodePage, s.readCodePage(0x20), {{7, 0x20}}},
        {"FillXdataPage",
         P::BoardBench52TR,
         T::FillXdataPage,
         s.fillXdataPage(0x12, 0x55),
         {{4, 0x55}, {7, 0x12}}},
        {"FillVerifyXdataPage",
         P::BoardBench52TR,
         T::FillVerifyXdataPage,
         s.fillVerifyXdataPage(0x13, 0xAA),
         {{4, 0xAA}, {7, 0x13}}},
        {"AddressTestXdataPage",
         P::BoardBench52TR,
         T::AddressTestXdataPage,
         s.addressTestXdataPage(0x40),
         {{4, 0x40}}},
        {"TestRam",
         P::BoardBench52TR,
         T::TestRam,
         s.testRam(0x1234, 0x5678),
         {{1, 0x34}, {2, 0x12}, {3, 0x78}, {4, 0x56}}},
        {"BeepPulses", P::BoardBench52TR, T::BeepPulses, s.beepPulses(), {}},
        {"I2cRead64",
         P::BoardBench52TR,
         T::I2cRead64,
         s.i2cRead64(0x0A20),
         {{55, 0x0A}, {77, 0x20}}},
        {"I2cRead64 52TR-01",
         P::BoardBench52TR_01,
         T::I2cRead64,
         s01.i2cRead64(0x8000),
         {{55, 0x80}, {77, 0x00}}},
        {"ReadClock", P::BoardBench52TR, T::ReadClock, s.readClock(0x04), {{55, 0x04}}},
        {"WriteClockByte",
         P::BoardBench52TR,
         T::WriteClockByte,
         s.writeClockByte(0x02, 0x59),
         {{55, 0x02}, {85, 0x59}}},
        {"IndicatorCommand 0",
         P::BoardBench52TR,
         T::IndicatorCommand,
         s.indicatorCommand(0, 0x38),
         {{7, 0x84}, {29, 0x84}, {32, 0x38}}},
        {"IndicatorCommand 1",
         P::BoardBench52TR,
         T::IndicatorCommand,
         s.indicatorCommand(1, 0x01),
         {{7, 0x88}, {29, 0x88}, {32, 0x01}}},
        {"IndicatorData 5",
         P::BoardBench52TR,
         T::IndicatorData,
         s.indicatorData(5, 0x41),
         {{7, 0x88}, {29, 0x88}, {32, 0x41}}},
        {"StartKeyboardScan", P::BoardBench52TR, T::StartKeyboardScan, s.startKeyboardScan(), {}},
        {"IndicatorCommandXdata 0",
         P::BoardBench52TR_01,
         T::IndicatorCommandXdata,
         s01.indicatorCommandXdata(0, 0x0C),
         {{7, 0xC0}, {21, 0xC0}, {24, 0x0C}}},
        {"IndicatorDataXdata 1",
         P::BoardBench52TR_01,
         T::IndicatorDataXdata,
         s01.indicatorDataXdata(1, 0x33),
         {{7, 0xD0}, {21, 0xD0}, {24, 0x33}}},
        {"StartKeyboardScanXdata",
         P::BoardBench52TR_01,
         T::StartKeyboardScanXdata,
         s01.startKeyboardScanXdata(),
         {}},
        {"I2cWriteBytes",
         P::PresetTool52TR_01,
         T::I2cWriteBytes,
         p01.i2cWriteByte(0x0A1F, 0x99),
         {{55, 0x0A}, {77, 0x1F}, {107, 0x99}}},
        {"WriteFlashBlock mode 1",
         P::BoardBench52TR,
         T::WriteFlashBlock,
         s.writeFlashBlock(1, 6, 128, data),
         {{0, 0xDD}, {1, 0x06}, {2, 0x00}, {3, 0x20}}},
        {"WriteFlashBlockEx",
         P::FirmwareDeskQ47,
         T::WriteFlashBlockEx,
         q47.writeFlashBlockEx(0, 0x2040, data),
         {{1, 0x00}, {2, 0x40}, {3, 0x20}}},
    };
    // Each case checks that the frame is its template with only the listed positions, the flash
    // data area and the checksum changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray tpl = mkTemplate(c.program, c.t);
        ASSERT_EQ(c.frame.size(), tpl.size());
        // The checksum position is always allowed to differ, even for builders with no patches
        // such as BeepPulses.
        std::set<int> allowed = {static_cast<int>(tpl.size()) - 1};
        for (const auto& [pos, value] : c.patches) {
            EXPECT_EQ(at(c.frame, pos), value) << "position " << pos;
            allowed.insert(pos);
        }
        // Flash frames carry a 64-byte payload that is checked against data itself rather than
        // against the template.
        const bool flash = c.t == T::WriteFlashBlock || c.t == T::WriteFlashBlockEx;
        for (int i = 0; i < tpl.size(); ++i) {
            // Positions 4 to 67 are exactly 64 bytes, the payload, with frame position i holding
            // data[i - 4]; the checksum then sits at 68.
            if (flash && i >= 4 && i <= 67) {
                EXPECT_EQ(at(c.frame, i), at(data, i - 4));
                continue;
            }
            if (!allowed.count(i)) {
                EXPECT_EQ(at(c.frame, i), at(tpl, i)) << "position " << i;
            }
        }
        // The checksum is checked last, after every patch, so it must cover the patched bytes.
        EXPECT_EQ(at(c.frame, c.frame.size() - 1), sumBeforeLast(c.frame));
    }
}

// Out-of-range or negative port and bit numbers give the same frame as port 0 or bit 0, as the
// expected pairs show.
TEST(MkFrames, OutOfRangePortAndBitAreTakenAsZero) {
    const MkFrames f(MkProgram::BoardBench52TR);
    EXPECT_EQ(f.readBit(5, 3), f.readBit(0, 3));
    EXPECT_EQ(f.readBit(1, 9), f.readBit(1, 0));
    EXPECT_EQ(f.readBit(-1, -2), f.readBit(0, 0));
    EXPECT_EQ(f.readPort(4), f.readPort(0));
    // The expected values fit port SFR 80h + 10h × port plus the bit number: 80h + 30h + 4 = B4h,
    // and 80h + 10h + 7 = 97h.
    EXPECT_EQ(MkFrames::bitAddress(3, 4), 0xB4);
    EXPECT_EQ(MkFrames::bitAddress(1, 7), 0x97);
    EXPECT_EQ(MkFrames::portSfr(3), 0xB0);
}

TEST(MkFrames, I2cVariantsDifferOnlyInPinsAndDeviceAddress) {
    // Positions 18 and 113 of this template are the ones the variants below are compared against.
    const QByteArray base = mkTemplate(MkProgram::BoardBench52TR, MkTemplate::I2cRead64);
    EXPECT_EQ(at(base, 18), 0xA6);
    EXPECT_EQ(at(base, 113), 0xA7);
    // The settings utility of model 52TR-01 reads on the same pins and device as the 52TR station.
    EXPECT_EQ(mkTemplate(MkProgram::PresetTool52TR_01, MkTemplate::I2cRead64), base);

    // Test station 52TR-01: SDA P3.2, SCL P3.3 in every bit operand, nothing else changed.
    const QByteArray pins32 = mkTemplate(MkProgram::BoardBench52TR_01, MkTemplate::I2cRead64);
    ASSERT_EQ(pins32.size(), base.size());
    int sda = 0, scl = 0;
    // Every byte that is B4h in the base template must become B2h, every B5h must become B3h, and
    // all other bytes must match the base exactly.
    for (int i = 0; i < base.size(); ++i) {
        const uint8_t b = at(base, i);
        if (b == 0xB4) {
            EXPECT_EQ(at(pins32, i), 0xB2) << i;
            ++sda;
        } else if (b == 0xB5) {
            EXPECT_EQ(at(pins32, i), 0xB3) << i;
            ++scl;
        } else {
            EXPECT_EQ(at(pins32, i), b) << i;
        }
    }
    // The total count guards against a template where the pin bytes were never present, which
    // would otherwise pass the loop trivially.
    EXPECT_EQ(sda + scl, 51);

    // Settings utility 52TR: the journal chip at A2h/A3h.
    const QByteArray a2 = mkTemplate(MkProgram::PresetTool52TR, MkTemplate::I2cRead64);
    // The PresetTool52TR template may differ from the base only at positions 18 and 113.
    for (int i = 0; i < base.size(); ++i) {
        const uint8_t want = i == 18 ? 0xA2 : i == 113 ? 0xA3 : at(base, i);
        EXPECT_EQ(at(a2, i), want) << i;
    }

    const QByteArray w6 = mkTemplate(MkProgram::PresetTool52TR_01, MkTemplate::I2cWriteBytes);
    const QByteArray w2 = mkTemplate(MkProgram::PresetTool52TR, MkTemplate::I2cWriteBytes);
    EXPECT_EQ(at(w6, 18), 0xA6);
    EXPECT_EQ(at(w2, 18), 0xA2);
    // Patching position 18 of one write template into the other must make them identical, proving
    // that byte is their only difference.
    QByteArray same = w2;
    same[18] = static_cast<char>(0xA6);
    EXPECT_EQ(same, w6);
}

TEST(MkFrames, TheFirmwareOdditiesAreSentAsTheyStand) {
    // ReadClock leaves SDA low and sets P1.5 after the last byte.
    const QByteArray clock = mkTemplate(MkProgram::BoardBench52TR, MkTemplate::ReadClock);
    // Six bytes starting at position 144 are checked verbatim, so they must stay as they are.
    EXPECT_EQ(clock.mid(144, 6), frameBytes("C2 B4 D2 B5 D2 95"));
    // The write frames jump back into the firmware; the XDATA display frames end after their
    // MOVX without a return.
    EXPECT_EQ(mkTemplate(MkProgram::BoardBench52TR, MkTemplate::WriteClockByte).mid(111, 2),
              frameBytes("01 01"));
    EXPECT_EQ(mkTemplate(MkProgram::PresetTool52TR, MkTemplate::I2cWriteBytes).mid(133, 2),
              frameBytes("01 05"));
    // Both XDATA display templates must end in these four bytes: the last byte before the zero
    // padding and checksum slot.
    for (MkTemplate t : {MkTemplate::IndicatorCommandXdata, MkTemplate::IndicatorDataXdata}) {
        const QByteArray x = mkTemplate(MkProgram::BoardBench52TR_01, t);
        EXPECT_EQ(x.right(4), frameBytes("F0 00 00 00"));
    }
    // The data forms of the display frames differ from the command forms in one byte.
    const QByteArray cmd = mkTemplate(MkProgram::BoardBench52TR, MkTemplate::IndicatorCommand);
    QByteArray data = mkTemplate(MkProgram::BoardBench52TR, MkTemplate::IndicatorData);
    EXPECT_EQ(at(cmd, 26), 0x08);
    EXPECT_EQ(at(data, 26), 0x28);
    // Overwriting the one byte that differs turns the data template into the command template, so
    // nothing else may differ between them.
    data[26] = 0x08;
    EXPECT_EQ(data, cmd);
    const QByteArray xc =
        mkTemplate(MkProgram::BoardBench52TR_01, MkTemplate::IndicatorCommandXdata);
    QByteArray xd = mkTemplate(MkProgram::BoardBench52TR_01, MkTemplate::IndicatorDataXdata);
    EXPECT_EQ(at(xd, 18), 0x01);
    // The same check for the XDATA forms, where the differing byte sits at position 18.
    xd[18] = 0x00;
    EXPECT_EQ(xd, xc);
}

TEST(MkFrames, FlashBlockAddressesAndRefusals) {
    const MkFrames f(MkProgram::BoardBench52TR);
    const QByteArray data(64, '\x5A');
    // Block 1023 is the highest accepted; its header and checksum are checked byte for byte.
    const QByteArray last = f.writeFlashBlock(0, 7, 1023, data);
    ASSERT_EQ(last.size(), 69);
    EXPECT_EQ(last.left(4), frameBytes("0D 07 C0 FF"));
    EXPECT_EQ(at(last, 68), sumBeforeLast(last));
    // Mode 1 changes the first header byte compared with mode 0, here at bank 0, block 0.
    EXPECT_EQ(f.writeFlashBlock(1, 0, 0, data).left(4), frameBytes("DD 00 00 00"));
    // A block past the bank would wrap to address 0000h; a mode other than 0 and 1 has no command.
    EXPECT_TRUE(f.writeFlashBlock(0, 6, 1024, data).isEmpty());
    EXPECT_TRUE(f.writeFlashBlock(0, 6, -1, data).isEmpty());
    EXPECT_TRUE(f.writeFlashBlock(2, 6, 128, data).isEmpty());
    EXPECT_TRUE(f.writeFlashBlock(-1, 6, 128, data).isEmpty());
    EXPECT_TRUE(f.writeFlashBlock(0, 6, 128, QByteArray(63, '\0')).isEmpty());

    // The extended form takes a 16-bit address instead of a bank and block, and its frame is also
    // 69 bytes long.
    const QByteArray ex = MkFrames(MkProgram::FirmwareDeskQ47).writeFlashBlockEx(1, 0x2000, data);
    ASSERT_EQ(ex.size(), 69);
    EXPECT_EQ(ex.left(4), frameBytes("1D 01 00 20"));
    // Programs without the template build nothing.
    EXPECT_TRUE(f.writeFlashBlockEx(1, 0x2000, data).isEmpty());
    EXPECT_TRUE(MkFrames(MkProgram::FirmwareDeskQ47).writeFlashBlock(0, 6, 128, data).isEmpty());
    EXPECT_TRUE(MkFrames(MkProgram::PresetTool52TR).writeBit(1, 3, 1).isEmpty());
}
