// The fiscal-memory image and its report, from images built by the record layout.

#include "FiscalImage.h"

#include "core/fiscal/BfpImage.h"
#include "core/fiscal/BfpReport.h"
#include "core/fiscal/BfpUnsteady.h"

#include <gtest/gtest.h>

using namespace kkm;
using kkm::test::FiscalImageBuilder;

namespace {

const QString kActivHead[] = {"*************************", "*     Информация об     *",
                              "*   активизациях ЭКЛЗ   *", "*************************"};

int indexOf(const QStringList& lines, const QString& line) {
    return static_cast<int>(lines.indexOf(line));
}

} // namespace

TEST(BfpReport, SampleRegisterGolden) {
    const QStringList expected = {
        "1-ый номер ККМ - 00123456",
        "Хранится нормально",
        "",
        "2-ой номер ККМ - 00123456",
        "Хранится нормально",
        "",
        "*************************",
        "*     Информация об     *",
        "*   активизациях ЭКЛЗ   *",
        "*************************",
        "--- Активизация №1 ---",
        "Рег. № ЭКЛЗ - 0012345678",
        "Дата активизации - 15:03:07",
        "Номер КЛ - 1",
        "Слот хранится нормально",
        "",
        "--- Активизация №2 ---",
        "Рег. № ЭКЛЗ - 0098765432",
        "Дата активизации - 01:06:09",
        "Номер КЛ - 418",
        "Слот хранится нормально",
        "",
        "",
        "",
        "*************************",
        "*      Фискализации     *",
        "*************************",
        "--- Фискализация №1 ---",
        "ИНН - 007701234567",
        "ПФП - 000000004242",
        "Дата фискализации - 14:03:07",
        "Номер КЛ - 1",
        "Пароль - 123456",
        "Слот хранится нормально",
        "",
        "",
        "",
        "*************************",
        "*   Контрольные ленты   *",
        "*************************",
        "--- Контрольная лента №1 ---",
        "Дата вывода - 20:03:07",
        "Итог - 123,45",
        "Слот хранится нормально",
        "",
        "--- Контрольная лента №2 ---",
        "Дата вывода - 21:03:07",
        "Итог - 0,00",
        "Слот хранится нормально",
        "",
        "--- Контрольная лента №3 ---",
        "Дата вывода - 22:03:07",
        "Итог - 10000,05",
        "Слот сбойный !!!",
        "",
    };
    EXPECT_EQ(DecodeBFP(kkm::test::sampleRegister().image(), QLatin1Char(',')), expected);
}

TEST(BfpReport, ErasedImageShowsFaultyNumbersAndEmptySections) {
    const QStringList lines = DecodeBFP(BfpImage(), QLatin1Char(','));
    EXPECT_EQ(lines.at(0), "1-ый номер ККМ - 1515151515151515");
    EXPECT_EQ(lines.at(1), "Номер сбойный");
    EXPECT_EQ(lines.at(3), "2-ой номер ККМ - 1515151515151515");
    EXPECT_EQ(lines.at(4), "Номер сбойный");
    EXPECT_EQ(lines.size(), 6 + 4 + 5 + 5);
    EXPECT_EQ(lines.filter("---").size(), 0);
}

TEST(BfpReport, CopiesOfTheNumberArePrintedEachFromItsOwnBytes) {
    const QStringList lines =
        DecodeBFP(FiscalImageBuilder().number(1, "11111111").number(2, "22222222", false).image(),
                  QLatin1Char(','));
    EXPECT_EQ(lines.mid(0, 5), QStringList({"1-ый номер ККМ - 11111111", "Хранится нормально", "",
                                            "2-ой номер ККМ - 22222222", "Номер сбойный"}));
}

TEST(BfpReport, ValueFormats) {
    struct Case {
        const char* hex;
        const char* total;
    } totals[] = {
        {"000000000005", "0,05"},          {"000000000000", "0,00"}, {"000000000100", "1,00"},
        {"123456789012", "1234567890,12"}, {"0000000000A5", "1,05"}, {"00000000000A", "0,10"},
    };
    for (const Case& c : totals)
        EXPECT_EQ(bfp::bcdTotal(QByteArray::fromHex(c.hex), QLatin1Char(',')), c.total) << c.hex;
    EXPECT_EQ(bfp::bcdTotal(QByteArray::fromHex("000000012345"), QLatin1Char('.')), "123.45");
    EXPECT_EQ(bfp::bcdDate(QByteArray::fromHex("251209")), "25:12:09");
    EXPECT_EQ(bfp::bcdDate(QByteArray::fromHex("1FA0FF")), "115:100:1515");
    EXPECT_EQ(bfp::bcdDigits(QByteArray::fromHex("09C0")), "09120");
}

TEST(BfpReport, NumbersAndPasswordsAreDecodedByteOrder) {
    const QStringList lines =
        DecodeBFP(FiscalImageBuilder()
                      .fiscalisation(0, "000000000001", "000000000002", "010101", 0xFFFF, 0xFEDCBA)
                      .activation(0, "0000000001", "010101", 0x0102)
                      .tape(0, "000000000001", 0xBEEF, "010101")
                      .image(),
                  QLatin1Char(','));
    EXPECT_GE(indexOf(lines, "Номер КЛ - 65536"), 0);
    EXPECT_GE(indexOf(lines, "Пароль - 16702650"), 0);
    EXPECT_GE(indexOf(lines, "Номер КЛ - 259"), 0);
    EXPECT_GE(indexOf(lines, "--- Контрольная лента №48879 ---"), 0);
}

TEST(BfpReport, AListEndsAtTheFirstFreeSlotAndNeverPassesItsTable) {
    FiscalImageBuilder b;
    for (int i = 0; i < BfpImage::kActivSlots; ++i)
        b.activation(i, "0000000001", "010101", i);
    // The bytes right after the table look like a used slot; they are not one.
    b.raw(BfpImage::kActivTable + BfpImage::kActivSlots * BfpImage::kActivSlot,
          QByteArray(11, '\0'));
    b.tape(0, "000000000001", 1, "010101").tape(2, "000000000001", 3, "010101");
    const QStringList lines = DecodeBFP(b.image(), QLatin1Char(','));
    EXPECT_EQ(lines.filter("--- Активизация №").size(), 30);
    EXPECT_EQ(indexOf(lines, "--- Активизация №31 ---"), -1);
    EXPECT_EQ(lines.filter("--- Контрольная лента").size(), 1);

    FiscalImageBuilder full;
    for (int i = 0; i < BfpImage::kKlSlots; ++i)
        full.tape(i, "000000000001", i, "010101");
    EXPECT_EQ(DecodeBFP(full.image(), QLatin1Char(',')).filter("--- Контрольная лента").size(),
              2500);
}

TEST(BfpImageTest, WholeImagesOnly) {
    BfpImage img;
    EXPECT_FALSE(img.setBytes(QByteArray(100, '\0')));
    EXPECT_EQ(img.bytes(), QByteArray(BfpImage::kSize, char(0xFF)));
    img.setBlock(127, QByteArray(256, char(0x11)));
    EXPECT_EQ(img.bytes().mid(0x7F00), QByteArray(256, char(0x11)));
    EXPECT_EQ(img.GetActivSlot(1), img.bytes().mid(0x7A0B, 11));
    EXPECT_EQ(img.GetFiscSlot(2), img.bytes().mid(0x8E + 44, 22));
    EXPECT_EQ(img.GetKLSlot(3), img.bytes().mid(0x400 + 36, 12));
}

// The places a read was unsure of: every one in the report, eight to a line; in a box at most
// eight blocks of eight places, the rest counted. A block read again replaces what its earlier
// read found.
TEST(BfpUnsteady, NamesEveryPlaceInTheReportAndAFewInABox) {
    BfpUnsteady u;
    EXPECT_TRUE(u.reportHead().isEmpty());
    EXPECT_EQ(u.boxText("done"), "done");
    QList<int> ten;
    for (int i = 9; i >= 0; --i)
        ten.append(i * 3);
    u.setBlock(18, ten);
    for (int b = 32; b < 41; ++b)
        u.setBlock(b, {0xFF});
    u.setBlock(50, {1});
    u.setBlock(50, {});
    EXPECT_TRUE(u.contains(0x1203));
    EXPECT_FALSE(u.contains(0x1204));
    EXPECT_FALSE(u.contains(50 * 256 + 1));
    EXPECT_EQ(u.addresses().size(), 19);

    const QStringList lines = u.lines();
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "блок 18: 1200h, 1203h, 1206h, 1209h, 120Ch, 120Fh, 1212h, 1215h");
    EXPECT_EQ(lines[1], "         1218h, 121Bh");
    EXPECT_EQ(lines[2], "блок 32: 20FFh");
    EXPECT_EQ(u.reportHead(), QStringList{BfpUnsteady::warningText()} + lines + QStringList{""});

    const QStringList brief = u.briefLines();
    ASSERT_EQ(brief.size(), 9);
    EXPECT_EQ(brief[0], lines[0] + " и ещё мест: 2");
    EXPECT_EQ(brief[7], "блок 38: 26FFh");
    EXPECT_EQ(brief[8], "и ещё блоков: 2");
    EXPECT_EQ(u.boxText("done"),
              "done\r\n\r\n" + BfpUnsteady::warningText() + "\r\n" + brief.join("\r\n"));

    EXPECT_EQ(u.within(0x1206, 0x2100).addresses(),
              (QList<int>{0x1206, 0x1209, 0x120C, 0x120F, 0x1212, 0x1215, 0x1218, 0x121B, 0x20FF}));
}
