#include "core/text/CodePage.h"
#include "PrintQString.h"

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
