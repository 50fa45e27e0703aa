// The report streams: line by line with progress calls, the user's stop, refusals at the start
// and in the middle of a stream, and link failures.
#include "EklzBench.h"

namespace kkm::eklz::test {
namespace {

using sim::EklzFault;
using sim::EklzFaultKind;

class ReportStream : public EklzBench {
protected:
    QStringList list;
    std::vector<qsizetype> progress; // list size at each progress call
    void SetUp() override {
        EklzBench::SetUp();
        eklz.OnProgress = [this] { progress.push_back(list.size()); };
    }
    // What the simulated EKLZ has for the control tape of a session, as the PC shows it.
    QStringList expectedTape(int session) {
        int code = 0;
        QStringList lines = *dev.archive().controlTape(session, &code);
        lines[0] = "Тип ККМ: " + lines[0].trimmed();
        return lines;
    }
};

TEST_F(ReportStream, ControlTapeLineByLineWithProgressInOrder) {
    const QStringList expected = expectedTape(2);
    ASSERT_GT(expected.size(), 5);
    ASSERT_TRUE(eklz.GetControlTape(list, 2));
    EXPECT_EQ(eklz.LastCode, 0);
    EXPECT_TRUE(eklz.ReportEnded);
    EXPECT_EQ(list, expected);
    // One call per line after the head line, the last after the request that saw the end.
    std::vector<qsizetype> want;
    for (qsizetype n = 2; n <= expected.size(); ++n)
        want.push_back(n);
    want.push_back(expected.size());
    EXPECT_EQ(progress, want);
    // The request, then one 05h per line and one for the end.
    std::vector<uint8_t> cmds(1, 0xA0);
    cmds.insert(cmds.end(), expected.size(), 0x05);
    EXPECT_EQ(sentCommands(), cmds);
    EXPECT_FALSE(dev.reportWaiting());
}

TEST_F(ReportStream, StopInTheProgressHandlerInterruptsAtOnce) {
    eklz.OnProgress = [this] {
        progress.push_back(list.size());
        if (progress.size() == 2)
            eklz.StopRequested = true;
    };
    ASSERT_TRUE(eklz.GetControlTape(list, 2));
    EXPECT_EQ(eklz.LastCode, 0);
    EXPECT_FALSE(eklz.ReportEnded);
    EXPECT_EQ(list, expectedTape(2).mid(0, 3));
    EXPECT_EQ(sentCommands(), (std::vector<uint8_t>{0xA0, 0x05, 0x05, 0x06}));
    EXPECT_FALSE(dev.reportWaiting());
    EXPECT_TRUE(eklz.StopRequested) << "the stream leaves the flag to the window";
}

TEST_F(ReportStream, HeadLineOnlyWhenTheFirstLineIsTheEnd) {
    // A report of one line: the EKLZ's head line and then code 8 at once.
    dev.addFault({.command = 0x05, .kind = EklzFaultKind::Refuse, .code = 8});
    ASSERT_TRUE(eklz.GetSessionTotals(list, 1));
    EXPECT_EQ(list, QStringList{"Тип ККМ: ККМ 52TR"});
    EXPECT_EQ(progress, std::vector<qsizetype>{1});
}

TEST_F(ReportStream, RefusedRequestAppendsNothing) {
    ASSERT_TRUE(eklz.GetSessionTotals(list, 99)); // no such session
    EXPECT_EQ(eklz.LastCode, 8);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(progress.empty());
    dev.archive().documentOpen = true;
    ASSERT_TRUE(eklz.ReportBySessions(list, false, 1, 3));
    EXPECT_EQ(eklz.LastCode, 2);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ReportStream, ErrorCodeInTheMiddleEndsTheStreamAndKeepsTheLines) {
    // The EKLZ answers the fourth line request with code 2 and stays there for ever: the stream
    // must end, not read the refusal's data as lines.
    dev.addFault({.command = 0x05,
                  .kind = EklzFaultKind::StuckCode,
                  .occurrence = 4,
                  .count = 50,
                  .code = 2});
    ASSERT_TRUE(eklz.ReportBySessions(list, false, 1, 3));
    EXPECT_EQ(eklz.LastCode, 2);
    int code = 0;
    QStringList all = *dev.archive().sessionRangeReport(1, 3, true, &code);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.mid(1), all.mid(1, 3));
    EXPECT_EQ(sentCommands(), (std::vector<uint8_t>{0xA2, 5, 5, 5, 5}));
}

TEST_F(ReportStream, ActivationTotalsReadToTheEndWithProgress) {
    int code = 0;
    QStringList all = *dev.archive().activationTotals(&code);
    ASSERT_TRUE(eklz.GetActivationTotals(list));
    EXPECT_EQ(eklz.LastCode, 0);
    EXPECT_TRUE(eklz.ReportEnded);
    EXPECT_EQ(list.size(), all.size());
    EXPECT_EQ(list.mid(1), all.mid(1));
    // One call per line request, the end's included, so that the window can take a stop.
    std::vector<qsizetype> want;
    for (qsizetype n = 2; n <= all.size(); ++n)
        want.push_back(n);
    want.push_back(all.size());
    EXPECT_EQ(progress, want);
    EXPECT_FALSE(dev.reportWaiting());
}

TEST_F(ReportStream, ActivationTotalsThatNeverEndAreBrokenOff) {
    // The EKLZ answers every line request with a line, for ever.
    dev.addFault({.command = 0x05,
                  .kind = EklzFaultKind::StuckCode,
                  .occurrence = 2,
                  .count = 0,
                  .code = 0});
    ASSERT_TRUE(eklz.GetActivationTotals(list));
    EXPECT_EQ(eklz.LastCode, 0);
    EXPECT_FALSE(eklz.ReportEnded);
    // The head line, the form's lines up to the limit and the one beyond it that showed it.
    EXPECT_EQ(list.size(), 1 + TEklz::MaxActivationLines + 1);
    std::vector<uint8_t> cmds(1, 0xA4);
    cmds.insert(cmds.end(), TEklz::MaxActivationLines + 1, 0x05);
    cmds.push_back(0x06);
    EXPECT_EQ(sentCommands(), cmds);
}

TEST_F(ReportStream, ActivationTotalsStopLikeAReport) {
    dev.addFault({.command = 0x05,
                  .kind = EklzFaultKind::StuckCode,
                  .occurrence = 2,
                  .count = 0,
                  .code = 0});
    eklz.OnProgress = [this] {
        progress.push_back(list.size());
        if (progress.size() == 3)
            eklz.StopRequested = true;
    };
    ASSERT_TRUE(eklz.GetActivationTotals(list));
    EXPECT_EQ(eklz.LastCode, 0);
    EXPECT_FALSE(eklz.ReportEnded);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(sentCommands(), (std::vector<uint8_t>{0xA4, 0x05, 0x05, 0x05, 0x06}));
}

TEST_F(ReportStream, ActivationTotalsEndOnAnErrorCodeToo) {
    dev.addFault({.command = 0x05,
                  .kind = EklzFaultKind::StuckCode,
                  .occurrence = 2,
                  .count = 50,
                  .code = 2});
    ASSERT_TRUE(eklz.GetActivationTotals(list));
    EXPECT_EQ(eklz.LastCode, 2);
    EXPECT_EQ(list.size(), 2);
    // Refused at the start: no head line from an error reply.
    list.clear();
    dev.clearFaults();
    dev.addFault({.command = 0xA4, .kind = EklzFaultKind::Refuse, .count = 0, .code = 3});
    ASSERT_TRUE(eklz.GetActivationTotals(list));
    EXPECT_EQ(eklz.LastCode, 3);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ReportStream, LinkFailureMidwayKeepsTheLinesRead) {
    dev.addFault({.command = 0x05, .kind = EklzFaultKind::Silence, .occurrence = 3});
    EXPECT_FALSE(eklz.GetControlTape(list, 1));
    EXPECT_EQ(eklz.ErrorCode, EklzNoLink);
    EXPECT_EQ(list, expectedTape(1).mid(0, 3));
}

TEST_F(ReportStream, PausesGiveTheEklzTimeBetweenLines) {
    // 350 before, 200 after the head line, 200 after the first line, 70 (100 by dates) per further
    // line, 350 at the end: measured on the virtual clock, line time on top.
    const double t0 = clock.now();
    ASSERT_TRUE(eklz.ReportBySessions(list, true, 1, 3));
    const double bySessions = clock.now() - t0;
    const qsizetype n = list.size();
    EXPECT_GE(bySessions, 350 + 200 + 200 + 70.0 * (n - 1) + 350);
    list.clear();
    const double t1 = clock.now();
    ASSERT_TRUE(eklz.ReportByDates(list, true, QDate(2007, 3, 1), QDate(2007, 3, 31)));
    ASSERT_EQ(list.size(), n);
    EXPECT_GE(clock.now() - t1, bySessions + 30.0 * (n - 1) - 20);
}

} // namespace
} // namespace kkm::eklz::test
