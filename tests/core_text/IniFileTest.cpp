// INI files as the Windows profile functions read and write them.
#include "core/text/IniFile.h"
#include "PrintQString.h"
#include "core/text/CodePage.h"
#include "core/text/TextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// The suite's files are Windows-1251; one that happens to be valid UTF-8 as well stays
// Windows-1251 unless UTF-8 gives Russian text.
TEST_F(Ini, Windows1251FileThatIsAlsoValidUtf8) {
    put("[Check]\r\nTittleText1=\xC6\xA8\r\n"); // "ЖЁ"; as UTF-8 it would be "ƨ"
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), "ЖЁ");
    put(QString("[Check]\nTittleText1=№ 5 «Ёлка» — ул. Ленина\n").toUtf8());
    EXPECT_EQ(ini.ReadString("Check", "TittleText1", "d"), "№ 5 «Ёлка» — ул. Ленина");
}

TEST(TextFile, DiskTextIsWindows1251WithCrLf) {
    EXPECT_EQ(encodeDiskText("Ok\nОшибка\r\n"),
              QByteArray("Ok\r\n") + encodeCp1251(u"Ошибка") + "\r\n");
    EXPECT_EQ(decodeDiskText(encodeCp1251(u"Ёж")), QString("Ёж"));
    EXPECT_EQ(decodeDiskText(QString("Ёж").toUtf8()), QString("Ёж"));
}

TEST(TextFile, Utf8OnlyWhereItGivesRussianText) {
    // bytes, text
    const QList<QPair<QByteArray, QString>> table = {
        {"\xC6\xA8", "ЖЁ"},             // valid UTF-8 ("ƨ"), but Windows-1251
        {"\xD1\xB8", "Сё"},             // UTF-8 would give a historic letter
        {"\xC3\xA9t\xC3\xA9", "Г©tГ©"}, // Latin letters: no file of the suite holds them
        {QString("Порт «7» — №1").toUtf8(), "Порт «7» — №1"},
        {QString("Ёлка").toUtf8(), "Ёлка"},
        {"\xEF\xBB\xBF" + QString("été").toUtf8(), "été"}, // a byte-order mark says UTF-8
        {"\xEF\xBB\xBFPort=1", "Port=1"},
        {"Port=1", "Port=1"},
        {"\xC2\x98", QString("В") + QChar(0x98)}, // the unassigned byte counts as none
    };
    for (const auto& [bytes, text] : table) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(decodeDiskText(bytes), text);
    }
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
