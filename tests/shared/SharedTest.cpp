// String splitting, the version caption and the tax-record writer against the journal chip of
// the simulated board.

#include "core/shared/SplitString.h"
#include "core/shared/TaxRecord.h"
#include "sim/board52/Board52.h"
#include "sim/rig/BenchRig.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

TEST(SplitString, Cases) {
    struct Case {
        const char* text;
        const char* delim;
        QStringList items;
    };
    // The cases fix SplitString's rules: adjacent delimiters keep an empty item, a leading one
    // keeps it, a single trailing one is dropped ("a.b." gives a, b), empty text gives no items,
    // "." gives one empty item, and an empty delimiter returns the text whole.
    const Case cases[] = {
        {"1.0.0.17", ".", {"1", "0", "0", "17"}},
        {"a..b", ".", {"a", "", "b"}},
        {"a.b.", ".", {"a", "b"}},
        {".a", ".", {"", "a"}},
        {"", ".", {}},
        {".", ".", {""}},
        {"a--b--", "--", {"a", "b"}},
        {"abc", ".", {"abc"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitString(QString::fromUtf8(c.text), QString::fromUtf8(c.delim)), c.items)
            << c.text << " at " << c.delim;
    }
}

TEST(SplitString, VersionCaptionTakesTheFirstTwoParts) {
    // Only the first two dot-separated parts are used, and fewer than two give an empty caption.
    EXPECT_EQ(versionCaption("1.0.0.17"), QStringLiteral("Версия 1.0"));
    EXPECT_EQ(versionCaption("1.2.0.2"), QStringLiteral("Версия 1.2"));
    EXPECT_EQ(versionCaption("3.4"), QStringLiteral("Версия 3.4"));
    EXPECT_TRUE(versionCaption("7").isEmpty());
    EXPECT_TRUE(versionCaption("").isEmpty());
}

TEST(TaxRecord, LayoutAndAddress) {
    // Worked trace: 1800 is 708h, stored big-endian in bytes 25-28; its bytes sum to 0Fh, and F0h
    // in byte 31 brings the total to FFh.
    const QByteArray rec = taxRecord(1800);
    ASSERT_EQ(rec.size(), 32);
    EXPECT_EQ(rec.left(25), QByteArray(25, '\0'));
    EXPECT_EQ(rec.mid(25, 4), QByteArray::fromHex("00000708"));
    EXPECT_EQ(rec.mid(29, 2), QByteArray(2, '\0'));
    EXPECT_EQ(uint8_t(rec[31]), 0xF0);
    EXPECT_EQ(taxRecordValue(rec), 1800);

    // A negative value is stored as its 32 bits; the check byte still closes the sum at FFh.
    const QByteArray neg = taxRecord(-1);
    EXPECT_EQ(neg.mid(25, 4), QByteArray::fromHex("FFFFFFFF"));
    // For -1 the four FFh bytes sum to 3FCh, whose low byte FCh needs a check byte of 03h to reach
    // FFh.
    uint8_t sum = 0;
    for (char c : neg)
        sum = uint8_t(sum + uint8_t(c));
    EXPECT_EQ(sum, 0xFF);
    EXPECT_EQ(taxRecordValue(neg), -1);

    // Records are 20h apart from A00h: record 9 is at A00h + 8 × 20h = B00h, and record 0 at A00h
    // − 20h = 9E0h.
    EXPECT_EQ(taxRecordAddress(1), 0x0A00);
    EXPECT_EQ(taxRecordAddress(9), 0x0B00);
    // N is taken as a byte: record 0 wraps below the table in 16 bits.
    EXPECT_EQ(taxRecordAddress(0), 0x09E0);
}

namespace {

struct ServiceBench {
    // The rig starts its service firmware before the controller is built over the rig's ports and
    // clock.
    ServiceBench(Model model, MkProgram program) : rig(model) {
        rig.startServiceFirmware();
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        mk = std::make_unique<TMicroController>(platform, program);
    }
    // mk is declared last, so it is destroyed before the rig it uses; Close runs even earlier, in
    // the body.
    ~ServiceBench() { mk->Close(); }
    QByteArray& chip() { return rig.board52()->journal().bytes(); }

    BenchRig rig;
    Platform platform;
    std::unique_ptr<TMicroController> mk;
};

} // namespace

TEST(WriteTaxRecord, WritesTheRecordIntoTheJournalChipOfEachModel) {
    const std::pair<Model, MkProgram> builds[] = {{Model::Tr52, MkProgram::PresetTool52TR},
                                                  {Model::Tr52_01, MkProgram::PresetTool52TR_01}};
    // Each model runs with its own service program, on a fresh bench for each.
    for (auto [model, program] : builds) {
        ServiceBench b(model, program);
        ASSERT_TRUE(b.mk->Open());
        EXPECT_TRUE(WriteTaxRecord(*b.mk, 1, 1800));
        EXPECT_TRUE(WriteTaxRecord(*b.mk, 9, 1000));
        EXPECT_EQ(b.chip().mid(0xA00, 32), taxRecord(1800));
        EXPECT_EQ(b.chip().mid(0xB00, 32), taxRecord(1000));
        // Nothing outside the two records was touched.
        EXPECT_EQ(b.chip().mid(0xA20, 0xE0), QByteArray(0xE0, char(0xFF)));
    }
}

TEST(WriteTaxRecord, FalseWhenTheChipOrTheLinkFails) {
    {
        ServiceBench b(Model::Tr52, MkProgram::PresetTool52TR);
        ASSERT_TRUE(b.mk->Open());
        // The chip is made absent only after Open, so the link itself stays up.
        b.rig.board52()->journal().absent = true;
        EXPECT_FALSE(WriteTaxRecord(*b.mk, 1, 1800));
        EXPECT_EQ(b.mk->LastError, 0); // a refusing chip is not a link failure
    }
    {
        ServiceBench b(Model::Tr52, MkProgram::PresetTool52TR);
        ASSERT_TRUE(b.mk->Open());
        // Holding the CPU in reset cuts the link instead, leaving error code 2, unlike the 0
        // above.
        b.rig.cpu().holdReset();
        EXPECT_FALSE(WriteTaxRecord(*b.mk, 1, 1800));
        EXPECT_EQ(b.mk->LastError, 2);
    }
}
