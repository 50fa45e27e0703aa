// INI files as the Windows profile functions read and write them.
#include "core/text/IniFile.h"
#include "PrintQString.h"
#include "core/text/CodePage.h"
#include "core/text/TextFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

using namespace kkm;

namespace {

class Ini : public ::testing::Test {
protected:
    QString path() const { return dir.filePath("Test.ini"); }
    void put(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray bytes() const {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Ini, CyrillicNamesAreWrittenInWindows1251AndReadBack) {
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 3));
    EXPECT_EQ(bytes(), encodeCp1251(u"[Общие]") + "\r\n" + encodeCp1251(u"Порт") + "=3\r\n");
    EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 1), 3);
    // Lookups ignore case, Cyrillic included.
    EXPECT_EQ(ini.ReadInteger("ОБЩИЕ", "порт", 1), 3);
}

TEST_F(Ini, WriteKeepsEverythingElseInPlace) {
    put("; bench PC settings\r\n[Common]\r\nPort=2\r\n; keep me\r\nAutoLoadKkmSoft=1\r\n\r\n"
        "[Other]\r\nPort=7\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteString("common", "port", "5"));
    ASSERT_TRUE(ini.WriteString("Common", "NewKey", "x"));
    ASSERT_TRUE(ini.WriteString("Third", "A", "b"));
    EXPECT_EQ(bytes(), QByteArray("; bench PC settings\r\n[Common]\r\nport=5\r\n; keep me\r\n"
                                  "AutoLoadKkmSoft=1\r\nNewKey=x\r\n\r\n[Other]\r\nPort=7\r\n\r\n"
                                  "[Third]\r\nA=b\r\n"));
    EXPECT_EQ(ini.ReadInteger("Other", "Port", 0), 7);
}

TEST_F(Ini, SeveralKeysInOneWriteAsIfOneByOne) {
    const QByteArray before = "; bench PC settings\r\n[Common]\r\nPort=2\r\n";
    put(before);
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteStrings({{"common", "port", "5"},
                                  {"Third", "A", "b"},
                                  {"Common", "NewKey", "x"},
                                  {"third", "A", "c"}}));
    EXPECT_EQ(bytes(), QByteArray("; bench PC settings\r\n[Common]\r\nport=5\r\nNewKey=x\r\n\r\n"
                                  "[Third]\r\nA=c\r\n"));
    // A file that cannot be written gets none of the keys.
    IniFile elsewhere(dir.filePath("no/such/dir/Test.ini"));
    EXPECT_FALSE(elsewhere.WriteStrings({{"Common", "Port", "9"}}));
    EXPECT_FALSE(elsewhere.lastError().isEmpty());
}

TEST_F(Ini, ValuesTrimmedUnquotedFirstKeyWins) {
    put("[S]\r\n  Name =  \"  spaced \"  \r\nName=second\r\nEmpty=\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("S", "Name", "d"), "  spaced ");
    EXPECT_EQ(ini.ReadString("S", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("S", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Nope", "Name", "d"), "d");
}

TEST_F(Ini, TextReadsBackAsWrittenAndStaysReadableOnWindows) {
    // value, as stored: what a profile reader would trim or unquote goes inside one pair of quotes.
    const QList<QPair<QString, QString>> table = {
        {"   ЦЕНТР", "\"   ЦЕНТР\""},
        {"ЦЕНТР  ", "\"ЦЕНТР  \""},
        {"   ", "\"   \""},
        {"\"в кавычках\"", "\"\"в кавычках\"\""},
        {"'апостроф'", "\"'апостроф'\""},
        {"ООО \"Ромашка\"", "\"ООО \"Ромашка\"\""},
        {"\"", "\"\"\""},
        {"а \"б\" в", "а \"б\" в"},
        {"г. Москва", "г. Москва"},
        {"", ""},
    };
    IniFile ini(path());
    for (const auto& [value, stored] : table) {
        SCOPED_TRACE(value.toStdString());
        ASSERT_TRUE(ini.WriteString("Check", "TittleText1", value));
        EXPECT_EQ(decodeDiskText(bytes()), "[Check]\r\nTittleText1=" + stored + "\r\n");
        EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), value);
    }
}

TEST_F(Ini, IntegersAndBooleans) {
    put("[S]\r\nA=abc\r\nB=0x1F\r\nC=-4\r\nT=7\r\nF=0\r\nE=\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("S", "A", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "B", 9), 31);
    EXPECT_EQ(ini.ReadInteger("S", "C", 9), -4);
    EXPECT_EQ(ini.ReadInteger("S", "E", 9), 9);
    EXPECT_TRUE(ini.ReadBool("S", "T", false));
    EXPECT_FALSE(ini.ReadBool("S", "F", true));
    EXPECT_TRUE(ini.ReadBool("S", "A", true)); // not a number: the default
    ASSERT_TRUE(ini.WriteBool("S", "W", true));
    ASSERT_TRUE(ini.WriteBool("S", "X", false));
    EXPECT_TRUE(bytes().endsWith("W=1\r\nX=0\r\n"));
}

TEST_F(Ini, Utf8FileIsReadAndMissingFileGivesDefaults) {
    IniFile missing(dir.filePath("none.ini"));
    EXPECT_EQ(missing.ReadInteger("Общие", "Порт", 1), 1);
    put(QString("[Общие]\nПорт=4\n").toUtf8());
    IniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 1), 4);
}

TEST(TextFile, DiskTextIsWindows1251WithCrLfOrUtf8WhereThatCannotHoldIt) {
    EXPECT_EQ(encodeDiskText("Ok\nОшибка\r\n"),
              QByteArray("Ok\r\n") + encodeCp1251(u"Ошибка") + "\r\n");
    EXPECT_EQ(encodeDiskText("Цена ₽\n"),
              "\xEF\xBB\xBF" + QString("Цена ₽\r\n").toUtf8());
    // Windows-1251 bytes that would read back as UTF-8 ("в") go as UTF-8 too.
    EXPECT_EQ(encodeDiskText("РІ"), "\xEF\xBB\xBF" + QString("РІ").toUtf8());
    for (const QString& text : {QString("Ёж"), QString("Цена ₽"), QString("РІ")})
        EXPECT_EQ(decodeDiskText(encodeDiskText(text)), text);
    QByteArray bytes = "kept";
    EXPECT_FALSE(encodeDiskText(QString(QChar(0xD800)), &bytes)); // a lone surrogate
    EXPECT_EQ(bytes, "kept");
}

TEST(TextFile, OneRuleDecidesTheCodePage) {
    const auto utf16 = [](const QString& text, bool le) {
        QByteArray out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(le ? lo : hi).append(le ? hi : lo);
        }
        return out;
    };
    struct Case {
        QByteArray bytes;
        QString text;
        TextForm form;
    };
    const QList<Case> table = {
        {"Port=1", "Port=1", TextForm::Windows1251},
        {encodeCp1251(u"Порт=7"), "Порт=7", TextForm::Windows1251},
        // One character outside Windows-1251 does not turn a UTF-8 file into Windows-1251.
        {QString("Цена 100 ₽, СПАСИБО!").toUtf8(), "Цена 100 ₽, СПАСИБО!",
         TextForm::Utf8},
        {QString("; ✓ é\nПорт=7").toUtf8(), "; ✓ é\nПорт=7", TextForm::Utf8},
        {"\xC3\xA9t\xC3\xA9", "été", TextForm::Utf8},
        {"\xEF\xBB\xBF" + QString("Цена ₽").toUtf8(), "Цена ₽", TextForm::Utf8WithBom},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + "x", TextForm::Utf8WithBom},
        {utf16("Порт=7\r\n", true), "Порт=7\r\n", TextForm::Utf16Le},
        {utf16("Порт=₽", false), "Порт=₽", TextForm::Utf16Be},
        // In UTF-8, 98h is part of its character, whatever follows it.
        {"Serial=\xD0\x98"
         "00123",
         "Serial=И00123", TextForm::Utf8},
        {"\xD0\x98"
         "0A",
         "И0A", TextForm::Utf8},
        {"\xC3\x98"
         "0D",
         "Ø0D", TextForm::Utf8},
        {"\xD0\x98"
         "0B",
         "И0B", TextForm::Utf8},
        // The line-end escape of earlier files, in a Windows-1251 file.
        {encodeCp1251(u"Порт=7\r\nA=Р") + "\x98"
                                          "0A",
         QString("Порт=7\r\nA=Р") + QChar(0x98) + "0A", TextForm::Windows1251},
        // Lone characters of two bytes stand as they do in text.
        {QString("TittleText1=в 10:00").toUtf8(), "TittleText1=в 10:00", TextForm::Utf8},
        {QString("Sum=100 р.").toUtf8(), "Sum=100 р.", TextForm::Utf8},
        {QString("t=25°C «52TR» 100\u00A0000 été").toUtf8(), "t=25°C «52TR» 100\u00A0000 été",
         TextForm::Utf8},
        // Windows-1251 texts whose bytes are valid UTF-8: a capital and the sign after it.
        {encodeCp1251(u"TittleText1=С\u00A08-00"), "TittleText1=С\u00A08-00",
         TextForm::Windows1251}, // U+0460
        {encodeCp1251(u"TittleText1=В\u00A09-00"), "TittleText1=В\u00A09-00",
         TextForm::Windows1251}, // a no-break space at a value's edge
        {encodeCp1251(u"TittleText1=В«"), "TittleText1=В«", TextForm::Windows1251},   // "«"
        {encodeCp1251(u"TittleText1=Р«,"), "TittleText1=Р«,", TextForm::Windows1251}, // "Ы,"
        {encodeCp1251(u"A=Т№5"), "A=Т№5", TextForm::Windows1251},                     // U+04B9
        {encodeCp1251(u"A=Н–5"), "A=Н–5", TextForm::Windows1251},                     // U+0356
        {encodeCp1251(u"A=Касса №1"), "A=Касса №1", TextForm::Windows1251},
        {encodeCp1251(u"A=Итого: 100 р."), "A=Итого: 100 р.", TextForm::Windows1251},
        // Inherently both: a lone capital of UTF-8 alone in its value, or a Windows-1251 "Р" and
        // the sign after it. Taken for the letter; the suite's own files settle it with their
        // first line.
        {encodeCp1251(u"TittleText1=Р«"), "TittleText1=Ы", TextForm::Utf8},
        {encodeCp1251(u"TittleText1=Р–"), "TittleText1=Ж", TextForm::Utf8},
        {encodeCp1251(u"A=Р№5 B=С№5"), "A=Р№5 B=С№5", TextForm::Windows1251}, // "й", U+0479
        {encodeCp1251(u"A=Р– B=С–"), "A=Р– B=С–", TextForm::Windows1251},     // "Ж", "і"
        {encodeCp1251(u"A=ЖЁ"), "A=ЖЁ", TextForm::Windows1251},               // U+01A8
        // A character beyond the settings file's set: a lone one of two bytes is Windows-1251
        // ("Н±"), one of four bytes is the strongest evidence there is.
        {QString("ok α").toUtf8(), decodeCp1251(QString("ok α").toUtf8()), TextForm::Windows1251},
        {QString("ok 😀").toUtf8(), "ok 😀", TextForm::Utf8},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const DiskText read = readDiskText(c.bytes);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(int(read.form), int(c.form));
        EXPECT_TRUE(read.exact);
    }
    // Bytes that are no text of the form their mark names.
    EXPECT_FALSE(readDiskText("\xFF\xFE\x41\x00\x42").exact);
    EXPECT_FALSE(readDiskText("\xEF\xBB\xBF\xC0\xC1").exact);

    // A write in a form is proven by the same rule.
    QByteArray bytes;
    EXPECT_TRUE(encodeTextProven("Порт РІ", TextForm::Windows1251, &bytes));
    EXPECT_FALSE(encodeTextProven("РІ", TextForm::Windows1251, &bytes));
    EXPECT_FALSE(encodeTextProven("₽", TextForm::Windows1251, &bytes));
    EXPECT_TRUE(encodeTextProven("И0A", TextForm::Utf8, &bytes));
    EXPECT_FALSE(encodeTextProven("ж", TextForm::Utf8, &bytes)); // reads back as "Р¶"
    EXPECT_TRUE(encodeTextProven("ж", TextForm::Utf8WithBom, &bytes));
    EXPECT_TRUE(encodeTextProven("₽", TextForm::Utf16Be, &bytes));
    EXPECT_EQ(bytes, "\xFE\xFF\x20\xBD");
}

TEST(TextFile, AtomicWriteLeavesTheOldFileWhenItCannotWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    ASSERT_TRUE(writeFileAtomic(path, "old"));
    QString error;
    EXPECT_FALSE(writeFileAtomic(dir.filePath("no/such/dir/a.bin"), "new", &error));
    EXPECT_FALSE(error.isEmpty());
    QByteArray back;
    ASSERT_TRUE(readWholeFile(path, &back));
    EXPECT_EQ(back, "old");
}

// A value never becomes lines: whatever control characters it holds, it reads back exactly and
// the file keeps one line per key, here as in a profile reader that knows no escapes.
TEST_F(Ini, LineEndsAndControlCharactersInAValueReadBackExactly) {
    QStringList values = {"a\r\n[Evil]\r\nПорт=7",
                          "\n",
                          "\r",
                          " \r\n ",
                          "C:\\new\\rates",
                          QString(QChar(0x98)) + "0A",
                          QString(QChar(0x98)),
                          "x\r"};
    QString every;
    for (char16_t c = 0x01; c < 0x20; ++c)
        every.append(QChar(c));
    values << every << every + "ЖЁ" << QString(QChar(0)) + "z";
    for (char16_t c = 0x01; c < 0x20; ++c)
        values << QString(QChar(c)) << "а" + QString(QChar(c)) + "б";
    IniFile ini(path());
    for (const QString& value : values) {
        SCOPED_TRACE(value.toUtf8().toHex().toStdString());
        ASSERT_TRUE(ini.WriteString("Общие", "Dir", value));
        ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 3));
        EXPECT_EQ(ini.ReadString("Общие", "Dir", "d"), value);
        EXPECT_EQ(ini.ReadSection("Общие"), (QStringList{"Dir", "Порт"}));
        EXPECT_EQ(ini.ReadInteger("Evil", "Порт", 1), 1);
        // The file holds its three lines and nothing that ends one inside them.
        const QByteArray raw = bytes();
        EXPECT_EQ(raw.count('\n'), 3);
        EXPECT_EQ(raw.count('\r'), 3);
        EXPECT_FALSE(raw.contains('\0'));
    }
    // Names that cannot be written so that they read back are refused, and the file is unchanged.
    const QByteArray before = bytes();
    for (const auto& [section, key] : QList<QPair<QString, QString>>{{"Общие", "Dir\r\n[Evil]"},
                                                                     {"Общие\n", "Dir"},
                                                                     {"A]B", "Dir"},
                                                                     {"Общие", "a=b"},
                                                                     {"Общие", ""},
                                                                     {"", "Dir"}}) {
        EXPECT_FALSE(ini.WriteString(section, key, "1"));
        EXPECT_FALSE(ini.lastError().isEmpty());
    }
    EXPECT_EQ(bytes(), before);
}

TEST_F(Ini, EscapeBytesOfForeignValuesAreKept) {
    // Written elsewhere: an escape byte that begins no escape of a line end stays as it is.
    put("[S]\r\nA=x\x98"
        "41\r\nB=\x98\r\nC=\x98"
        "0\r\nD=\x98"
        "0a\r\nE=\x98"
        "0A\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("S", "A", "d"), "x" + QString(QChar(0x98)) + "41");
    EXPECT_EQ(ini.ReadString("S", "B", "d"), QString(QChar(0x98)));
    EXPECT_EQ(ini.ReadString("S", "C", "d"), QString(QChar(0x98)) + "0");
    EXPECT_EQ(ini.ReadString("S", "D", "d"), QString(QChar(0x98)) + "0a");
    EXPECT_EQ(ini.ReadString("S", "E", "d"), "\n");
}

// CR LF, LF and CR alone all end a line, and a save keeps one key of each name.
TEST_F(Ini, EveryKindOfLineEnd) {
    for (const QByteArray& end : {QByteArray("\r"), QByteArray("\n"), QByteArray("\r\n")}) {
        SCOPED_TRACE(end.toHex().toStdString());
        put(encodeCp1251(u"; comment") + end + encodeCp1251(u"[Общие]") + end +
            encodeCp1251(u"COM-порт=7") + end + "Dir=a" + end + "Dir=b" + end + "[Other]" + end +
            "X=1");
        IniFile ini(path());
        EXPECT_EQ(ini.ReadInteger("Общие", "COM-порт", 1), 7);
        EXPECT_EQ(ini.ReadString("Общие", "Dir", "d"), "a");
        EXPECT_EQ(ini.ReadInteger("Other", "X", 0), 1);
        ASSERT_TRUE(ini.WriteInteger("Общие", "COM-порт", 8));
        EXPECT_EQ(decodeDiskText(bytes()),
                  "; comment\r\n[Общие]\r\nCOM-порт=8\r\nDir=a\r\nDir=b\r\n[Other]\r\nX=1\r\n");
    }
}

// A file edited on Linux: one character beyond Windows-1251 leaves it UTF-8, and a write keeps it
// UTF-8 with every other line as it was.
TEST_F(Ini, Utf8FileWithTheRoubleSignAndACheckMark) {
    const QByteArray dat =
        QString("[Check]\nTittleText1=Цена 100 ₽\nBottomText1=СПАСИБО!\n"
                "; проверено ✓ é\n[Общие]\nПорт=7\n")
            .toUtf8();
    put(dat);
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), "Цена 100 ₽");
    EXPECT_EQ(ini.ReadString("Check", "BottomText1", "d"), "СПАСИБО!");
    EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 1), 7);
    QStringList told;
    setFileNoticeReporter([&told](const QString& m) { told.append(m); });
    ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 8));
    setFileNoticeReporter({});
    QByteArray expected = dat;
    expected.replace("\n", "\r\n").replace("=7", "=8");
    EXPECT_EQ(bytes(), expected);
    EXPECT_TRUE(told.isEmpty());
}

// The escape of a line end cannot form UTF-8 with the letter before it: after every character of
// Windows-1251, CR, LF and NUL read back, and the file needs no more than the escape to stay
// Windows-1251 as the profile functions read it.
TEST_F(Ini, EveryWindows1251LetterBeforeALineEndReadsBack) {
    QByteArray all; // ASCII forms no UTF-8 with what follows it
    for (int b = 0x80; b < 0x100; ++b)
        all.append(char(b));
    IniFile ini(path());
    for (QChar letter : decodeCp1251(all)) {
        SCOPED_TRACE(QString::number(letter.unicode(), 16).toStdString());
        QFile::remove(path());
        const QList<IniFile::Entry> values = {{"Check", "CR", QString(letter) + u'\r'},
                                              {"Check", "LF", QString(letter) + u'\n'},
                                              {"Check", "NUL", QString(letter) + QChar(0)}};
        ASSERT_TRUE(ini.WriteStrings(values));
        for (const IniFile::Entry& e : values)
            EXPECT_EQ(ini.ReadString(e.section, e.key, "d"), e.value) << e.key.toStdString();
        // Neither a byte-order mark nor the comment that keeps a file Windows-1251 was needed.
        EXPECT_TRUE(bytes().startsWith("[Check]\r\n"));
    }
}

// Windows-1251 values whose bytes happen to be valid UTF-8 ("РІ" is D0 B2, "в" in UTF-8): where
// the UTF-8 would read as text, the file gets a comment line that keeps it Windows-1251, so that
// they read back here and there.
TEST_F(Ini, Windows1251PairsThatFormValidUtf8) {
    // pair, whether it needs the comment
    const QList<QPair<QString, bool>> table = {
        {"РІ", true}, {"Р°", true}, {"В«", false}, {"ЖЁ", false}, {"С\u00A08-00", false}};
    for (const auto& [pair, marked] : table) {
        SCOPED_TRACE(pair.toStdString());
        QFile::remove(path());
        IniFile ini(path());
        ASSERT_TRUE(ini.WriteString("Check", "TittleText1", pair));
        EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), pair);
        ASSERT_TRUE(ini.WriteString("Check", "Bright", "4"));
        EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), pair);
        EXPECT_EQ(bytes(),
                  encodeCp1251(QString("%1[Check]\r\nTittleText1=%2\r\nBright=4\r\n")
                                   .arg(marked ? "; Кодировка: Windows-1251\r\n" : "", pair)));
        // A key named with such a pair is found again.
        ASSERT_TRUE(ini.WriteString("Check", "iС‹le", "1"));
        EXPECT_EQ(ini.ReadSection("Check"), (QStringList{"TittleText1", "Bright", "iС‹le"}));
    }
    // Written elsewhere without that line, such a value reads as UTF-8, but a write of another key
    // leaves its bytes as they were, for the Windows copy that wrote them.
    put("[Check]\r\nTittleText1=\xD0\xB2\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteInteger("Check", "Bright", 4));
    EXPECT_EQ(bytes(), "[Check]\r\nTittleText1=\xD0\xB2\r\nBright=4\r\n");
}

// A Windows-1251 file as the Windows programs write it, with no comment line, whose bytes are
// valid UTF-8: it stays Windows-1251 through a read and a write of Cyrillic text.
TEST_F(Ini, Windows1251FileOfTheWindowsProgramsStaysWindows1251) {
    for (const QString& value :
         {QString("С\u00A08-00"), QString("В«"), QString("Р№5"), QString("С–"), QString("Р–,")}) {
        SCOPED_TRACE(value.toStdString());
        put(encodeCp1251(QString("[Check]\r\nTittleText1=%1\r\n").arg(value)));
        IniFile ini(path());
        EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), value);
        ASSERT_TRUE(ini.WriteString("Check", "TittleText2", "Касса"));
        EXPECT_EQ(
            bytes(),
            encodeCp1251(QString("[Check]\r\nTittleText1=%1\r\nTittleText2=Касса\r\n").arg(value)));
    }
}

// A UTF-8 file with "И" (D0 98) before "00", "0A" or "0D": every value reads as written, and a
// value written back leaves the file's bytes as they were.
TEST_F(Ini, Utf8FileWithTheByteOfTheEarlierEscapeInItsLetters) {
    // the file, a key of it and its value
    const QList<std::tuple<QString, QString, QString>> table = {
        {"[Common]\r\nSerial=И00123\r\n", "Serial", "И00123"},
        {"[Common]\r\nSerial=И0A\r\nName=Касса\r\n", "Serial", "И0A"},
        {"[Common]\r\nSerial=И0A\r\nName=Касса\r\n", "Name", "Касса"},
        {"[Common]\r\nDiam=Ø0D\r\n", "Diam", "Ø0D"},
    };
    for (const auto& [text, key, value] : table) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray utf8 = text.toUtf8();
        put(utf8);
        IniFile ini(path());
        EXPECT_EQ(ini.ReadString("Common", key, "d"), value);
        ASSERT_TRUE(ini.WriteString("Common", key, value));
        EXPECT_EQ(bytes(), utf8);
    }
}

// Files without a mark as a Linux editor writes them (LF), in UTF-8 and in Windows-1251: lone
// capitals as Russian text writes them, and a character beyond the usual set beside the strong
// evidence of whole words. Each value reads as written, alone in its file and all together, and a
// save of the values the file holds leaves its bytes as they were; a changed value changes its
// line alone (the file then ends its lines with CR LF).
TEST_F(Ini, FilesWithoutAMarkReadAsWrittenAndSaveBackByteForByte) {
    const QStringList values = {
        "Спасибо за покупку", "Ура 😀",     "Р/с 40702810", "Т 12", "Й",         "И0A-5", "Ø0D",
        "Корпус Б",           "г. Москва", "в 10:00",      "25°C", "Касса 1/Б",
    };
    const auto fileOf = [](const QStringList& lines, bool utf8) {
        QString text = "[Check]\n";
        for (qsizetype i = 0; i < lines.size(); ++i)
            text += QString("Line%1 = %2\n").arg(i + 1).arg(lines[i]);
        return utf8 ? text.toUtf8() : encodeCp1251(text);
    };
    const auto check = [&](const QStringList& lines, bool utf8) {
        const QByteArray file = fileOf(lines, utf8);
        put(file);
        IniFile ini(path());
        QList<IniFile::Entry> same;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString key = QString("Line%1").arg(i + 1);
            EXPECT_EQ(ini.ReadString("Check", key, "d"), lines[i]);
            same.append({"Check", key, lines[i]});
        }
        ASSERT_TRUE(ini.WriteStrings(same));
        EXPECT_EQ(bytes(), file);
        ASSERT_TRUE(ini.WriteString("Check", "Line1", "Т 13"));
        QStringList changed = lines;
        changed[0] = "Т 13";
        EXPECT_EQ(bytes(),
                  fileOf(changed, utf8)
                      .replace(utf8 ? QByteArray("Line1 = Т 13") : encodeCp1251(u"Line1 = Т 13"),
                               utf8 ? QByteArray("Line1=Т 13") : encodeCp1251(u"Line1=Т 13"))
                      .replace("\n", "\r\n"));
    };
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Windows-1251");
        QStringList all;
        for (const QString& value : values) {
            if (!utf8 && firstWithoutCp1251Byte(value) >= 0)
                continue;
            all.append(value);
            SCOPED_TRACE(value.toStdString());
            check({value}, utf8);
        }
        SCOPED_TRACE("together");
        check(all, utf8);
    }
}

// A file the rule cannot take for what a Linux editor made of it (UTF-8 "И0A" beside "ј", the
// letters of the earlier escape in Windows-1251): a save of the values it holds changes no byte.
TEST_F(Ini, ASaveOfUnchangedValuesLeavesAFileAsItWasWhateverItWasTakenFor) {
    const QByteArray file = "[Check]\nTittleText1=\xD0\x98"
                            "0A-5\nBottomText1=\xD1\x98"
                            "00\n";
    put(file);
    IniFile ini(path());
    const QString first = ini.ReadString("Check", "TittleText1", "d");
    const QString second = ini.ReadString("Check", "BottomText1", "d");
    EXPECT_EQ(first, "Р\n-5");
    ASSERT_TRUE(
        ini.WriteStrings({{"Check", "TittleText1", first}, {"Check", "BottomText1", second}}));
    EXPECT_EQ(bytes(), file);
}

// A character with no Windows-1251 byte is kept: the file is written as UTF-8 with a byte-order
// mark, comments and all, and the user is told once, with the character named.
TEST_F(Ini, CharactersWindows1251CannotHoldMakeTheFileUtf8AndAreToldOnce) {
    put(encodeCp1251(u"; заметка техника\r\n[Общие]\r\nПорт=7\r\n"));
    QStringList told;
    setFileNoticeReporter([&told](const QString& m) { told.append(m); });
    IniFile ini(path());
    const QString folder = "/home/техник/tést/₽/Қазақ/bin/aq47-01.010";
    ASSERT_TRUE(ini.WriteString("Общие", "ФайлПЗУ", folder));
    ASSERT_TRUE(ini.WriteString("Check", "TittleText1", "Цена ₽"));
    ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 8));
    setFileNoticeReporter({});
    EXPECT_EQ(ini.ReadString("Общие", "ФайлПЗУ", "d"), folder);
    EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), "Цена ₽");
    EXPECT_EQ(bytes(),
              "\xEF\xBB\xBF" + QString("; заметка техника\r\n[Общие]\r\nПорт=8\r\n"
                                       "ФайлПЗУ=" +
                                       folder + "\r\n\r\n[Check]\r\nTittleText1=Цена ₽\r\n")
                                   .toUtf8());
    EXPECT_EQ(told,
              QStringList{"Файл " + path() +
                          " записан в кодировке UTF-8: знака «é» (U+00E9) нет в кодировке "
                          "Windows-1251; программы под Windows могут прочитать его неверно."});
}

// A file that gets a byte-order mark begins with a comment, so that a reader that takes the mark
// for text glues it to that line and loses no section or key; the line that kept the file
// Windows-1251 says UTF-8 now.
TEST_F(Ini, AFileThatGetsAMarkBeginsWithAComment) {
    // the file's lines before, its first lines after
    const QList<QPair<QString, QString>> table = {
        {"[Общие]\r\nПорт=7\r\n", "; Кодировка: UTF-8\r\n[Общие]\r\n"},
        {"", "; Кодировка: UTF-8\r\n[Общие]\r\n"},
        {"; Кодировка: Windows-1251\r\n[Check]\r\nTittleText1=РІ\r\n",
         "; Кодировка: UTF-8\r\n[Check]\r\n"},
        {"  ; заметка\r\n[Общие]\r\n", "  ; заметка\r\n[Общие]\r\n"},
    };
    for (const auto& [before, after] : table) {
        SCOPED_TRACE(before.toStdString());
        QFile::remove(path());
        if (!before.isEmpty())
            put(encodeCp1251(before));
        IniFile ini(path());
        ASSERT_TRUE(ini.WriteString("Общие", "Знак", "₽"));
        EXPECT_TRUE(bytes().startsWith("\xEF\xBB\xBF" + after.toUtf8())) << bytes().toStdString();
        EXPECT_EQ(ini.ReadString("Общие", "Знак", "d"), "₽");
    }
}

// A value no form of text holds is refused with its key and the character named.
TEST_F(Ini, AValueThatCannotBeWrittenIsNamed) {
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteString("Check", "TittleText1", "Касса"));
    const QByteArray before = bytes();
    const QString half = QString("Касса") + QChar(0xD83D);
    EXPECT_FALSE(
        ini.WriteStrings({{"Check", "TittleText1", "ok"}, {"Check", "TittleText2", half}}));
    EXPECT_EQ(ini.lastError(),
              "значение параметра \"TittleText2\" содержит знак U+D83D, который нельзя записать");
    EXPECT_EQ(bytes(), before);
    QString error;
    EXPECT_FALSE(writeTextFileAtomic(dir.filePath("Errors.txt"), half, &error));
    EXPECT_EQ(error, "текст содержит знак U+D83D, который нельзя записать");
}

// Windows Notepad's "Unicode": read, and written back as UTF-16 of the same byte order.
TEST_F(Ini, Utf16FilesReadAndWrittenInTheirForm) {
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        SCOPED_TRACE(int(encoding));
        const QByteArray mark =
            encoding == QStringConverter::Utf16LE ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        const auto utf16 = [&](const QString& text) {
            QStringEncoder encoder(encoding);
            return mark + QByteArray(encoder.encode(text));
        };
        put(utf16("; ✓\r\n[Общие]\r\nПорт=7\r\n"));
        IniFile ini(path());
        EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 1), 7);
        ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 8));
        ASSERT_TRUE(ini.WriteString("Общие", "Знак", "₽\r\n"));
        EXPECT_EQ(bytes(), utf16(QString("; ✓\r\n[Общие]\r\nПорт=8\r\nЗнак=₽") +
                                 QChar(0x98) + "r" + QChar(0x98) + QChar(0x98) + "n" + QChar(0x98) +
                                 "\r\n"));
        EXPECT_EQ(ini.ReadString("Общие", "Знак", "d"), "₽\r\n");
        // One byte too many: not all of it is text, and a write would break it.
        const QByteArray broken = utf16("[Общие]\r\nПорт=7\r\n") + 'x';
        put(broken);
        EXPECT_EQ(ini.ReadInteger("Общие", "Порт", 1), 7);
        EXPECT_FALSE(ini.WriteInteger("Общие", "Порт", 8));
        EXPECT_FALSE(ini.lastError().isEmpty());
        EXPECT_EQ(bytes(), broken);
        // Without its mark, a UTF-16 file is no text of any form the suite reads (its NUL bytes
        // give that away): a write would break it.
        const QByteArray unmarked = utf16("[Общие]\r\nПорт=7\r\n").mid(2);
        put(unmarked);
        EXPECT_FALSE(ini.WriteInteger("Общие", "Порт", 8));
        EXPECT_FALSE(ini.lastError().isEmpty());
        EXPECT_EQ(bytes(), unmarked);
    }
}

// Values are trimmed of blanks and tabs, as by the profile functions, not of a no-break space;
// a section or key asked for with blanks at its edges is the one the file names without them.
TEST_F(Ini, TrimmedAsTheProfileFunctionsTrim) {
    put("[Check]\r\n\tTittleText1 =\t\xA0x\xA0 \r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString(" Check\t", "\tTittleText1 ", "d"), u"\u00A0x\u00A0");
    EXPECT_TRUE(ini.ValueExists("  check", " tittletext1"));
    ASSERT_TRUE(ini.WriteString(" Common ", " Port ", "3"));
    ASSERT_TRUE(ini.WriteString("Common", "Port", "4"));
    ASSERT_TRUE(ini.WriteString("\tCommon", "Port\t", "5"));
    EXPECT_EQ(bytes(), "[Check]\r\n\tTittleText1 =\t\xA0x\xA0 \r\n\r\n[Common]\r\nPort=5\r\n");
    EXPECT_EQ(ini.ReadSection(" Common "), QStringList{"Port"});
}

// Files already on the bench PCs carry the earlier escape (98h "0A"), here after "Р" and "С" from
// journal-chip lines: valid UTF-8 ("И0A", "ј00"), but no text ("ј" is no word), so Windows-1251,
// read as what was written and kept through writes.
TEST_F(Ini, EarlierLineEndEscapeStillReads) {
    put("[Check]\r\nTittleText1=\xD0\x98"
        "0A\r\nBottomText1=\xD1\x98"
        "00\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), "Р\n");
    EXPECT_EQ(ini.ReadString("Check", "BottomText1", "d"), QString("С") + QChar(0));
    ASSERT_TRUE(ini.WriteString("Check", "TittleText2", "Р\n"));
    EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), "Р\n");
    EXPECT_EQ(ini.ReadString("Check", "TittleText2", "d"), "Р\n");
    EXPECT_TRUE(bytes().endsWith("TittleText2=\xD0\x98n\x98\r\n"));
    // The byte itself was written twice.
    put("[S]\r\nA=\x98\x98\r\n");
    EXPECT_EQ(ini.ReadString("S", "A", "d"), QString(QChar(0x98)));
}
