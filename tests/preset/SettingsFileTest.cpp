// Settings files: the INI text each build writes, reading it back, defaults and foreign content.

#include "preset/main/SettingsFile.h"
#include "core/text/CodePage.h"
#include "core/text/TextFile.h"
#include "preset/main/SettingsMap.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace kkm;
using namespace kkm::preset;

namespace {

const PresetProfile& tr52() {
    return presetProfile(PresetModel::Tr52);
}
const PresetProfile& tr52_01() {
    return presetProfile(PresetModel::Tr52_01);
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString text(const QString& name) const {
        QByteArray b;
        readWholeFile(path(name), &b);
        return decodeDiskText(b);
    }
    QTemporaryDir dir;
};

TKkmSettings sample(const PresetProfile& p) {
    TKkmSettings s = startSettings(p);
    s.NetMode = 1;
    s.SaleMode = 1;
    s.LimitSum = 1234.5;
    s.StationNo = 15;
    s.LocPref = 25;
    s.FindOnlyBC = 1;
    s.PrintCountMK = 30;
    s.CashEnabled = true;
    s.CashStat[7] = true;
    s.SectNsp[0] = true;
    s.SectNdsValue[1] = 18;
    s.NspValue = 5;
    s.CashPass[2] = 12345;
    s.TehnPass = 99999999;
    s.Duplicate = 1;
    s.Bright = 25;
    s.PrintType = 3;
    s.Height = 0;
    s.Tittle[0] = {true, QStringLiteral("ООО \"Ромашка\"")};
    s.Bottom[2] = {false, QStringLiteral("До свидания")};
    return s;
}

} // namespace

TEST_F(SettingsFileTest, WritesTheKeysInOrderAsWindowsText) {
    ASSERT_TRUE(
        saveSettingsFile(path("a.dat"), sample(tr52_01()), tr52_01(), nullptr, QLocale::c()));
    QStringList expected = {"[Common]",      "NetMode=1",       "DiscEnabled=0", "LockFreeSum=0",
                            "SaleMode=1",    "LimitSum=1234.5", "StationNo=15",  "[Cashiers]",
                            "CashEnabled=1", "Cash1Stat=0",     "Cash2Stat=0",   "Cash3Stat=0",
                            "Cash4Stat=0",   "Cash5Stat=0",     "Cash6Stat=0",   "Cash7Stat=0",
                            "Cash8Stat=1",   "[Sections]",      "SectEnabled=0", "Sect1Nsp=1"};
    for (int k = 2; k <= 8; ++k)
        expected << QStringLiteral("Sect%1Nsp=0").arg(k);
    for (int k = 1; k <= 8; ++k)
        expected << QStringLiteral("Sect%1NdsValue=%2").arg(k).arg(k == 2 ? 18 : 0);
    expected << "NspValue=5"
             << "[Passwords]";
    for (int k = 1; k <= 8; ++k)
        expected << QStringLiteral("Cash%1Pass=%2").arg(k).arg(k == 3 ? 12345 : 0);
    expected << "Adm1Pass=0"
             << "Adm2Pass=0"
             << "TehnPass=99999999"
             << "[Check]"
             << "Duplicate=1"
             << "PrintCode=0"
             << "Bright=25"
             << "PrintType=3"
             << "TittleAttr1=1"
             << "TittleText1=\"ООО \"Ромашка\"\""; // a value ending in a quote goes in quotes
    for (int n = 2; n <= 6; ++n)
        expected << QStringLiteral("TittleAttr%1=0").arg(n)
                 << QStringLiteral("TittleText%1=").arg(n);
    expected << "BottomAttr1=0"
             << "BottomText1="
             << "BottomAttr2=0"
             << "BottomText2="
             << "BottomAttr3=0"
             << "BottomText3=До свидания";
    QString got = text("a.dat");
    got.replace(" = ", "="); // whatever the spacing round the equals sign
    EXPECT_EQ(got.split("\r\n", Qt::SkipEmptyParts), expected);

    QByteArray raw;
    readWholeFile(path("a.dat"), &raw);
    EXPECT_TRUE(raw.contains("\xCE\xCE\xCE")); // "ООО" in Windows-1251
    EXPECT_TRUE(raw.contains("\r\n"));
}

TEST_F(SettingsFileTest, RoundTripPerBuild) {
    for (const PresetProfile* p : {&tr52(), &tr52_01()}) {
        const TKkmSettings s = sample(*p);
        ASSERT_TRUE(saveSettingsFile(path("r.dat"), s, *p));
        TKkmSettings current = startSettings(*p);
        current.LocPref = 28;
        current.FindOnlyBC = 0;
        current.PrintCountMK = 7;
        TKkmSettings expected = s;
        expected.LocPref = 28; // not kept in the file: the window's values stay
        expected.FindOnlyBC = 0;
        expected.PrintCountMK = 7;
        (p->printType ? expected.Height : expected.PrintType) =
            p->printType ? current.Height : current.PrintType;
        EXPECT_EQ(loadSettingsFile(path("r.dat"), *p, current).settings, expected);
    }
}

// A new settings file holds the passwords for its owner alone; one that exists keeps its rights.
TEST_F(SettingsFileTest, LineTextsKeepTheirBlanksAndTheFileIsForItsOwnerOnly) {
    ASSERT_TRUE(saveSettingsFile(path("new.dat"), sample(tr52_01()), tr52_01()));
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(path("new.dat")).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    // Saving over a file that all may read, and that holds a section of its own.
    ASSERT_TRUE(writeFileAtomic(path("p.dat"), "[Shop]\r\nName=1\r\n"));
    ASSERT_TRUE(QFile::setPermissions(path("p.dat"), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ReadGroup | QFile::ReadOther));
    TKkmSettings s = sample(tr52_01());
    s.Tittle[1].Text = QStringLiteral("   ЦЕНТР");
    s.Bottom[0].Text = QStringLiteral("   г. Москва");
    ASSERT_TRUE(saveSettingsFile(path("p.dat"), s, tr52_01()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("p.dat")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(text("p.dat").startsWith("[Shop]\r\nName=1\r\n"));
    const TKkmSettings back = loadSettingsFile(path("p.dat"), tr52_01(), s).settings;
    EXPECT_EQ(back.Tittle[1].Text, QStringLiteral("   ЦЕНТР"));
    EXPECT_EQ(back.Bottom[0].Text, QStringLiteral("   г. Москва"));
}

// A file that holds one key of the table gives every other setting its default, and says which.
TEST_F(SettingsFileTest, KeysMissingTakeTheirDefaultsAndAreNamed) {
    ASSERT_TRUE(writeFileAtomic(path("one.dat"), "[Common]\rNetMode=1\r[Check]\rBright=x\r"));
    for (const PresetProfile* p : {&tr52(), &tr52_01()}) {
        const SettingsFileRead read = loadSettingsFile(path("one.dat"), *p, sample(*p));
        ASSERT_TRUE(read.holdsSettings);
        EXPECT_TRUE(read.error.isEmpty());
        const TKkmSettings& s = read.settings;
        EXPECT_EQ(s.NetMode, 1); // read from a file of CR-only line ends
        EXPECT_EQ(s.LimitSum, 1000000);
        EXPECT_EQ(s.StationNo, 1);
        EXPECT_EQ(s.Bright, 4);
        EXPECT_EQ(p->printType ? s.PrintType : s.Height, 1);
        EXPECT_EQ(s.SaleMode, 0);
        EXPECT_EQ(s.Duplicate, 0);
        EXPECT_FALSE(s.CashEnabled);
        EXPECT_EQ(s.CashStat, (std::array<bool, 8>{}));
        EXPECT_EQ(s.SectNdsValue, (std::array<double, 8>{}));
        EXPECT_EQ(s.NspValue, 0);
        EXPECT_EQ(s.TehnPass, 0);
        for (const TCheckLine& line : s.Tittle)
            EXPECT_EQ(line, TCheckLine{});
        for (const TCheckLine& line : s.Bottom)
            EXPECT_EQ(line, TCheckLine{});
        EXPECT_EQ(s.LocPref, 25); // kept from the window
        // Every key but NetMode is named once, Bright (not a number) among them.
        EXPECT_EQ(read.defaulted.size(), 65); // of the 66 keys of the table
        EXPECT_FALSE(read.defaulted.contains("NetMode"));
        EXPECT_EQ(read.defaulted.count("Bright"), 1);
        EXPECT_TRUE(read.defaulted.contains("TehnPass"));
        EXPECT_TRUE(read.defaulted.contains(p->printType ? "PrintType" : "Height"));
        EXPECT_TRUE(read.defaulted.contains("BottomText3"));
    }
    // A complete file names none.
    ASSERT_TRUE(saveSettingsFile(path("all.dat"), sample(tr52()), tr52()));
    EXPECT_EQ(loadSettingsFile(path("all.dat"), tr52(), startSettings(tr52())).defaulted,
              QStringList());
}

// A file without a single key of the table, or one that cannot be read, leaves the window as it
// was: its defaults (passwords 0) would otherwise go into the next register written.
TEST_F(SettingsFileTest, FileWithoutSettingsLeavesTheWindowAsItWas) {
    const TKkmSettings shown = sample(tr52_01());
    const QList<QPair<QString, QByteArray>> files = {
        {"empty.dat", ""},
        {"garbage.dat", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
        {"cr.dat", "\r\r\r"},
        {"other.dat", "[Notes]\r\nNetMode=1\r\n[Common]\r\nPort=2\r\n"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(writeFileAtomic(path(name), bytes));
        const SettingsFileRead read = loadSettingsFile(path(name), tr52_01(), shown);
        EXPECT_FALSE(read.holdsSettings);
        EXPECT_TRUE(read.error.isEmpty());
        EXPECT_EQ(read.settings, shown);
    }
    const SettingsFileRead missing = loadSettingsFile(path("none.dat"), tr52_01(), shown);
    EXPECT_FALSE(missing.holdsSettings);
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_EQ(missing.settings, shown);
}

// Rates are whole per cent: a fraction in a file reads as the nearest whole number.
TEST_F(SettingsFileTest, RateFractionInAFileReadsWhole) {
    ASSERT_TRUE(writeFileAtomic(path("rate.dat"), "[Sections]\r\nSect5NdsValue=12.7\r\n"
                                                  "Sect6NdsValue=12.4\r\nNspValue=0.5\r\n"
                                                  "Sect7NdsValue=98.9\r\n"));
    const TKkmSettings s =
        loadSettingsFile(path("rate.dat"), tr52(), startSettings(tr52()), QLocale::c()).settings;
    EXPECT_EQ(s.SectNdsValue[4], 13);
    EXPECT_EQ(s.SectNdsValue[5], 12);
    EXPECT_EQ(s.NspValue, 1);
    EXPECT_EQ(s.SectNdsValue[6], 99);
}

// A header line of the chip may hold a byte that is no printable character (0Ah): it goes through
// a save and an open unchanged, back into the same 19 bytes, and the file keeps its keys.
TEST_F(SettingsFileTest, LineWithALineFeedByteGoesThroughAFile) {
    const QByteArray chipLine =
        QByteArray("\x02") + encodeCp1251(u"ККМ") + "\nBottomText1=\r" + QByteArray(1, '\x98');
    ASSERT_EQ(chipLine.size(), 19);
    TKkmSettings s = sample(tr52_01());
    s.Tittle[0] = decodeCheckLine(chipLine, true, kHeaderErasedText);
    s.Tittle[1].Text = QStringLiteral("\r\n[Evil]\r\n");
    s.Bottom[0].Text = QString(QChar(0x98)) + "0A";
    ASSERT_TRUE(saveSettingsFile(path("lf.dat"), s, tr52_01()));
    const SettingsFileRead read = loadSettingsFile(path("lf.dat"), tr52_01(), s);
    EXPECT_EQ(read.settings, s);
    EXPECT_TRUE(read.defaulted.isEmpty());
    EXPECT_EQ(encodeCheckLine(read.settings.Tittle[0]), chipLine);
    const QStringList lines = text("lf.dat").split("\r\n");
    EXPECT_EQ(lines.filter(QRegularExpression("^BottomText1=")).size(), 1);
    EXPECT_FALSE(lines.contains("[Evil]"));
}

// "Р" and a line feed from the chip, the only letter in the file: saved and opened, it goes back
// into the chip as the same bytes, not as "И0A".
TEST_F(SettingsFileTest, ChipLineOfOneLetterAndALineFeedComesBackAsItsBytes) {
    const QByteArray chipLine = QByteArray("\x02\xD0\x0A", 3) + QByteArray(16, '\0');
    TKkmSettings s = startSettings(tr52_01());
    s.Tittle[0] = decodeCheckLine(chipLine, true, kHeaderErasedText);
    ASSERT_EQ(s.Tittle[0].Text, "Р\n");
    ASSERT_TRUE(saveSettingsFile(path("r.dat"), s, tr52_01()));
    const SettingsFileRead read = loadSettingsFile(path("r.dat"), tr52_01(), s);
    EXPECT_EQ(encodeCheckLine(read.settings.Tittle[0]),
              QByteArray("\x02\xD0\x0A", 3) + QByteArray(16, ' ')); // the text padded with blanks
}

// A header that Windows-1251 cannot hold is saved exactly, in UTF-8, and opened again.
TEST_F(SettingsFileTest, HeaderWithTheRoubleSignIsKeptExactly) {
    TKkmSettings s = sample(tr52());
    s.Tittle[1].Text = QStringLiteral("Цена ₽");
    ASSERT_TRUE(saveSettingsFile(path("rub.dat"), s, tr52()));
    QByteArray raw;
    ASSERT_TRUE(readWholeFile(path("rub.dat"), &raw));
    // A comment first: a reader that takes the mark for text glues it there, not to [Common].
    EXPECT_TRUE(
        raw.startsWith("\xEF\xBB\xBF" + QString("; Кодировка: UTF-8\r\n[Common]\r\n").toUtf8()));
    const SettingsFileRead read = loadSettingsFile(path("rub.dat"), tr52(), startSettings(tr52()));
    EXPECT_TRUE(read.defaulted.isEmpty());
    EXPECT_EQ(read.settings.Tittle, s.Tittle);
    EXPECT_EQ(read.settings.Bottom, s.Bottom);
    const QString told = QStringLiteral("Строку заголовка 2 нельзя записать: в кодировке "
                                        "Windows-1251, в которой ККМ хранит строки чека, нет "
                                        "знака «₽» (U+20BD).\r\n");
    EXPECT_EQ(unprintableLineMessage(read.settings), told + "Установки в ККМ не записаны.");
}

// A line of the file is cut at 18 characters, a character outside the 16-bit range counted as one:
// at the 18th place it is kept whole, and the file saves again.
TEST_F(SettingsFileTest, LongLineIsCutAt18Characters) {
    const QString smile = QString::fromUtf8("😀");
    const QString seventeen(17, u'К');
    ASSERT_TRUE(writeTextFileAtomic(path("long.dat"),
                                    "[Check]\r\nTittleText1=" + seventeen + smile +
                                        "\r\nTittleText2=" + seventeen + smile +
                                        "x\r\nTittleText3=" + smile.repeated(20) + "\r\n"));
    const SettingsFileRead read = loadSettingsFile(path("long.dat"), tr52(), startSettings(tr52()));
    EXPECT_EQ(read.settings.Tittle[0].Text, seventeen + smile);
    EXPECT_EQ(read.settings.Tittle[1].Text, seventeen + smile);
    EXPECT_EQ(read.settings.Tittle[2].Text, smile.repeated(18));
    QString error;
    EXPECT_TRUE(saveSettingsFile(path("long.dat"), read.settings, tr52(), &error))
        << error.toStdString();
    EXPECT_EQ(loadSettingsFile(path("long.dat"), tr52(), startSettings(tr52())).settings.Tittle,
              read.settings.Tittle);
}

// A file the suite saved, turned into UTF-8 without a mark by a Linux editor, with a character
// beyond the usual set in one line: it reads as UTF-8, every line whole, and saving what it holds
// leaves its bytes as they were.
TEST_F(SettingsFileTest, Utf8FileWithoutAMarkOpensWholeAndSavesBackByteForByte) {
    TKkmSettings s = sample(tr52());
    s.Tittle[0].Text = QStringLiteral("Спасибо за покупку"); // 18 characters
    s.Tittle[5].Text = QStringLiteral("Ура 😀");
    s.Bottom[0].Text = QStringLiteral("Р/с 40702810");
    ASSERT_TRUE(saveSettingsFile(path("s.dat"), s, tr52()));
    QByteArray utf8 = text("s.dat").toUtf8();
    utf8.replace("; Кодировка: UTF-8\r\n", "").replace("\r\n", "\n");
    ASSERT_TRUE(writeFileAtomic(path("s.dat"), utf8));
    const SettingsFileRead read = loadSettingsFile(path("s.dat"), tr52(), startSettings(tr52()));
    EXPECT_TRUE(read.defaulted.isEmpty());
    EXPECT_EQ(read.settings.Tittle, s.Tittle);
    EXPECT_EQ(read.settings.Bottom, s.Bottom);
    ASSERT_TRUE(saveSettingsFile(path("s.dat"), read.settings, tr52()));
    QByteArray back;
    ASSERT_TRUE(readWholeFile(path("s.dat"), &back));
    EXPECT_EQ(back, utf8);
    // The register cannot hold the line: it is refused by its name, as before.
    EXPECT_TRUE(
        unprintableLineMessage(read.settings).startsWith("Строку заголовка 6 нельзя записать"));
}

TEST_F(SettingsFileTest, FileOfThe52TR01BuildOpenedInThe52TRBuild) {
    TKkmSettings s = sample(tr52_01());
    s.PrintType = 4;
    ASSERT_TRUE(saveSettingsFile(path("x.dat"), s, tr52_01()));
    TKkmSettings current = startSettings(tr52());
    current.Height = 0;
    const TKkmSettings opened = loadSettingsFile(path("x.dat"), tr52(), current).settings;
    EXPECT_EQ(opened.Height, 1); // missing: "Высокая"
    EXPECT_EQ(opened.PrintType, current.PrintType);
}

TEST_F(SettingsFileTest, SavingKeepsForeignSectionsAndKeys) {
    ASSERT_TRUE(writeTextFileAtomic(path("f.dat"), "[Notes]\r\nWho=Иванов\r\n[Common]\r\n"
                                                   "Extra=7\r\nNetMode=0\r\n"));
    ASSERT_TRUE(saveSettingsFile(path("f.dat"), sample(tr52()), tr52()));
    const QString t = text("f.dat");
    EXPECT_TRUE(t.startsWith("[Notes]\r\nWho=Иванов\r\n[Common]\r\n"));
    EXPECT_TRUE(t.contains("Extra=7\r\n"));
    EXPECT_EQ(t.count("NetMode"), 1);
    EXPECT_EQ(loadSettingsFile(path("f.dat"), tr52(), startSettings(tr52())).settings.NetMode, 1);
}

// The machine's regional settings, not the language of the windows (Russian for every machine).
TEST_F(SettingsFileTest, DecimalSeparatorOfTheRegionalSettings) {
    const QLocale comma(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(comma);
    TKkmSettings s = sample(tr52());
    s.LimitSum = 12.5;
    ASSERT_TRUE(saveSettingsFile(path("d.dat"), s, tr52(), nullptr, comma));
    EXPECT_TRUE(text("d.dat").contains("LimitSum=12,5\r\n"));
    EXPECT_EQ(loadSettingsFile(path("d.dat"), tr52(), s, comma).settings.LimitSum, 12.5);
    const SettingsFileRead point = loadSettingsFile(path("d.dat"), tr52(), s, QLocale::c());
    EXPECT_EQ(point.settings.LimitSum, 1000000);
    EXPECT_EQ(point.defaulted, QStringList{"LimitSum"});
    ASSERT_TRUE(saveSettingsFile(path("d.dat"), s, tr52(), nullptr, QLocale::c()));
    EXPECT_TRUE(text("d.dat").contains("LimitSum=12.5\r\n"));
    s.LimitSum = 1000000;
    ASSERT_TRUE(saveSettingsFile(path("d.dat"), s, tr52(), nullptr, comma));
    EXPECT_TRUE(text("d.dat").contains("LimitSum=1000000\r\n"));
}

TEST_F(SettingsFileTest, ValuesOutsideTheControlsShowTheNearestBound) {
    ASSERT_TRUE(writeTextFileAtomic(
        path("o.dat"), "[Common]\r\nNetMode=5\r\nStationNo=40\r\nLimitSum=abc\r\n"
                       "[Passwords]\r\nCash1Pass=123456789\r\nAdm1Pass=-4\r\nAdm2Pass=x\r\n"
                       "[Sections]\r\nSect1NdsValue=150\r\nSect2Nsp=2\r\n[Check]\r\nBright=0\r\n"
                       "TittleText1=\"12345678901234567890\"\r\n"));
    const TKkmSettings s = loadSettingsFile(path("o.dat"), tr52(), startSettings(tr52())).settings;
    EXPECT_EQ(s.NetMode, -1); // no such entry: no selection
    EXPECT_EQ(s.StationNo, 15);
    EXPECT_EQ(s.LimitSum, 1000000);
    EXPECT_EQ(s.CashPass[0], 99999999);
    EXPECT_EQ(s.Adm1Pass, 0);
    EXPECT_EQ(s.Adm2Pass, 0);
    EXPECT_EQ(s.SectNdsValue[0], 99);
    EXPECT_TRUE(s.SectNsp[1]); // any non-zero number is true
    EXPECT_EQ(s.Bright, 1);
    EXPECT_EQ(s.Tittle[0].Text, "123456789012345678");
}

// Texts that are not numbers give the default; numbers of any size outside a control's range show
// its nearest bound.
TEST_F(SettingsFileTest, NotANumberGivesTheDefaultAndHugeNumbersTheBound) {
    ASSERT_TRUE(writeTextFileAtomic(
        path("n.dat"), "[Common]\r\nLimitSum=inf\r\nStationNo=99999999999\r\n"
                       "[Sections]\r\nSect1NdsValue=nan\r\nSect2NdsValue=inf\r\n"
                       "Sect3NdsValue=-inf\r\nSect4NdsValue=1e400\r\nSect5NdsValue=-1e400\r\n"
                       "Sect6NdsValue=NaN\r\nNspValue=1e5\r\n"
                       "[Passwords]\r\nCash3Pass=99999999999\r\nCash4Pass=-99999999999\r\n"
                       "Cash5Pass=+77\r\nCash6Pass=$10\r\n"
                       "[Check]\r\nBright=99999999999999999999999\r\n"));
    TKkmSettings start = startSettings(tr52());
    start.SectNdsValue.fill(7);
    const TKkmSettings s = loadSettingsFile(path("n.dat"), tr52(), start).settings;
    EXPECT_EQ(s.LimitSum, 1000000);
    EXPECT_EQ(s.StationNo, 15);
    EXPECT_EQ(s.SectNdsValue[0], 0);
    EXPECT_EQ(s.SectNdsValue[1], 0);
    EXPECT_EQ(s.SectNdsValue[2], 0);
    EXPECT_EQ(s.SectNdsValue[3], 99);
    EXPECT_EQ(s.SectNdsValue[4], 0);
    EXPECT_EQ(s.SectNdsValue[5], 0);
    EXPECT_EQ(s.SectNdsValue[6], 0); // missing: the default, not what the window held
    EXPECT_EQ(s.NspValue, 99);
    EXPECT_EQ(s.CashPass[2], 99999999);
    EXPECT_EQ(s.CashPass[3], 0);
    EXPECT_EQ(s.CashPass[4], 77);
    EXPECT_EQ(s.CashPass[5], 16);
    EXPECT_EQ(s.Bright, 30);
}

TEST_F(SettingsFileTest, FileThatCannotBeWritten) {
    QString error;
    EXPECT_FALSE(saveSettingsFile(path("no/such/folder/s.dat"), sample(tr52()), tr52(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(withSettingsExtension("/x/settings"), "/x/settings.dat");
    EXPECT_EQ(withSettingsExtension("/x/settings.txt"), "/x/settings.txt");
}

TEST_F(SettingsFileTest, FullDiskIsAFailureAndTheSavedFileStaysAsItWas) {
    const QString name = path("kkm.dat");
    ASSERT_TRUE(saveSettingsFile(name, startSettings(tr52()), tr52(), nullptr));
    const QString saved = text("kkm.dat");
    for (const FileWriteStage at :
         {FileWriteStage::Write, FileWriteStage::Flush, FileWriteStage::Commit}) {
        setFileWriteFaultForTests(
            [at](const QString&, FileWriteStage stage) { return stage == at ? ENOSPC : 0; });
        QString error;
        EXPECT_FALSE(saveSettingsFile(name, sample(tr52()), tr52(), &error));
        EXPECT_EQ(error.toStdString(), "нет места на диске");
        EXPECT_EQ(text("kkm.dat"), saved);
    }
    setFileWriteFaultForTests({});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kkm.dat"});
}
