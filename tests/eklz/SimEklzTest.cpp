// The simulated EKLZ's archive as the archive consistency test reads it through the link: a sound
// archive agrees with itself, and each kind of damage breaks exactly the check it is made for.
#include "EklzBench.h"

#include "core/text/Bcd.h"
#include "sim/eklz/EklzOptions.h"

#include <QTemporaryDir>

namespace kkm::eklz::test {
namespace {

using sim::EklzArchive;
using sim::EklzScenario;
using Damage = sim::EklzScenario::Damage;

// One flag per check of the archive consistency test, all false when nothing is wrong; the
// defaulted == lets a case name only the flags it expects set, as in Findings{.activated = true}.
struct Findings {
    bool activated = false;
    bool zeroPage = false; // zero page mark, flag f, EKLZ number
    bool recovery = false; // last-document stamp, KPK counter, recovery-page stamp
    bool workArea = false; // page 1 stamp
    bool index = false;    // index records against sessions
    bool closed = false;   // flag f without flag i
    bool fatal = false;    // flag a
    bool operator==(const Findings&) const = default;
};

// Lets gtest print both sides in full when an EXPECT_EQ on two Findings fails.
std::ostream& operator<<(std::ostream& os, const Findings& f) {
    return os << "act " << f.activated << " zero " << f.zeroPage << " rec " << f.recovery
              << " work " << f.workArea << " idx " << f.index << " closed " << f.closed << " fatal "
              << f.fatal;
}

// Day, month and year come as packed BCD bytes, hour and minute as plain numbers; each BCD byte is
// checked before it is decoded, so 0x1A or 0xFF fails here rather than turning into some other
// number. Past 23:59 only 24:00 is allowed.
bool validStamp(uint8_t dd, uint8_t mm, uint8_t yy, int hour, int minute) {
    if (!bcd::valid(dd) || !bcd::valid(mm) || !bcd::valid(yy))
        return false;
    // Two nibbles as tens and units: 0x16 gives 1 * 10 + 6 = 16.
    auto v = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    // The two-digit year goes to QDate as it is, so year 00 fails because QDate has no year 0, and
    // 29.02.08 passes because year 8 is a leap year.
    return QDate(v(yy), v(mm), v(dd)).isValid() &&
           ((hour <= 23 && minute <= 59) || (hour == 24 && minute == 0));
}

// The same rule for a stamp the status reply gives as text: two digits each at positions 0, 3 and
// 6 of the date and 0 and 3 of the time, so any separator character passes, while a field that is
// not a number fails.
bool validStamp(const QString& date, const QString& time) {
    bool ok[5];
    const int d = date.mid(0, 2).toInt(&ok[0]), m = date.mid(3, 2).toInt(&ok[1]),
              y = date.mid(6, 2).toInt(&ok[2]), h = time.mid(0, 2).toInt(&ok[3]),
              mi = time.mid(3, 2).toInt(&ok[4]);
    return std::all_of(ok, ok + 5, [](bool b) { return b; }) && QDate(y, m, d).isValid() &&
           ((h <= 23 && mi <= 59) || (h == 24 && mi == 0));
}

// The checks of the archive consistency test, on what the link reads.
Findings check(TEklz& e, int kind) {
    Findings f;
    // Reads page n through the link and keeps the 528 bytes after the buffer's first three; a
    // failed read is reported, but the check goes on with whatever the buffer holds.
    auto page = [&](int n) {
        EXPECT_TRUE(e.ReadArchivePage(static_cast<uint16_t>(n))) << n;
        return QByteArray(reinterpret_cast<const char*>(e.Buf.data() + 3), 528);
    };
    // QByteArray gives char, which may be signed, so bytes are cast to uint8_t before they are
    // compared with 0xFF or shifted.
    auto b = [](const QByteArray& p, int i) { return static_cast<uint8_t>(p[i]); };
    const QByteArray zero = page(0);
    // The EKLZ counts as activated as soon as page 0 holds any byte other than 0xFF.
    f.activated = zero.count('\xFF') != 528;
    f.zeroPage |= f.activated && b(zero, 0) != 4;
    // The first session number, big-endian in bytes 26 and 27 (0x01, 0x2C give 300); the index
    // area must hold one record per session after it.
    const int first = f.activated ? b(zero, 26) << 8 | b(zero, 27) : 0;
    TEklzStatus s;
    EXPECT_TRUE(e.GetStatus(1, s));
    // Status 1's flag f must agree with page 0's activation; a mismatch is a zero-page finding, as
    // are a wrong mark byte and a differing EKLZ number.
    f.zeroPage |= s.FlagF != f.activated;
    f.closed = s.FlagF && !s.FlagI;
    f.fatal = s.FlagA;
    // The last document's stamp is only looked at once flag f is set.
    f.recovery |= s.FlagF && !validStamp(s.DocDate, s.DocTime);
    QString text;
    if (f.activated) {
        EXPECT_TRUE(e.GetKpkCounter(text));
        // The KPK counter read by its own command must equal the one status 1 reports.
        f.recovery |= text != s.KpkNumber;
    }
    // Status 2 is read into the same struct and overwrites status 1's fields; its SessionNumber is
    // the one the index count uses below.
    EXPECT_TRUE(e.GetStatus(2, s));
    EXPECT_TRUE(e.GetEklzNumber(text));
    f.zeroPage |= text != s.EklzNumber;
    // For a fresh EKLZ the check ends here, and no further page is read.
    if (!f.activated)
        return f;
    const QByteArray work = page(1);
    // Page 1 keeps its stamp as year, month and day in bytes 1 to 3, then hour and minute in bytes
    // 4 and 5.
    f.workArea = !validStamp(b(work, 3), b(work, 2), b(work, 1), b(work, 4), b(work, 5));
    // Kind 1 keeps the recovery page number big-endian in page 0 bytes 240 and 241, with its stamp
    // at bytes 52 to 56; kind 2 takes the number little-endian from service block bytes 130 and
    // 131, past the buffer's three leading bytes, with the stamp at bytes 14 to 18.
    if (kind == 1) {
        const QByteArray r = page(b(zero, 240) << 8 | b(zero, 241));
        f.recovery |= !validStamp(b(r, 54), b(r, 53), b(r, 52), b(r, 55), b(r, 56));
    } else {
        EXPECT_TRUE(e.ReadServiceBlock());
        const QByteArray r = page(e.BufByte(3 + 131) << 8 | e.BufByte(3 + 130));
        f.recovery |= !validStamp(b(r, 16), b(r, 15), b(r, 14), b(r, 17), b(r, 18));
    }
    // The index area grows down from the top page 8191: the scan stops at the first page that is
    // all 0xFF, so low is the lowest page in use.
    int p = 8191;
    while (p >= 0 && page(p).count('\xFF') != 528)
        --p;
    const int low = p + 1;
    const QByteArray last = page(low);
    // The last byte in use on that page, found by skipping trailing 0xFF bytes.
    int k = 527;
    while (k >= 0 && b(last, k) == 0xFF)
        --k;
    // Bytes in use are the whole pages above low plus the used part of low. For kind 1 with 200
    // sessions, 600 bytes fill page 8191 (528) and 72 bytes of 8190, so k is 71 and used is 528 +
    // 72 = 600.
    const int used = (8191 - low) * 528 + k + 1;
    // Kind 1 records take 3 bytes and kind 2 records take 4; 600 / 3 = 200 records must equal the
    // sessions since the first one, and integer division drops a partial record.
    f.index = used / (kind == 1 ? 3 : 4) != s.SessionNumber - first;
    return f;
}

// Each archive test runs once per archive kind, with the parameter instantiated below as 1 and 2.
class Archive : public EklzBench, public ::testing::WithParamInterface<int> {};

TEST_P(Archive, SoundArchivesAgreeWithThemselves) {
    const int kind = GetParam();
    dev.archive() = EklzScenario::fresh(kind);
    // A fresh archive raises no finding at all, not even activation.
    EXPECT_EQ(check(eklz, kind), Findings{});
    dev.archive() = EklzScenario::activated(kind, 3);
    EXPECT_EQ(check(eklz, kind), Findings{.activated = true});
    // Closing a session adds its index record.
    TEklzStatus s;
    // The session is closed with the stamp the EKLZ already holds, so the stamp checks stay sound
    // while the index gains a record and the session number grows by one.
    ASSERT_TRUE(eklz.GetStatus(1, s));
    ASSERT_TRUE(eklz.CloseSession(s.DocDate, s.DocTime, 1));
    ASSERT_EQ(eklz.LastCode, 0);
    EXPECT_EQ(check(eklz, kind), Findings{.activated = true});
    // An index area that spills over onto a second page.
    dev.archive() = EklzScenario::activated(kind, 200, 0, 0, false);
    EXPECT_EQ(check(eklz, kind), Findings{.activated = true});
}

TEST_P(Archive, EachDamageBreaksItsCheck) {
    const int kind = GetParam();
    // Each damage is paired with the single finding it must raise besides activation.
    struct Case {
        Damage damage;
        Findings expected;
    } cases[] = {
        {Damage::ZeroPageMark, {.activated = true, .zeroPage = true}},
        {Damage::FlagF, {.activated = true, .zeroPage = true}},
        {Damage::NumberMismatch, {.activated = true, .zeroPage = true}},
        {Damage::ArchiveClosed, {.activated = true, .closed = true}},
        {Damage::DeviceError, {.activated = true, .fatal = true}},
        {Damage::DocStamp, {.activated = true, .recovery = true}},
        {Damage::KpkMismatch, {.activated = true, .recovery = true}},
        {Damage::RecoveryStamp, {.activated = true, .recovery = true}},
        {Damage::WorkStamp, {.activated = true, .workArea = true}},
        {Damage::IndexTooMany, {.activated = true, .index = true}},
        {Damage::IndexTooFew, {.activated = true, .index = true}},
    };
    for (const Case& c : cases) {
        // Names the damage's enum value in any failure inside the loop.
        SCOPED_TRACE(static_cast<int>(c.damage));
        dev.archive() = EklzScenario::faulty(c.damage, kind);
        EXPECT_EQ(check(eklz, kind), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Eklz, Archive, ::testing::Values(1, 2));

// A kind-1 archive refuses 2Bh until accepts2B is set, and a kind-2 archive answers with a version
// text of its own.
TEST_F(EklzBench, VersionsTellTheKinds) {
    QString v;
    ASSERT_TRUE(eklz.GetVersion(v));
    EXPECT_TRUE(v.contains("ver"));
    ASSERT_TRUE(eklz.Cmd2B());
    EXPECT_NE(eklz.LastCode, 0) << "a kind-1 EKLZ refuses 2Bh";
    dev.archive().accepts2B = true;
    ASSERT_TRUE(eklz.Cmd2B());
    EXPECT_EQ(eklz.LastCode, 0);
    dev.archive() = EklzScenario::fresh(2);
    ASSERT_TRUE(eklz.GetVersion(v));
    EXPECT_TRUE(v.contains("v 11_04_05"));
}

// Pages run from 0 to 8191, so 8192 is refused with code 1; an open document gives code 2 and
// leaves 0xFF where the page data would start.
TEST_F(EklzBench, PageReadsAreRefusedWhileReportDataWaitOrBeyondTheArchive) {
    ASSERT_TRUE(eklz.ReadArchivePage(8192));
    EXPECT_EQ(eklz.LastCode, 1);
    dev.archive().documentOpen = true;
    ASSERT_TRUE(eklz.ReadArchivePage(0));
    EXPECT_EQ(eklz.LastCode, 2);
    EXPECT_EQ(eklz.BufByte(3), 0xFF);
}

// Self-test codes are kept per test number: test 1 is refused with code 3 while test 2 passes, and
// the near-full mark shows up in NearFull.
TEST_F(EklzBench, SelfTestCodesAndNearFull) {
    dev.archive().selfTestCodes[1] = 3;
    dev.archive().nearFull = true;
    ASSERT_TRUE(eklz.RunTest(1));
    EXPECT_EQ(eklz.LastCode, 3);
    EXPECT_TRUE(eklz.NearFull);
    ASSERT_TRUE(eklz.RunTest(2));
    EXPECT_EQ(eklz.LastCode, 0);
}

// A damaged archive with a changed KPK counter delta and a self-test code goes out to a JSON file
// and back; sample pages, the service block, those settings and a control tape built from each
// must agree, and loading a file that does not exist fails with an error naming it.
TEST(EklzArchiveFile, SavedAndLoadedArchiveAnswersAlike) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EklzArchive a = EklzScenario::faulty(Damage::RecoveryStamp, 2);
    a.damage.kpkCounterDelta = -1;
    a.selfTestCodes[2] = 4;
    const QString path = dir.filePath("eklz.json");
    QString error;
    ASSERT_TRUE(a.save(path, &error)) << error.toStdString();
    const std::optional<EklzArchive> b = EklzArchive::load(path, &error);
    ASSERT_TRUE(b) << error.toStdString();
    for (int p : {0, 1, 2, 3, a.lastRecordPage(), 8190, 8191})
        EXPECT_EQ(b->page(p), a.page(p)) << p;
    EXPECT_EQ(b->serviceBlock(), a.serviceBlock());
    EXPECT_EQ(b->damage.kpkCounterDelta, -1);
    EXPECT_EQ(b->selfTestCodes.at(2), 4);
    int c1 = 0, c2 = 0;
    EXPECT_EQ(b->controlTape(2, &c1), a.controlTape(2, &c2));
    EXPECT_FALSE(EklzArchive::load(dir.filePath("missing.json"), &error));
    EXPECT_TRUE(error.contains("missing.json"));
}

// Faults are written as comma-separated key=value pairs with the command in hex, and occurrence is
// 1 when at is left out. Each bad text lacks cmd or kind, or has a command above one byte, an
// unknown kind, at=0, a code of 200 or a key without a value, and the error quotes the text.
TEST(EklzOptions, FaultsAndScenariosFromText) {
    QString error;
    const auto f = sim::parseEklzFault("cmd=A0,kind=late,at=2,count=0,delay=10010", &error);
    ASSERT_TRUE(f) << error.toStdString();
    EXPECT_EQ(f->command, 0xA0);
    EXPECT_EQ(f->kind, sim::EklzFaultKind::LateReply);
    EXPECT_EQ(f->occurrence, 2);
    EXPECT_EQ(f->count, 0);
    EXPECT_EQ(f->delayMs, 10010);
    const auto r = sim::parseEklzFault("cmd=07,kind=refuse,code=3", &error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 3);
    EXPECT_EQ(r->occurrence, 1);
    for (const char* bad :
         {"kind=nak", "cmd=07", "cmd=107,kind=nak", "cmd=07,kind=loud", "cmd=07,kind=nak,at=0",
          "cmd=07,kind=refuse,code=200", "cmd=07,kind=nak,x"}) {
        EXPECT_FALSE(sim::parseEklzFault(bad, &error)) << bad;
        EXPECT_TRUE(error.contains(bad)) << error.toStdString();
    }
    // Every listed scenario name builds for kind 2; kind 3 is refused, and an unknown name gives
    // an error that contains "index-too-few".
    for (const QString& name : sim::eklzScenarioNames())
        EXPECT_TRUE(sim::eklzScenarioByName(name, 2, &error)) << name.toStdString();
    EXPECT_FALSE(sim::eklzScenarioByName("activated", 3, &error));
    EXPECT_FALSE(sim::eklzScenarioByName("broken", 1, &error));
    EXPECT_TRUE(error.contains("index-too-few"));
}

} // namespace
} // namespace kkm::eklz::test
