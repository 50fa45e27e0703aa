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

TEST(TextFile, DiskTextIsWindows1251WithCrLf) {
    EXPECT_EQ(encodeDiskText("Ok\nОшибка\r\n"),
              QByteArray("Ok\r\n") + encodeCp1251(u"Ошибка") + "\r\n");
    EXPECT_EQ(decodeDiskText(encodeCp1251(u"Ёж")), QString("Ёж"));
    EXPECT_EQ(decodeDiskText(QString("Ёж").toUtf8()), QString("Ёж"));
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
