#include "core/text/CodePage.h"
#include "PrintQString.h"

#include <QList>
#include <QStringDecoder>

#include <tuple>

#include <gtest/gtest.h>

using namespace kkm;

TEST(CodePage, Windows1251AndCp866RoundTripTheAlphabet) {
    const QString alphabet =
        QString::fromUtf8("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№");
    EXPECT_EQ(decodeCp1251(encodeCp1251(alphabet)), alphabet);
    EXPECT_EQ(decodeCp866(encodeCp866(alphabet)), alphabet);
    EXPECT_EQ(static_cast<uint8_t>(encodeCp1251(u"А")[0]), 0xC0);
    EXPECT_EQ(static_cast<uint8_t>(encodeCp866(u"А")[0]), 0x80);
    EXPECT_EQ(cp866ToUnicode(0xF0), u'Ё');
    EXPECT_EQ(cp866ToUnicode(0xF1), u'ё');
    EXPECT_EQ(cp866ToUnicode(0xC4), u'─');
    EXPECT_EQ(encodeCp1251(u"€x✓"), QByteArray("\x88x?"));
}

// Every byte has its character and comes back as the same byte; the tables agree with the
// system's own code pages where the build of Qt has them (IBM's 866 swaps the control bytes 1Ah,
// 1Ch and 7Fh, which stay control characters here).
TEST(CodePage, TablesMatchTheSystemsCodePagesByteForByte) {
    for (const auto& [name, decode, first] :
         {std::tuple{"windows-1251", &decodeCp1251, 0}, std::tuple{"IBM866", &decodeCp866, 0x80}}) {
        SCOPED_TRACE(name);
        QStringDecoder system(name, QStringDecoder::Flag::Stateless);
        if (!system.isValid())
            GTEST_SKIP() << "Qt has no code page " << name;
        for (int b = first; b < 256; ++b) {
            const QByteArray byte(1, char(b));
            EXPECT_EQ(decode(byte), QString(system.decode(byte))) << std::hex << b;
        }
    }
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QByteArray back;
    ASSERT_TRUE(encodeCp1251(decodeCp1251(all), &back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(encodeCp866(decodeCp866(all)), all);
}

TEST(CodePage, CharactersWindows1251CannotHoldAreFoundAndNamed) {
    QByteArray bytes = "kept";
    EXPECT_FALSE(encodeCp1251(u"Цена ₽", &bytes));
    EXPECT_EQ(bytes, "kept");
    EXPECT_EQ(firstWithoutCp1251Byte(u"Цена №5 «€» — ₽"), 14);
    EXPECT_EQ(firstWithoutCp1251Byte(u"Цена №5 «€» —"), -1);
    const QString smile = QString::fromUtf8("ок 😀");
    // text, index, as a message names it
    const QList<std::tuple<QString, qsizetype, QString>> table = {
        {"Цена ₽", 5, "«₽» (U+20BD)"},
        {"tést", 1, "«é» (U+00E9)"},
        {"Қазақ", 0, "«Қ» (U+049A)"},
        {smile, 3, "«😀» (U+1F600)"},
        {QString(QChar(0x0085)), 0, "U+0085"}, // a control character has no picture
    };
    for (const auto& [text, at, named] : table) {
        EXPECT_EQ(firstWithoutCp1251Byte(text), at) << text.toStdString();
        EXPECT_EQ(characterForMessage(text, at), named);
    }
}

// Texts are cut by characters, a pair of surrogates counted as one, and a surrogate without its
// pair is found.
TEST(CodePage, CutsCountCharacters) {
    const QString smile = QString::fromUtf8("😀");
    const QString seventeen(17, u'К');
    // text, count, cut
    const QList<std::tuple<QString, qsizetype, QString>> table = {
        {"Касса", 3, "Кас"},
        {"Касса", 18, "Касса"},
        {"ab" + smile, 3, "ab" + smile},
        {"ab" + smile + "c", 3, "ab" + smile},
        {smile + "a", 1, smile},
        {smile + smile + smile, 2, smile + smile},
        {seventeen + smile + "x", 18, seventeen + smile},
        {"a", 0, ""},
        {QString("ab") + smile[0], 3, QString("ab") + smile[0]}, // a lone surrogate is one
    };
    for (const auto& [text, count, cut] : table)
        EXPECT_EQ(leftCharacters(text, count), cut) << text.toStdString() << " " << count;
    EXPECT_EQ(firstLoneSurrogate(QString("Касса ") + smile), -1);
    EXPECT_EQ(firstLoneSurrogate(QString("ab") + smile[0]), 2);
    EXPECT_EQ(firstLoneSurrogate(QString("ab") + smile[1] + smile), 2);
}
