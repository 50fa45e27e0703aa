// The EKLZ frame link: request frames, reply frames and their checks, time-outs, the decoding of
// each command's answer, and the parameters the frames cannot carry.
#include "EklzBench.h"

#include "core/text/CodePage.h"

#include <cmath>

namespace kkm::eklz::test {
namespace {

using sim::EklzFault;
using sim::EklzFaultKind;

// ---- request frames ----

struct FrameCase {
    // Test label used to name the instantiated case.
    const char* name;
    std::function<bool(TEklz&)> op;
    // Bytes the PC must send first; anything after them, such as the 06h acknowledging the reply,
    // is not compared.
    QByteArray frame;
};

class RequestFrames : public EklzBench, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RequestFrames, AreSentAsTheProtocolWants) {
    ASSERT_TRUE(GetParam().op(eklz)) << eklz.errorText().toStdString();
    const QByteArray pc = sent();
    // Only the first frame.size() bytes are compared, because the PC's acknowledgement of the
    // reply follows the request.
    EXPECT_EQ(pc.left(GetParam().frame.size()).toHex(' '), GetParam().frame.toHex(' '));
    // The reply was taken: the PC acknowledged it.
    EXPECT_EQ(dev.pcAnswers().back(), 0x06);
}

// Output targets for the stored lambdas below; the calls reach them as globals, so one case's
// results stay in them for the next.
QStringList scratch;
TEklzStatus status;

// Kinds 0 and 5 of GetStatus go out as kind 1. Session 300 goes out as 01 2C, and KPK 1234567 as
// BCD 01 23 45 67. A control tape of 258 becomes 01 02, and page 8191 becomes 1F FF. The full and
// short report requests differ only in their kind byte: 6 against 7 for sessions and 4 against 5
// for dates.
INSTANTIATE_TEST_SUITE_P(
    Eklz, RequestFrames,
    ::
        testing::
            Values(
                FrameCase{"Interrupt", [](TEklz& e) { return e.Interrupt(); }, bytes({2, 1, 6, 7})},
                FrameCase{"StatusKind1", [](TEklz& e) { return e.GetStatus(1, status); },
                          bytes({2, 2, 7, 1, 4})},
                FrameCase{"StatusKind5SentAs1", [](TEklz& e) { return e.GetStatus(5, status); },
                          bytes({2, 2, 7, 1, 4})},
                FrameCase{"StatusKind0SentAs1", [](TEklz& e) { return e.GetStatus(0, status); },
                          bytes({2, 2, 7, 1, 4})},
                FrameCase{"SessionsFull1To300",
                          [](TEklz& e) { return e.ReportBySessions(scratch, false, 1, 300); },
                          bytes({2, 6, 0xA2, 6, 0, 1, 1, 0x2C, 0x8E})},
                FrameCase{"SessionsShort",
                          [](TEklz& e) { return e.ReportBySessions(scratch, true, 2, 3); },
                          withXor({6, 0xA2, 7, 0, 2, 0, 3})},
                FrameCase{"CloseSession",
                          [](TEklz& e) { return e.CloseSession("05.03.07", "14:30", 1); },
                          withXor({7, 9, 7, 3, 5, 0x14, 0x30, 1})},
                FrameCase{"DocumentByKpk", [](TEklz& e) { return e.GetDocument(scratch, 1234567); },
                          withXor({5, 0xA1, 0x01, 0x23, 0x45, 0x67})},
                FrameCase{
                    "DatesFull",
                    [](TEklz& e) {
                        // 1 March 2007 to 31 March 2007 goes out as BCD year, month and day: 07 03
                        // 01, then 07 03 31.
                        return e.ReportByDates(scratch, false, QDate(2007, 3, 1),
                                               QDate(2007, 3, 31));
                    },
                    withXor({8, 0xA2, 4, 7, 3, 1, 7, 3, 0x31})},
                FrameCase{
                    "DatesShort",
                    [](TEklz& e) {
                        // The range crosses a year: 10 12 09 to 11 01 02.
                        return e.ReportByDates(scratch, true, QDate(2010, 12, 9),
                                               QDate(2011, 1, 2));
                    },
                    withXor({8, 0xA2, 5, 0x10, 0x12, 9, 0x11, 1, 2})},
                FrameCase{"ControlTape", [](TEklz& e) { return e.GetControlTape(scratch, 258); },
                          withXor({3, 0xA0, 1, 2})},
                FrameCase{"SessionTotals", [](TEklz& e) { return e.GetSessionTotals(scratch, 2); },
                          withXor({3, 0xA3, 0, 2})},
                FrameCase{"ActivationTotals",
                          [](TEklz& e) { return e.GetActivationTotals(scratch); },
                          withXor({1, 0xA4})},
                FrameCase{"Page8191", [](TEklz& e) { return e.ReadArchivePage(8191); },
                          withXor({3, 3, 0x1F, 0xFF})},
                FrameCase{"RunTest2", [](TEklz& e) { return e.RunTest(2); }, withXor({2, 8, 2})},
                FrameCase{"Cmd2B", [](TEklz& e) { return e.Cmd2B(); }, withXor({2, 0x2B, 1})},
                FrameCase{"ServiceBlock", [](TEklz& e) { return e.ReadServiceBlock(); },
                          withXor({1, 0x3D})},
                FrameCase{"ClearArchiveClosedFlag",
                          [](TEklz& e) { return e.ClearArchiveClosedFlag(); }, withXor({1, 0x40})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reply frames, decoded exactly ----

class CannedReplies : public EklzLine {
protected:
    CannedEklz dev{line};
    void SetUp() override {
        // Open sends a probe and needs an answer, so a code-0 reply is queued for it first.
        dev.replies.push_back(withXor({1, 0})); // the probe
        ASSERT_TRUE(eklz.Open());
        // Discards the probe's bytes so that each test sees only its own traffic.
        sent();
    }
    // Replies are used in order, one per request frame the PC completes.
    void reply(QByteArray r) { dev.replies.push_back(std::move(r)); }
};

TEST_F(CannedReplies, CodeByteBit7IsNearFullAndTheRestTheCode) {
    // The XOR of 01 and 80 is 81. Bit 7 of the code byte sets NearFull, and the remaining bits, 0,
    // become LastCode.
    reply(bytes({2, 1, 0x80, 0x81}));
    ASSERT_TRUE(eklz.RunTest(1));
    EXPECT_TRUE(eklz.NearFull);
    EXPECT_EQ(eklz.LastCode, 0);
    // Without bit 7 NearFull goes false again, so the flag is taken fresh from each reply.
    reply(withXor({1, 0x03}));
    ASSERT_TRUE(eklz.RunTest(1));
    EXPECT_FALSE(eklz.NearFull);
    EXPECT_EQ(eklz.LastCode, 3);
}

TEST_F(CannedReplies, WrongXorIsAnsweredWithNakAndFails) {
    // The correct check would be 01 XOR 00 = 01, so 55 is rejected.
    reply(bytes({2, 1, 0, 0x55}));
    eklz.LastCode = 77;
    EXPECT_FALSE(eklz.RunTest(1));
    EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
    // A link failure leaves LastCode as it was, so 77 survives.
    EXPECT_EQ(eklz.LastCode, 77);
    EXPECT_EQ(sent().right(1), bytes({0x15}));
}

TEST_F(CannedReplies, AnyAcceptanceByteButNakIsAcceptance) {
    // CannedEklz sends `accept` as its acceptance byte; 00 is still taken as acceptance, and only
    // 15h makes the request fail.
    dev.accept = 0x00;
    reply(withXor({1, 0}));
    EXPECT_TRUE(eklz.RunTest(1));
    dev.accept = 0x15;
    reply(withXor({1, 0}));
    EXPECT_FALSE(eklz.RunTest(1));
    EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
}

TEST_F(CannedReplies, WrongStxOrFrameWithoutCodeByteIsNoReply) {
    // STX 03 instead of 02: the call fails, and the PC's log holds only its request, with no NAK
    // after it.
    reply(bytes({3, 1, 0, 1}));
    EXPECT_FALSE(eklz.RunTest(1));
    EXPECT_EQ(sent(), withXor({2, 8, 1})) << "nothing is sent back for a wrong STX";
    // LEN 0 leaves no room for a code byte, which is also a link failure.
    reply(bytes({2, 0, 0}));
    EXPECT_FALSE(eklz.RunTest(1));
    EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
}

TEST_F(CannedReplies, PageReplyCarriesLenPlus512BodyBytes) {
    // 528 page bytes plus the code byte make 529, which one LEN byte cannot count. LEN 11h is 17,
    // and 17 + 512 = 529, which is the layout this reply must follow.
    QByteArray page(528, '\0');
    for (int i = 0; i < 528; ++i)
        page[i] = static_cast<char>(i * 7);
    QByteArray frame = bytes({2, 0x11, 0});
    frame += page;
    uint8_t x = 0;
    // The check covers everything after STX: LEN, code and page.
    for (qsizetype i = 1; i < frame.size(); ++i)
        x ^= static_cast<uint8_t>(frame[i]);
    frame.append(static_cast<char>(x));
    // STX and LEN, then 529 counted bytes, then the check byte.
    ASSERT_EQ(frame.size(), 2 + 529 + 1);
    reply(frame);
    ASSERT_TRUE(eklz.ReadArchivePage(5));
    EXPECT_EQ(eklz.LastCode, 0);
    // Page byte i is read at buffer index 3 + i, after three leading bytes.
    for (int i : {0, 1, 255, 527})
        EXPECT_EQ(eklz.BufByte(3 + i), static_cast<uint8_t>(page[i])) << i;
    // Indices outside the buffer read as 0 instead of failing.
    EXPECT_EQ(eklz.BufByte(-1), 0);
    EXPECT_EQ(eklz.BufByte(TEklz::BufSize), 0);
}

TEST_F(CannedReplies, StatusKind1Decodes) {
    // The total's BCD bytes 00 01 23 45 67 give 12345.67. The KPK's BCD bytes give "00000258", and
    // the five number bytes give ten digits. The flags come from the last data byte.
    reply(withXor({21,   0,                      // code
                   0x00, 0x01, 0x23, 0x45, 0x67, // total 12345.67
                   0x07, 0x03, 0x05,             // year, month, day
                   0x14, 0x30,                   // time
                   0x00, 0x00, 0x02, 0x58,       // KPK
                   0x00, 0x00, 0x01, 0x23, 0x45, // EKLZ number
                   0x5C}));
    TEklzStatus s;
    // SessionNumber is set beforehand to show that kind 1 does not touch it.
    s.SessionNumber = 42;
    ASSERT_TRUE(eklz.GetStatus(1, s));
    EXPECT_DOUBLE_EQ(s.DocTotal, 12345.67);
    EXPECT_EQ(s.DocDate, "05.03.07");
    EXPECT_EQ(s.DocTime, "14:30");
    EXPECT_EQ(s.KpkNumber, "00000258");
    EXPECT_EQ(s.EklzNumber, "0000012345");
    EXPECT_EQ(std::vector<int>({s.FlagT, s.FlagI, s.FlagF, s.FlagW, s.FlagD, s.FlagS, s.FlagA}),
              std::vector<int>({0, 1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(s.SessionNumber, 42) << "kind 1 leaves the session part";
}

TEST_F(CannedReplies, StatusKind2DecodesAndKeepsTheDocumentPart) {
    // LEN 27 is the code byte, 2 session bytes and four 6-byte BCD totals. The session is binary:
    // 01 2C is 300. The first total, 00 00 00 10 00 50, is 1000.50.
    reply(withXor({27,   0,    0x01, 0x2C,             // session 300
                   0,    0,    0,    0x10, 0x00, 0x50, // 1000.50
                   0,    0,    0,    0,    0x02, 0x00, // 2.00
                   0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0, 0, 0, 0, 0, 0}));
    TEklzStatus s;
    s.DocDate = "01.01.07";
    ASSERT_TRUE(eklz.GetStatus(2, s));
    EXPECT_EQ(s.SessionNumber, 300);
    EXPECT_DOUBLE_EQ(s.SalesTotal, 1000.50);
    EXPECT_DOUBLE_EQ(s.PurchasesTotal, 2.0);
    EXPECT_DOUBLE_EQ(s.SaleReturnsTotal, 1234567890.12);
    // Next to the double, the Digits string keeps the exact decimal text of the BCD.
    EXPECT_EQ(s.SaleReturnsTotalDigits, "1234567890.12");
    EXPECT_DOUBLE_EQ(s.PurchaseReturnsTotal, 0);
    // Kind 2 leaves the document part, so the preset date stays.
    EXPECT_EQ(s.DocDate, "01.01.07");
}

TEST_F(CannedReplies, InvalidBcdIsShownAsInvalidNotAsDigits) {
    // Nibbles above 9 are planted in the total (0A), the day (3A), the hour (1F) and the KPK (B1).
    reply(withXor({21,   0, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x07, 0x03, 0x3A, 0x1F,
                   0x30, 0, 0,    0,    0xB1, 0,    0,    0,    0,    1,    0x08}));
    TEklzStatus s;
    ASSERT_TRUE(eklz.GetStatus(1, s));
    // A total with an invalid nibble becomes NaN, while its digit string shows '?' in that place:
    // 00 00 0A 00 00 reads "00000?00.00".
    EXPECT_TRUE(std::isnan(s.DocTotal));
    EXPECT_EQ(s.DocTotalDigits, "00000?00.00");
    EXPECT_EQ(s.DocDate, "3?.03.07");
    EXPECT_EQ(s.DocTime, "1?:30");
    EXPECT_EQ(s.KpkNumber, "000000?1");
    // Each nibble maps to one character, so A9 gives "?9".
    EXPECT_EQ(BcdDigits(0x42), "42");
    EXPECT_EQ(BcdDigits(0xA9), "?9");
}

TEST_F(CannedReplies, RefusedStatusKeepsTheCodeAndLeavesTheRecord) {
    // A refusal without data: its check byte and the zeros after it are no state.
    reply(withXor({1, 3}));
    TEklzStatus s;
    s.DocDate = "x";
    // The call still returns true because the link worked; the refusal shows only in LastCode.
    ASSERT_TRUE(eklz.GetStatus(1, s));
    EXPECT_EQ(eklz.LastCode, 3);
    EXPECT_EQ(s.DocDate, "x");
    EXPECT_EQ(s.DocTotal, 0);
}

TEST_F(CannedReplies, NumbersVersionAndCounters) {
    QString text;
    // The KPK counter is binary here: 00 01 02 is 258, padded to eight digits.
    reply(withXor({4, 0, 0x00, 0x01, 0x02}));
    ASSERT_TRUE(eklz.GetKpkCounter(text));
    EXPECT_EQ(text, "00000258");
    // 00 00 30 39 is 12345, padded to ten digits.
    reply(withXor({5, 0, 0x00, 0x00, 0x30, 0x39}));
    ASSERT_TRUE(eklz.GetEklzNumber(text));
    EXPECT_EQ(text, "0000012345");
    // The four bytes are read unsigned, so all ones give 4294967295 rather than a negative number.
    reply(withXor({5, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(eklz.GetEklzNumber(text));
    EXPECT_EQ(text, "4294967295");
    // The version is text: 76 31 reads "v1", and the trailing zero bytes are dropped.
    reply(withXor({5, 0, 0x76, 0x31, 0x00, 0x00}));
    ASSERT_TRUE(eklz.GetVersion(text));
    EXPECT_EQ(text, "v1");
}

TEST_F(CannedReplies, GetNextLineEndsOnCode8AndCutsAt255) {
    QByteArray line = "keep";
    bool done = false;
    // Code 8 ("no requested data") ends the listing: `done` turns true and the line is left as it
    // was.
    reply(withXor({1, 8}));
    ASSERT_TRUE(eklz.GetNextLine(line, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(line, "keep");
    // LEN 255 counts the code byte and 254 text bytes. The check starts at 255 because LEN is part
    // of it and the code byte is 0.
    QByteArray big = bytes({2, 255, 0}) + QByteArray(254, 'a');
    uint8_t x = 255;
    for (int i = 0; i < 254; ++i)
        x ^= 'a';
    big.append(static_cast<char>(x));
    reply(big);
    ASSERT_TRUE(eklz.GetNextLine(line, done));
    EXPECT_FALSE(done);
    // The 254 bytes after the code byte become the line.
    EXPECT_EQ(line.size(), 254);
}

// ---- acceptance and reply time-outs on the simulated EKLZ ----

struct LateCase {
    double stxAfterMs;
    bool taken;
};
class LateReply : public EklzBench, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReply, StxIsAwaitedTenSeconds) {
    // The EKLZ accepts command 08 but sends the reply's STX only after `delayMs`; 9990 ms is still
    // taken, 10010 ms is not.
    dev.addFault(
        {.command = 0x08, .kind = EklzFaultKind::LateReply, .delayMs = GetParam().stxAfterMs});
    const double t0 = clock.now();
    EXPECT_EQ(eklz.RunTest(1), GetParam().taken);
    if (!GetParam().taken) {
        EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
        // The call stops waiting within 100 ms after the ten seconds.
        EXPECT_LT(clock.now() - t0, 10100) << "gives up right after the ten seconds";
    }
}

INSTANTIATE_TEST_SUITE_P(Eklz, LateReply,
                         ::testing::Values(LateCase{9990, true}, LateCase{10010, false}));

TEST_F(EklzBench, LinkFailuresAreErrorCode2AndKeepTheOldCode) {
    // Each kind of link failure is tried in turn on command 08, with the faults cleared before
    // each one.
    for (auto kind : {EklzFaultKind::Silence, EklzFaultKind::Nak, EklzFaultKind::AckOnly,
                      EklzFaultKind::BadCheck, EklzFaultKind::ShortReply}) {
        SCOPED_TRACE(static_cast<int>(kind));
        dev.clearFaults();
        dev.addFault({.command = 0x08, .kind = kind, .count = 0});
        // LastCode 5 and ErrorCode 0 are set first, to show that a link failure changes only
        // ErrorCode.
        eklz.LastCode = 5;
        eklz.ErrorCode = 0;
        EXPECT_FALSE(eklz.RunTest(1));
        EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
        EXPECT_EQ(eklz.LastCode, 5);
        EXPECT_EQ(eklz.errorText(), "Нет связи с ЭКЛЗ");
        clock.advance(500); // the rest of a cut reply passes
    }
    dev.clearFaults();
    // The link works again afterwards.
    EXPECT_TRUE(eklz.RunTest(1));
}

TEST_F(EklzBench, NoAcceptanceGivesUpAfterTheCommandsTimeout) {
    // Neither command gets an acceptance from the EKLZ.
    dev.addFault({.command = 0x07, .kind = EklzFaultKind::Silence});
    dev.addFault({.command = 0x39, .kind = EklzFaultKind::Silence});
    TEklzStatus s;
    QString t;
    double t0 = clock.now();
    EXPECT_FALSE(eklz.GetStatus(1, s));
    // GetStatus gives up 1500 ms after sending, give or take 10 ms.
    EXPECT_NEAR(clock.now() - t0, 1500, 10);
    // The next request first gives a late reply to the last one its time to come and go (up to
    // a second after the failed wait), then waits its own time-out.
    t0 = clock.now();
    EXPECT_FALSE(eklz.GetEklzNumber(t));
    // This command's own acceptance wait is 3000 ms, so the total is kLateReplyMs plus 3000.
    EXPECT_NEAR(clock.now() - t0, LinkPort::kLateReplyMs + 3000, 10);
}

TEST_F(EklzBench, ClearArchiveClosedFlag) {
    // The EKLZ starts with its archive marked closed; a successful 40h request opens it again.
    dev.archive().archiveOpen = false;
    EXPECT_TRUE(eklz.ClearArchiveClosedFlag());
    EXPECT_TRUE(dev.archive().archiveOpen);
    // A NAK to the second 40h request makes the call fail as a link failure.
    dev.addFault({.command = 0x40, .kind = EklzFaultKind::Nak, .occurrence = 2});
    EXPECT_FALSE(eklz.ClearArchiveClosedFlag());
    EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
    // An EKLZ that does not support the command gives a separate error code, not a link failure.
    dev.archive().supportsClearFlag = false;
    EXPECT_FALSE(eklz.ClearArchiveClosedFlag());
    EXPECT_EQ(eklz.ErrorCode, EklzUnsupported);
    EXPECT_EQ(eklz.errorText(), "Команда не поддерживается в данной версии ЭКЛЗ");
}

TEST_F(EklzBench, CloseSessionClosesAndClearsTheErrorCode) {
    // ErrorCode is preset to 2 so the test shows that a successful close resets it to 0.
    const int closed = dev.archive().closedSessions();
    eklz.ErrorCode = 2;
    ASSERT_TRUE(eklz.CloseSession("06.03.07", "21:00", 3));
    EXPECT_EQ(eklz.LastCode, 0);
    EXPECT_EQ(eklz.ErrorCode, 0);
    EXPECT_EQ(dev.archive().closedSessions(), closed + 1);
    // A date the EKLZ does not take comes back as its reply code.
    ASSERT_TRUE(eklz.CloseSession("31.02.07", "21:00", 3));
    EXPECT_EQ(eklz.LastCode, 7);
}

// ---- parameters the request frames cannot carry ----

TEST_F(EklzBench, OutOfRangeParametersAreRefusedBeforeAnythingIsSent) {
    // The list must keep its content through every refused call.
    QStringList list{"kept"};
    struct Case {
        const char* what;
        std::function<bool()> op;
        const char* mentions;
    } cases[] = {
        {"tape 0", [&] { return eklz.GetControlTape(list, 0); }, "0"},
        {"tape 65536", [&] { return eklz.GetControlTape(list, 65536); }, "65536"},
        {"totals 70000", [&] { return eklz.GetSessionTotals(list, 70000); }, "70000"},
        {"sessions last", [&] { return eklz.ReportBySessions(list, false, 1, 65536); }, "65536"},
        {"sessions first", [&] { return eklz.ReportBySessions(list, true, -1, 5); }, "-1"},
        {"operator 256", [&] { return eklz.CloseSession("05.03.07", "14:30", 256); }, "256"},
        {"operator -1", [&] { return eklz.CloseSession("05.03.07", "14:30", -1); }, "-1"},
        {"bad date", [&] { return eklz.CloseSession("3?.03.07", "14:30", 1); }, "3?.03.07"},
        {"short time", [&] { return eklz.CloseSession("05.03.07", "14", 1); }, "14"},
        {"kpk", [&] { return eklz.GetDocument(list, 100000000); }, "100000000"},
        {"date", [&] { return eklz.ReportByDates(list, false, QDate(), QDate(2007, 1, 1)); },
         "дата"},
    };
    // Each bad argument fails with EklzBadArgument, its error text names the rejected value, and
    // no byte reaches the line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eklz.ErrorCode = 0;
        EXPECT_FALSE(c.op());
        EXPECT_EQ(eklz.ErrorCode, EklzBadArgument);
        EXPECT_TRUE(eklz.errorText().contains(QString::fromUtf8(c.mentions)))
            << eklz.errorText().toStdString();
        EXPECT_TRUE(sent().isEmpty());
    }
    EXPECT_EQ(list, QStringList{"kept"});
    // The edges of the ranges go out.
    EXPECT_TRUE(eklz.GetControlTape(list, 65535));
    EXPECT_TRUE(eklz.CloseSession("06.03.07", "21:00", 255));
}

// ---- opening ----

TEST_F(EklzLine, OpenProbesAtItsOwnBaudOnly) {
    // This EKLZ listens only at 19200 baud.
    sim::SimEklz dev(line, sim::EklzScenario::fresh(), 19200);
    for (int baud : {9600, 2400, 4800}) {
        // Open uses BaudRate alone: at each other rate the probe gets no answer and Open fails
        // with EklzNoLink.
        eklz.BaudRate = baud;
        EXPECT_FALSE(eklz.Open()) << baud;
        EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
        eklz.Close();
        // Close releases the port, leaving Handle at -1 for the next attempt.
        EXPECT_EQ(eklz.Handle(), -1);
    }
    eklz.BaudRate = 19200;
    EXPECT_TRUE(eklz.Open());
    EXPECT_EQ(eklz.ErrorCode, 0);
    // The EKLZ decoded a single command, the 06h probe sent at 19200; nothing sent at the wrong
    // rates counted as a command.
    EXPECT_EQ(dev.commands(), std::vector<uint8_t>{0x06});
    eklz.Close();
}

TEST_F(EklzLine, MissingPortIsErrorCode1) {
    // The line's port provider was built with one port, so opening COM7 fails.
    eklz.Port = 7;
    EXPECT_FALSE(eklz.Open());
    EXPECT_EQ(eklz.ErrorCode, EklzPortError);
    EXPECT_EQ(eklz.Handle(), -1);
    // The text joins the general port error and the port's own message with CR LF.
    EXPECT_EQ(eklz.errorText(), "Ошибка инициализации COM-порта\r\nCOM7: нет такого порта");
}

// ---- texts ----

TEST(EklzTexts, MessageTables) {
    EXPECT_EQ(EklzCodeText(0), "Операция завершена успешно");
    EXPECT_EQ(EklzCodeText(8), "Нет запрошенных данных");
    EXPECT_EQ(EklzCodeText(9),
              "Переполнение (отрицательный итог документа, слишком много отделов для клиента)");
    // Codes without a text of their own get a text that contains the number, and the texts of
    // neighbouring codes differ.
    for (int code : {10, 12, 127}) {
        EXPECT_TRUE(EklzCodeText(code).contains(QString::number(code)));
        EXPECT_NE(EklzCodeText(code), EklzCodeText(code + 1));
    }
    EXPECT_EQ(EklzErrorText(2), "Нет связи с ЭКЛЗ");
    // Unknown error codes are also shown with their number.
    EXPECT_TRUE(EklzErrorText(9).contains("9"));
}

TEST(EklzTexts, DosToWin) {
    // Cyrillic letters come out as the matching Windows-1251 bytes after encodeCp1251.
    EXPECT_EQ(encodeCp1251(DosToWin(bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}))),
              bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}));
    EXPECT_EQ(DosToWin(bytes({0x80, 0x9F, 0xA0, 0xAF, 0xE0, 0xEF})), "АЯапря");
    EXPECT_EQ(encodeCp1251(DosToWin(bytes({0xF0, 0xF1}))), bytes({0xA8, 0xB8})) << "Ё ё";
    // Box-drawing and shading characters become the ASCII characters +, -, | and #.
    EXPECT_EQ(DosToWin(bytes({0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xCD, 0xD9, 0xBA, 0xB1, 0xDB})),
              "+-+|+-+|##");
    // ASCII bytes pass through unchanged.
    EXPECT_EQ(DosToWin("Total 12.50"), "Total 12.50");
    // Every character of every byte exists in Windows-1251 and no pseudo-graphic is a letter.
    for (int b = 0xB0; b <= 0xDF; ++b) {
        // Each byte from B0 to DF, taken alone, must convert to a non-letter that encodeCp1251 can
        // represent rather than turning into "?".
        const QString t = DosToWin(bytes({b}));
        EXPECT_FALSE(t[0].isLetter()) << std::hex << b;
        EXPECT_NE(encodeCp1251(t), "?") << std::hex << b;
    }
}

} // namespace
} // namespace kkm::eklz::test
