// The settings map of the journal chip: what an erased chip shows, the bytes a write leaves
// (golden values), decoding of stored values at the edges, and a round trip per model.

#include "preset/main/SettingsMap.h"
#include "core/shared/TaxRecord.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::preset;

namespace {

// Both helpers return the shared profile for one model; most golden addresses below are checked
// with the 52TR-01 profile, and DecodingEdges decodes only with it.
const PresetProfile& tr52() {
    return presetProfile(PresetModel::Tr52);
}
const PresetProfile& tr52_01() {
    return presetProfile(PresetModel::Tr52_01);
}

// A whole chip image with every cell at FFh, the erased state, so any cell a write does not touch
// still shows FFh afterwards.
QByteArray erasedChip() {
    return QByteArray(chip::ImageSize, char(0xFF));
}

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

TKkmSettings sample() {
    TKkmSettings s;
    s.NetMode = 1;
    s.LockFreeSum = 1;
    s.SaleMode = 1;
    s.LimitSum = 999.99;
    s.StationNo = 7;
    s.LocPref = 27;
    s.FindOnlyBC = 1;
    s.CashEnabled = true;
    s.CashStat = {true, false, true, false, false, false, false, true};
    s.SectEnabled = false;
    s.SectNsp = {false, true, false, false, false, false, false, false};
    s.SectNdsValue = {18, 10, 0, 0, 0, 0, 0, 99};
    s.NspValue = 5;
    s.CashPass[0] = 12345678;
    s.Adm1Pass = 99999999;
    s.TehnPass = 7;
    s.Duplicate = 1;
    s.Bright = 25;
    s.PrintType = 3;
    s.Height = 1;
    s.PrintCountMK = 35;
    s.Tittle[0] = {true, QStringLiteral("ККМ")};
    s.Tittle[5] = {false, QStringLiteral("Строка шесть")};
    s.Bottom[0] = {true, QStringLiteral("СПАСИБО ЗА ПОКУПКУ")}; // 18 characters
    return s;
}

// Adds the bytes modulo 256, the way each checksum block is checked: 0Ah + 01h + F4h = FFh.
uint8_t sum8(const QByteArray& b) {
    uint8_t s = 0;
    for (char c : b)
        s = uint8_t(s + uint8_t(c));
    return s;
}

} // namespace

// For each model, decoding an all-FFh chip over the start settings must give the factory value of
// every field listed, none of them taken from the base.
TEST(SettingsMap, ErasedChipShowsTheFactoryValues) {
    for (const PresetProfile* p : {&tr52(), &tr52_01()}) {
        TKkmSettings base = startSettings(*p);
        base.Tittle[3] = {true, "old"}; // every line is replaced by what the chip holds
        const TKkmSettings s = decodeImage(erasedChip(), *p, base);
        EXPECT_EQ(s.NetMode, 0);
        EXPECT_EQ(s.DiscEnabled, 0);
        EXPECT_EQ(s.LockFreeSum, 0);
        EXPECT_EQ(s.SaleMode, 0);
        EXPECT_EQ(s.FindOnlyBC, 0);
        EXPECT_EQ(s.Duplicate, 0);
        EXPECT_EQ(s.PrintCode, 0);
        EXPECT_TRUE(s.SectEnabled);
        EXPECT_FALSE(s.CashEnabled);
        // Only cashier 1 is marked on an erased chip: the braces set the first element and leave
        // the other seven false.
        EXPECT_EQ(s.CashStat, (std::array<bool, 8>{true}));
        EXPECT_EQ(s.SectNsp, (std::array<bool, 8>{}));
        EXPECT_EQ(s.SectNdsValue, (std::array<double, 8>{}));
        EXPECT_EQ(s.NspValue, 0);
        EXPECT_EQ(s.LimitSum, 0);
        EXPECT_EQ(s.StationNo, 0);
        EXPECT_EQ(s.LocPref, 20);
        EXPECT_EQ(s.PrintCountMK, 20);
        EXPECT_EQ(s.Bright, 20);
        // Byte 111h carries PrintType on profiles with printType and Height otherwise, so only the
        // field the profile reads is expected to be 1.
        EXPECT_EQ(p->printType ? s.PrintType : s.Height, 1);
        EXPECT_EQ(s.CashPass, (std::array<int, 8>{}));
        EXPECT_EQ(s.Adm1Pass, 0);
        EXPECT_EQ(s.Adm2Pass, 0);
        EXPECT_EQ(s.TehnPass, kTehnPassFactoryDefault);
        // The first header and footer lines decode to default texts with the mark set, while the
        // remaining lines decode empty and unmarked.
        EXPECT_EQ(s.Tittle[0], (TCheckLine{true, "ЗАГОЛОВОК"}));
        EXPECT_EQ(s.Bottom[0], (TCheckLine{true, "СПАСИБО!"}));
        for (int i = 1; i < 6; ++i)
            EXPECT_EQ(s.Tittle[i], TCheckLine{});
        for (int j = 1; j < 3; ++j)
            EXPECT_EQ(s.Bottom[j], TCheckLine{});
    }
}

// Writes the sample with the 52TR-01 profile onto an erased chip, then compares each managed area
// byte for byte.
TEST(SettingsMap, WriteLeavesTheGoldenBytes) {
    QByteArray chipBytes = erasedChip();
    encodeIntoImage(chipBytes, sample(), tr52_01());
    auto bytes = [&](int addr, int n) { return chipBytes.mid(addr, n); };

    EXPECT_EQ(bytes(0x40, 0x11), hex("FF00FF010001FF01FF0101FF00FFFFFF02"));
    // Cashier 1's password 12345678 is stored as four big-endian bytes, 00BC614Eh.
    EXPECT_EQ(bytes(0x05, 4), hex("00BC614E"));
    EXPECT_EQ(bytes(0x09, 4), hex("00000000"));
    // 99999999 is 05F5E0FFh; the technician's 7 lands at 31h as 00000007h.
    EXPECT_EQ(bytes(0x25, 4), hex("05F5E0FF"));
    EXPECT_EQ(bytes(0x29, 4), hex("00000000"));
    EXPECT_EQ(bytes(0x2D, 4), hex("FFFFFFFF")); // no setting: the chip's content is kept
    EXPECT_EQ(bytes(0x31, 4), hex("00000007"));
    EXPECT_EQ(bytes(0x52, 8), hex("0001000000000000"));
    // PrintCountMK 35 is written as 23h.
    EXPECT_EQ(bytes(0x60, 2), hex("23FF"));
    // One byte per cashier in CashStat order, 01h for a marked cashier and 00h for a clear one.
    EXPECT_EQ(bytes(0x76, 8), hex("0100010000000001"));
    // Bright 25 is 19h, followed by PrintType 3, because this profile keeps the print type at
    // 111h.
    EXPECT_EQ(bytes(0x110, 2), hex("1903"));
    EXPECT_EQ(bytes(0x12A, 5), hex("000001863C")); // 999.99 roubles: 99900 kopecks
    EXPECT_EQ(bytes(0x133, 1), hex("07"));
    EXPECT_EQ(bytes(0x13B, 2), hex("2701"));
    // A line takes 19 bytes: an attribute byte (02h for the marked line, 01h for the unmarked one
    // here), then 18 text bytes padded with blanks (20h).
    EXPECT_EQ(bytes(0x140, 19), hex("02CACACC202020202020202020202020202020"));
    EXPECT_EQ(bytes(0x153, 19), QByteArray(19, '\0'));
    EXPECT_EQ(bytes(0x19F, 19).left(6), hex("01D1F2F0EEEA"));
    // The footer text is exactly 18 characters long, so it fills the field with no padding.
    EXPECT_EQ(bytes(0x1C1, 19), hex("02D1CFC0D1C8C1CE20C7C020CFCECAD3CFCAD3"));
    EXPECT_EQ(bytes(0x1FA, 9), QByteArray(9, char(0xFF))); // unmanaged cells stay erased
    // 52TR-01: the sales tax is record 1, section 1 record 2, section 8 record 9.
    EXPECT_EQ(bytes(0xA00, 32), taxRecord(500));
    // Records are 32 bytes apart from A00h, so record 2 is at A20h and record 9 at A00h + 8 × 20h
    // = B00h; rates are in hundredths, so 5% is 500.
    EXPECT_EQ(bytes(0xA20, 32), taxRecord(1800));
    EXPECT_EQ(bytes(0xB00, 32), taxRecord(9900));
    // Nine records are written, so the tenth, at B20h, stays erased.
    EXPECT_EQ(bytes(0xB20, 32), QByteArray(32, char(0xFF)));
    EXPECT_EQ(bytes(0xC00, 15), QByteArray(15, char(0xFF)));

    // Each block and its checksum add up to FFh, unmanaged cells included.
    for (const ChecksumBlock& b : checksumBlocks())
        EXPECT_EQ(sum8(bytes(b.first, b.length) + bytes(b.at, 1)), 0xFF) << b.first;
    EXPECT_EQ(uint8_t(chipBytes[0x50]), 0x02);
    // The checksum is FFh minus the byte sum: 0Ah + 01h = 0Bh, and FFh − 0Bh = F4h.
    EXPECT_EQ(settingsChecksum(hex("0A01")), 0xF4);
}

// With the 52TR profile, the eight sections take records 1 to 8 and the sales tax takes record 9,
// unlike 52TR-01, where the sales tax comes first.
TEST(SettingsMap, TaxRecordOrderPerModel) {
    QByteArray c = erasedChip();
    encodeIntoImage(c, sample(), tr52());
    EXPECT_EQ(c.mid(0xA00, 32), taxRecord(1800)); // 52TR: section 1 in record 1
    EXPECT_EQ(c.mid(0xAE0, 32), taxRecord(9900)); // section 8 in record 8
    EXPECT_EQ(c.mid(0xB00, 32), taxRecord(500));  // sales tax in record 9
    EXPECT_EQ(uint8_t(c[0x111]), 1);              // the height, not the print type
}

// For each model, decoding the encoded sample must give the sample back except for the chip's own
// changes: whole roubles, texts padded to 18 characters, and the start value in whichever of
// Height and PrintType byte 111h does not hold.
TEST(SettingsMap, RoundTripPerModel) {
    for (const PresetProfile* p : {&tr52(), &tr52_01()}) {
        TKkmSettings s = sample();
        QByteArray c = erasedChip();
        encodeIntoImage(c, s, *p);
        const TKkmSettings back = decodeImage(c, *p, startSettings(*p));
        // 999.99 was written as 99900 kopecks, which reads back as 999.
        s.LimitSum = 999;                 // the chip keeps whole roubles
        for (TCheckLine& line : s.Tittle) // texts come back padded with blanks
            if (!line.Text.isEmpty())
                line.Text = line.Text.leftJustified(18);
        for (TCheckLine& line : s.Bottom)
            if (!line.Text.isEmpty())
                line.Text = line.Text.leftJustified(18);
        // Byte 111h holds the build's own setting; the other keeps its start value.
        TKkmSettings expected = s;
        (p->printType ? expected.Height : expected.PrintType) =
            p->printType ? startSettings(*p).Height : startSettings(*p).PrintType;
        // expected differs from s only in the field the profile does not store, which was reset
        // through the conditional reference to its start-settings value.
        EXPECT_EQ(back, expected) << p->modelName.toStdString();
    }
}

TEST(SettingsMap, EncodingEdges) {
    // The limit is five big-endian bytes of kopecks: 1000000 roubles × 100 = 100000000 =
    // 05F5E100h.
    EXPECT_EQ(encodeLimitSum(1000000), hex("0005F5E100"));
    EXPECT_EQ(encodeLimitSum(0), hex("0000000000"));
    // The prefix is written with its decimal digits as hex digits, 20 as 20h and 29 as 29h.
    EXPECT_EQ(encodeLocPref(20), 0x20);
    EXPECT_EQ(encodeLocPref(29), 0x29);
    EXPECT_EQ(encodeRate(18), 1800);
    EXPECT_EQ(encodeRate(0), 0);
    // A rate read as hundredths goes back as the same hundredths; a finer fraction is cut.
    for (int32_t stored : {1829, 29, 9999, 57, 1})
        EXPECT_EQ(encodeRate(stored / 100.0), stored) << stored;
    // The loop needs 0.29, whose double value times 100 is just under 29, to come back as 29,
    // while 12.345 must still give 1234 and not round up.
    EXPECT_EQ(encodeRate(12.345), 1234);
    // An empty line is 19 zero bytes whatever its check mark, and reads back empty and clear.
    const QByteArray empty = encodeCheckLine({true, QString()});
    EXPECT_EQ(empty, QByteArray(19, '\0'));
    // Decoding the zero line, even with a default mark of true and the erased header text, gives
    // an empty, unmarked line.
    EXPECT_EQ(decodeCheckLine(empty, true, kHeaderErasedText), TCheckLine{});
    // Cashiers disabled: cashier 1 alone, whatever the boxes show.
    TKkmSettings s;
    s.CashStat.fill(true);
    // CashEnabled is left false, so only the first byte is 01h although every box is ticked.
    EXPECT_EQ(encodeCashStat(s), hex("0100000000000000"));
    // A text longer than 18 characters is cut; trailing blanks are kept on reading.
    const QByteArray line = encodeCheckLine({false, QStringLiteral("12345678901234567890")});
    // The text starts after the attribute byte, and characters 19 and 20 are dropped.
    EXPECT_EQ(line.mid(1), QByteArray("123456789012345678"));
    EXPECT_EQ(decodeCheckLine(encodeCheckLine({false, "AB"}), false, {}).Text,
              QStringLiteral("AB") + QString(16, ' '));
}

// Each case writes a few bytes into an erased chip at one address, decodes with 52TR-01 over its
// start settings and checks one field; the label names the case when it fails.
TEST(SettingsMap, DecodingEdges) {
    struct Case {
        int addr;
        const char* bytes;
        std::function<bool(const TKkmSettings&)> check;
        const char* what;
    };
    // Worked values: 3039h is 12345 kopecks, read as 123 roubles, and FFFFFFFFFEh reads as the
    // 1000000 bound. Prefix bytes carry decimal digits: 35h reads 29, while 15h and 2Ah read 20.
    // Brightness FFh reads 20 and 32h (50) reads 30. 05F5E100h is 100000000 and reads as 99999999;
    // 80000000h reads 0. Rate 0708h is 1800 hundredths, so 18; 283Ch is 10300, read as 99;
    // FFFFFFFFh reads 0. At 76h, FFh counts as an unmarked cashier.
    const Case cases[] = {
        {0x12A, "0000003039", [](auto& s) { return s.LimitSum == 123; }, "12345 kopecks"},
        {0x12A, "FFFFFFFFFE", [](auto& s) { return s.LimitSum == 1000000; }, "limit bound"},
        {0x13B, "27", [](auto& s) { return s.LocPref == 27; }, "prefix 27h"},
        {0x13B, "35", [](auto& s) { return s.LocPref == 29; }, "prefix 35h"},
        {0x13B, "15", [](auto& s) { return s.LocPref == 20; }, "prefix 15h"},
        {0x13B, "2A", [](auto& s) { return s.LocPref == 20; }, "prefix 2Ah"},
        {0x110, "FF03", [](auto& s) { return s.Bright == 20 && s.PrintType == 3; }, "bright"},
        {0x110, "3203", [](auto& s) { return s.Bright == 30; }, "bright 50"},
        {0x05, "05F5E100", [](auto& s) { return s.CashPass[0] == 99999999; }, "pass bound"},
        {0x05, "80000000", [](auto& s) { return s.CashPass[0] == 0; }, "negative pass"},
        {0x31, "00000000", [](auto& s) { return s.TehnPass == 0; }, "technician 0"},
        {0xA20 + 25, "FFFFFFFF", [](auto& s) { return s.SectNdsValue[0] == 0; }, "erased rate"},
        {0xA20 + 25, "00000708", [](auto& s) { return s.SectNdsValue[0] == 18; }, "rate 18"},
        {0xA20 + 25, "0000283C", [](auto& s) { return s.SectNdsValue[0] == 99; }, "rate 103"},
        {0x47, "02", [](auto& s) { return s.NetMode == -1; }, "no such entry"},
        {0x47, "01", [](auto& s) { return s.NetMode == 1; }, "net mode"},
        {0x43, "02", [](auto& s) { return !s.CashEnabled; }, "flag 02"},
        {0x41, "00", [](auto& s) { return !s.SectEnabled; }, "sections clear"},
        {0x76, "00FF01", [](auto& s) { return !s.CashStat[0] && !s.CashStat[1] && s.CashStat[2]; },
         "cashiers"},
        {0x140, "02FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
         [](auto& s) {
             return s.Tittle[0] == TCheckLine{true, "ЗАГОЛОВОК"};
         },
         "erased text"},
        {0x153, "FF414200", [](auto& s) { return s.Tittle[1].Text == "AB" && !s.Tittle[1].Attr; },
         "attr FF, line 2"},
        {0x1C1, "FF4100", [](auto& s) { return s.Bottom[0].Attr && s.Bottom[0].Text == "A"; },
         "attr FF, footer 1"},
        {0x1D4, "0141FF00",
         [](auto& s) {
             // Attribute 01h gives an unmarked line, and the text stops at the 00h byte.
             return s.Bottom[1] == TCheckLine{false, "Aя"};
         },
         "ended at 00h"},
    };
    // A fresh erased chip for every case, so one case's bytes never reach the next.
    for (const Case& c : cases) {
        QByteArray chipBytes = erasedChip();
        const QByteArray b = hex(c.bytes);
        // replace overwrites b.size() bytes at addr, so the image keeps its size.
        chipBytes.replace(c.addr, b.size(), b);
        EXPECT_TRUE(c.check(decodeImage(chipBytes, tr52_01(), startSettings(tr52_01())))) << c.what;
    }
}
