// The link's request steps on a simulated line in virtual time, against a tiny scripted service
// firmware that answers each request with canned bytes at chosen moments, or not at all.

#include "core/mk/MKClassUnit.h"
#include "sim/line/SimPort.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kkm;
using namespace kkm::sim;

namespace {

// Every link here starts on this line setting, and kByteMs is the time one byte takes on it; the
// timing bounds below count bytes in kByteMs.
const LineSettings k9600{9600, Parity::None};
const double kByteMs = byteTimeMs(k9600);

// What the link did to its port, in order: "purge", "write:<n>", "line:<baud>".
class RecordingPort : public SerialPort {
public:
    // Takes ownership of the inner port and appends to the fixture's ops vector, which must
    // outlive this port.
    RecordingPort(std::unique_ptr<SerialPort> inner, std::vector<std::string>& ops)
        : inner_(std::move(inner)), ops_(ops) {}
    bool open(int n) override { return inner_->open(n); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool close() override { return inner_->close(); }
    // The speed is logged before delegating, so a setLine that then fails still shows as
    // "line:<baud>".
    bool setLine(const LineSettings& l) override {
        ops_.push_back("line:" + std::to_string(l.baud));
        return inner_->setLine(l);
    }
    LineSettings line() const override { return inner_->line(); }
    // A purge is logged the same way whichever directions it clears.
    void purge(bool in, bool out) override {
        ops_.push_back("purge");
        inner_->purge(in, out);
    }
    void clearDtr() override { inner_->clearDtr(); }
    int bytesWaiting() override { return inner_->bytesWaiting(); }
    int read(uint8_t* d, int n) override { return inner_->read(d, n); }
    // One entry per call with its length, so wake bytes written one at a time show as several
    // "write:1" and are not merged with the frame that follows.
    bool write(const uint8_t* d, int n) override {
        ops_.push_back("write:" + std::to_string(n));
        return inner_->write(d, n);
    }
    void waitForInput(uint32_t ms, int have, int want) override {
        inner_->waitForInput(ms, have, want);
    }
    int handle() const override { return inner_->handle(); }

private:
    std::unique_ptr<SerialPort> inner_;
    std::vector<std::string>& ops_;
};

class RecordingProvider : public PortProvider {
public:
    RecordingProvider(SimLine& line, std::vector<std::string>& ops) : line_(line), ops_(ops) {}
    // Each call builds a new SimPort on the shared line, with port number 1, and wraps it to
    // record its operations.
    std::unique_ptr<SerialPort> createPort() override {
        auto p = std::make_unique<RecordingPort>(std::make_unique<SimPort>(line_, 1), ops_);
        last = p.get();
        return p;
    }
    // Non-owning pointer to the newest port; the link owns it. BaudSwitch reads the port's current
    // line through it.
    RecordingPort* last = nullptr;

private:
    SimLine& line_;
    std::vector<std::string>& ops_;
};

// One stage of an answer: its bytes, and when its last byte has arrived, counted from the
// arrival of the previous stage (the first stage: from the end of the request).
struct Stage {
    // The stage's bytes are sent back to back on the line.
    QByteArray bytes;
    // Offset of this stage's last byte, counted from the previous stage's last byte, not from the
    // request.
    double atMs;
};

// Arrives as soon as the line allows.
Stage fast(const QByteArray& bytes) {
    // The offset is the stage's own line time plus 0.5 ms, so the stage starts 0.5 ms after the
    // previous one ends. For one byte at 9600 the offset is kByteMs + 0.5.
    return {bytes, bytes.size() * kByteMs + 0.5};
}
Stage accept() {
    // The single 0x01 the link takes as acceptance; AFirstByteOtherThanAcceptanceFails shows that
    // any other first byte fails the request.
    return fast(QByteArray(1, '\x01'));
}

// Answers the requests in turn: after `afterBytes` bytes from the PC (wake bytes included) it
// sends its stages; an answer without stages stays silent.
class ScriptedFirmware : public LineDevice {
public:
    // afterBytes counts bytes heard since the previous answer fired, so wake bytes and frame bytes
    // both count.
    struct Answer {
        int afterBytes;
        std::vector<Stage> stages;
    };

    // Attached for the fixture's lifetime, the firmware hears every byte the PC writes; the
    // destructor detaches it before the line goes.
    explicit ScriptedFirmware(SimLine& line) : line_(line) { line_.attach(this); }
    ~ScriptedFirmware() override { line_.detach(this); }

    // Answers queue first in, first out, and each one is used up by a single request.
    void expect(int afterBytes, std::vector<Stage> stages) {
        script_.push_back({afterBytes, std::move(stages)});
    }

    // Every byte goes into heard, but it counts toward an answer only while one is queued. With
    // afterBytes 16, the 16th byte triggers the answer.
    void onByte(const WireByte& b) override {
        heard.push_back(b);
        if (script_.empty() || ++count_ < script_.front().afterBytes)
            return;
        const Answer a = script_.front();
        script_.pop_front();
        // Counting restarts at zero, so bytes after the trigger belong to the next queued answer.
        count_ = 0;
        // at sums the stage offsets. For {accept(), {01, 250}}, the first byte lands at
        // kByteMs+0.5 and the second at kByteMs+250.5, measured from the triggering byte.
        double at = 0;
        for (const Stage& s : a.stages) {
            at += s.atMs;
            // Sending starts at the stage's line time before its end, so the last byte lands
            // exactly at at. The triggering byte's line setting is used, so answers after a baud
            // switch go at the new speed. An answer with no stages sends nothing.
            line_.send(s.bytes, b.line, at - s.bytes.size() * byteTimeMs(b.line));
        }
    }

    std::vector<WireByte> heard;

private:
    SimLine& line_;
    std::deque<Answer> script_;
    int count_ = 0;
};

class RecordingGauge : public MkGauge {
public:
    // min and max start at -1, so a test can tell whether setRange was ever called.
    void setRange(int mn, int mx) override {
        min = mn;
        max = mx;
    }
    // Every position is kept in order, so tests can check the first and last values and that they
    // never decrease.
    void setPosition(int p) override { positions.push_back(p); }
    int min = -1, max = -1;
    std::vector<int> positions;
};

QByteArray hex(const char* text) {
    // Spaces are removed before decoding, so "00 01" gives two bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A counting pattern first, first+1, … that wraps modulo 256 through the char cast. bytes(256) is
// 00..FF and bytes(256, 1) is 01..FF then 00, so tests can tell which answer filled a page.
QByteArray bytes(int n, uint8_t first = 0) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(first + i);
    return b;
}

class MkLink : public ::testing::Test {
protected:
    // Members are built in declaration order: the clock before the line that uses it, and the line
    // before the provider and firmware. platform is filled in last, in the body. Because fw is
    // declared after line, it is destroyed first and detaches while the line still exists.
    MkLink() : line(clock), provider(line, ops), fw(line) {
        platform.ports = &provider;
        platform.clock = &clock;
    }

    // A link of `program` that has passed its probe.
    std::unique_ptr<TMicroController> openLink(MkProgram program = MkProgram::BoardBench52TR) {
        // The probe is a 16-byte request answered with acceptance and one byte. EXPECT is used
        // rather than ASSERT because ASSERT cannot return a value from this function.
        auto mk = std::make_unique<TMicroController>(platform, program);
        fw.expect(16, {accept(), fast(hex("01"))});
        EXPECT_TRUE(mk->Open());
        // The probe's traffic, port operations and heard bytes are cleared, so each test sees only
        // the requests it makes itself.
        line.clearLog();
        ops.clear();
        fw.heard.clear();
        return mk;
    }

    // The bytes the line logged for the PC side since the last clearLog; tests compare them with
    // the expected request frames.
    QByteArray sent() const { return line.loggedBytes(true); }

    // The tick count wraps four seconds into every test, inside its first long waits.
    VirtualClock clock{0xFFFFFFFFu - 4000};
    SimLine line;
    std::vector<std::string> ops;
    RecordingProvider provider;
    // fw must be attached before any test runs Open, because the probe in openLink depends on it
    // answering.
    ScriptedFirmware fw;
    Platform platform;
};

} // namespace

TEST_F(MkLink, OpenProbesWithReadBitThenSettles) {
    // Before Open the link reports 9600 baud and handle -1.
    TMicroController mk(platform, MkProgram::PresetTool52TR);
    EXPECT_EQ(mk.BaudRate, 9600);
    EXPECT_EQ(mk.Handle(), -1);
    // The probe's one-byte answer is 00 here and Open still succeeds, so the value read by the
    // probe does not decide the outcome.
    fw.expect(16, {accept(), fast(hex("00"))});
    // Timing starts here so the check below covers the whole Open.
    const double t0 = clock.now();
    ASSERT_TRUE(mk.Open());
    EXPECT_EQ(mk.LastError, ErrNone);
    EXPECT_EQ(sent(), MkFrames(MkProgram::PresetTool52TR).readBit(0, 0));
    // 16 bytes out, 2 back, then the 20-ms pause.
    EXPECT_GE(clock.now() - t0, 18 * kByteMs + 20);
    // Close is called twice and both calls return true, so closing a closed link is not an error.
    EXPECT_TRUE(mk.Close());
    EXPECT_EQ(mk.Handle(), -1);
    EXPECT_EQ(mk.LastError, ErrNone);
    EXPECT_TRUE(mk.Close());
}

TEST_F(MkLink, OpenOnASilentFirmwareFailsWithTheLinkStillOpen) {
    TMicroController mk(platform, MkProgram::BoardBench52TR);
    // An answer with no stages keeps the firmware silent after the 16-byte probe.
    fw.expect(16, {});
    EXPECT_FALSE(mk.Open());
    EXPECT_EQ(mk.LastError, ErrAnswer);
    // After a failed probe the handle stays valid, so the port is still held until Close.
    EXPECT_NE(mk.Handle(), -1);
    EXPECT_TRUE(mk.Close());
    EXPECT_EQ(mk.Handle(), -1);
    // With port number 2, Open fails with ErrOpen rather than ErrAnswer.
    mk.PortNumber = 2;
    EXPECT_FALSE(mk.Open());
    EXPECT_EQ(mk.LastError, ErrOpen);
}

TEST_F(MkLink, ReadBitSucceedsAndLeavesLastErrorAsItWas) {
    auto mk = openLink();
    // LastError is preset to 7 so the check can show that success leaves it untouched.
    mk->LastError = 7;
    fw.expect(16, {accept(), fast(hex("FF"))});
    // The 9 is a sentinel; an answer of FF must overwrite it with 1.
    uint8_t v = 9;
    ASSERT_TRUE(mk->ReadBit(3, 4, v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(mk->LastError, 7);
    EXPECT_EQ(sent(), mk->frames().readBit(3, 4));
    // For this program ReadBit is one purge and one 16-byte write, with no separate wake bytes.
    EXPECT_EQ(ops, (std::vector<std::string>{"purge", "write:16"}));
}

TEST_F(MkLink, AFirstByteOtherThanAcceptanceFails) {
    auto mk = openLink();
    fw.expect(16, {fast(hex("00")), fast(hex("01"))});
    uint8_t v = 9;
    EXPECT_FALSE(mk->ReadBit(0, 0, v));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    // On failure the out-parameter keeps its sentinel.
    EXPECT_EQ(v, 9);
}

TEST_F(MkLink, AShortReplyFailsAndLeavesTheBufferAlone) {
    auto mk = openLink();
    // The page request triggers after 31 bytes, and the reply is one byte short of 256.
    fw.expect(31, {accept(), fast(bytes(255))});
    QByteArray buf = "untouched";
    EXPECT_FALSE(mk->ReadXdataPage(0x10, buf));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_EQ(buf, "untouched");
}

// Each wait of each operation: an answer 3 ms inside its time-out passes, 4 ms past it fails.
TEST_F(MkLink, EveryWaitHoldsItsOwnTimeOut) {
    // wireBytes both triggers the firmware and is checked against the bytes heard, so a request of
    // the wrong length fails the case.
    struct Case {
        const char* name;
        int wireBytes;
        std::function<bool(TMicroController&)> call;
        std::vector<Stage> stages; // the stage under test has atMs = its time-out
        int stageUnderTest;
        MkProgram program = MkProgram::BoardBench52TR;
    };
    // Out-parameters are shared by reference across all the lambdas; their values are not checked
    // here.
    const QByteArray block(64, '\x11');
    QByteArray buf;
    bool flag = false;
    uint8_t v = 0;
    int status = 0;
    // The stage under test carries the time-out as its offset, e.g. ReadBit T2 has {01, 250}.
    // Because offsets count from the previous stage, each wait is timed from the previous answer
    // byte.
    const std::vector<Case> cases = {
        {"ReadBit T1",
         16,
         [&](TMicroController& m) { return m.ReadBit(0, 1, v); },
         {{hex("01"), 250}, fast(hex("01"))},
         0},
        {"ReadBit T2",
         16,
         [&](TMicroController& m) { return m.ReadBit(0, 1, v); },
         {accept(), {hex("01"), 250}},
         1},
        {"WriteBit T1",
         22,
         [&](TMicroController& m) { return m.WriteBit(1, 3, 1); },
         {{hex("01"), 500}, fast(hex("08"))},
         0},
        {"WriteBit T2",
         22,
         [&](TMicroController& m) { return m.WriteBit(1, 3, 1); },
         {accept(), {hex("08"), 500}},
         1},
        {"ReadPort T2",
         15,
         [&](TMicroController& m) { return m.ReadPort(1, v); },
         {accept(), {hex("5A"), 250}},
         1},
        {"WritePort T1",
         9,
         [&](TMicroController& m) { return m.WritePort(1, 0); },
         {{hex("01"), 250}},
         0},
        {"ReadXdataPage T2",
         31,
         [&](TMicroController& m) { return m.ReadXdataPage(1, buf); },
         {accept(), {bytes(256), 350}},
         1},
        {"FillXdataPage T1",
         29,
         [&](TMicroController& m) { return m.FillXdataPage(1, 2); },
         {{hex("01"), 250}},
         0},
        {"ReadCodeByte T2",
         23,
         [&](TMicroController& m) { return m.ReadCodeByte(0x2000, v); },
         {accept(), {hex("20"), 250}},
         1},
        {"FillVerifyXdataPage T2",
         37,
         [&](TMicroController& m) { return m.FillVerifyXdataPage(1, 0x55, buf); },
         {accept(), {bytes(256), 500}},
         1},
        {"AddressTestXdataPage T2",
         43,
         [&](TMicroController& m) { return m.AddressTestXdataPage(1, buf); },
         {accept(), {bytes(256), 500}},
         1},
        {"BeepPulses T1",
         20,
         [&](TMicroController& m) { return m.BeepPulses(); },
         {{hex("01"), 500}},
         0},
        {"I2cRead64 T1",
         200,
         [&](TMicroController& m) { return m.I2cRead64(0, buf, flag); },
         {{hex("01"), 400}, fast(hex("11")), fast(bytes(64))},
         0},
        {"I2cRead64 status",
         200,
         [&](TMicroController& m) { return m.I2cRead64(0, buf, flag); },
         {accept(), {hex("11"), 500}, fast(bytes(64))},
         1},
        {"I2cRead64 data",
         200,
         [&](TMicroController& m) { return m.I2cRead64(0, buf, flag); },
         {accept(), fast(hex("11")), {bytes(64), 1500}},
         2},
        {"ReadClock T1",
         172,
         [&](TMicroController& m) { return m.ReadClock(0, buf, flag); },
         {{hex("01"), 350}, fast(hex("11")), fast(bytes(8))},
         0},
        {"ReadClock status",
         172,
         [&](TMicroController& m) { return m.ReadClock(0, buf, flag); },
         {accept(), {hex("11"), 250}, fast(bytes(8))},
         1},
        {"ReadClock data",
         172,
         [&](TMicroController& m) { return m.ReadClock(0, buf, flag); },
         {accept(), fast(hex("11")), {bytes(8), 250}},
         2},
        {"WriteClockByte status",
         124,
         [&](TMicroController& m) { return m.WriteClockByte(0, 0, flag); },
         {accept(), {hex("11"), 250}},
         1},
        {"IndicatorCommand T2",
         55,
         [&](TMicroController& m) { return m.IndicatorCommand(0, 0x38, flag); },
         {accept(), {hex("00"), 250}},
         1},
        {"IndicatorData T1",
         55,
         [&](TMicroController& m) { return m.IndicatorData(1, 0x41, flag); },
         {{hex("01"), 250}, fast(hex("01"))},
         0},
        {"StartKeyboardScan T1",
         58,
         [&](TMicroController& m) { return m.StartKeyboardScan(); },
         {{hex("01"), 250}},
         0},
        {"WriteFlashBlock T1",
         69,
         [&](TMicroController& m) { return m.WriteFlashBlock(1, 6, 128, block, status); },
         {{hex("01"), 1500}, fast(hex("00"))},
         0},
        {"WriteFlashBlock status",
         69,
         [&](TMicroController& m) { return m.WriteFlashBlock(1, 6, 128, block, status); },
         {accept(), {hex("00"), 3000}},
         1},
        {"SetBaud115200",
         5,
         [&](TMicroController& m) { return m.SetBaud115200(); },
         {{hex("01"), 100}},
         0},
        {"TestRam T1",
         11,
         [&](TMicroController& m) { return m.TestRam(0, 0x7FFF, buf, nullptr); },
         {{hex("01"), 1000}, fast(hex("010101010101"))},
         0},
        {"TestJournalChip T1",
         8,
         [&](TMicroController& m) { return m.TestJournalChip(buf, nullptr); },
         {{hex("01"), 250}, fast(hex("02020202"))},
         0},
    };
    for (const Case& c : cases) {
        // -3 moves the stage to 3 ms before its time-out and +4 to 4 ms after. For ReadBit T2 that
        // is 247 and 254 ms.
        for (const double margin : {-3.0, 4.0}) {
            SCOPED_TRACE(std::string(c.name) + (margin < 0 ? " in time" : " late"));
            // A fresh link for each run, so no leftover input from an earlier case can be read.
            auto mk = openLink(c.program);
            std::vector<Stage> stages = c.stages;
            stages[c.stageUnderTest].atMs += margin;
            fw.expect(c.wireBytes, stages);
            // LastError is cleared so that 0 after a success shows the operation left it alone.
            mk->LastError = 0;
            const bool ok = c.call(*mk);
            EXPECT_EQ(ok, margin < 0);
            EXPECT_EQ(mk->LastError, margin < 0 ? 0 : ErrAnswer);
            // heard was cleared in openLink, so this counts exactly the request's bytes, wake
            // bytes included.
            EXPECT_EQ(static_cast<int>(fw.heard.size()), c.wireBytes);
            mk->Close();
            // 5000 ms is more than the longest late stage here, 3004 ms for WriteFlashBlock
            // status.
            clock.advance(5000); // let a late answer drain before the next case
        }
    }
}

TEST_F(MkLink, WriteBitWakesThePortPurgesAgainAndKeepsTheP1Byte) {
    auto mk = openLink();
    // 22 bytes: five wake bytes plus the 17-byte frame. The answer byte C8 is what should end up
    // in LastPortByte.
    fw.expect(22, {accept(), fast(hex("C8"))});
    ASSERT_TRUE(mk->WriteBit(1, 3, 1));
    EXPECT_EQ(mk->LastPortByte, 0xC8);
    EXPECT_EQ(sent(),
              QByteArray(5, '\0') + hex("00 01 D2 93 E5 90 C2 99 F5 99 30 99 FD 22 00 00 AC"));
    // Each wake byte is its own write, and a second purge comes between them and the frame.
    EXPECT_EQ(ops, (std::vector<std::string>{"purge", "write:1", "write:1", "write:1", "write:1",
                                             "write:1", "purge", "write:17"}));
}

TEST_F(MkLink, ReadCodePageMakesAtMostFiveAttemptsEachWithItsWakeBytes) {
    auto mk = openLink();
    // Each attempt is 3 wake bytes plus a 32-byte frame, 35 in all. The first four attempts go
    // unanswered and the fifth gets the page.
    for (int i = 0; i < 4; ++i)
        fw.expect(35, {});
    fw.expect(35, {accept(), fast(bytes(256))});
    QByteArray buf;
    ASSERT_TRUE(mk->ReadCodePage(0x20, buf));
    EXPECT_EQ(buf, bytes(256));
    const QByteArray attempt = QByteArray(3, '\0') + mk->frames().readCodePage(0x20);
    EXPECT_EQ(sent(), attempt.repeated(5));
    // Each attempt repeats the same operation sequence, its purge included.
    std::vector<std::string> one = {"purge", "write:1", "write:1", "write:1", "write:32"};
    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.insert(five.end(), one.begin(), one.end());
    EXPECT_EQ(ops, five);

    // All five silent: False, and no sixth attempt.
    line.clearLog();
    // Five unanswered attempts give 5 × 35 bytes and no more.
    for (int i = 0; i < 5; ++i)
        fw.expect(35, {});
    buf = "untouched";
    EXPECT_FALSE(mk->ReadCodePage(0x21, buf));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_EQ(buf, "untouched");
    EXPECT_EQ(sent().size(), 5 * 35);

    // A short page is a failed attempt, and the next attempt may take up to its 2.5 s.
    line.clearLog();
    // The 255-byte page fails the first attempt. The second page arrives 2497 ms after its
    // acceptance, 3 ms inside the 2.5 s limit.
    fw.expect(35, {accept(), fast(bytes(255))});
    fw.expect(35, {accept(), {bytes(256, 1), 2497}});
    ASSERT_TRUE(mk->ReadCodePage(0x22, buf));
    EXPECT_EQ(buf, bytes(256, 1));
    EXPECT_EQ(sent().size(), 2 * 35);
}

TEST_F(MkLink, AcceptanceOnlyOperationsDoNotWaitForMore) {
    auto mk = openLink();
    // WritePort is a 9-byte frame answered only with acceptance.
    fw.expect(9, {accept()});
    double t0 = clock.now();
    ASSERT_TRUE(mk->WritePort(2, 0x81));
    // Finishing within the request's line time plus 5 ms shows the link returns right after the
    // acceptance byte.
    EXPECT_LT(clock.now() - t0, 9 * kByteMs + 5);
    EXPECT_EQ(sent(), hex("00 01 75 A0 81 22 00 00 B9"));
    // The fill runs for 90 ms after its acceptance.
    fw.expect(29, {accept()});
    t0 = clock.now();
    ASSERT_TRUE(mk->FillXdataPage(3, 0xAA));
    // 29 bytes out and 1 back make 30 byte times, plus the fill's 90 ms, with a 5 ms upper margin.
    EXPECT_GE(clock.now() - t0, 30 * kByteMs + 90);
    EXPECT_LT(clock.now() - t0, 30 * kByteMs + 95);
}

TEST_F(MkLink, I2cReadResults) {
    auto mk = openLink();
    QByteArray buf = "untouched";
    bool acked = true;
    // A device that does not acknowledge is a result: True, Acked False, LastError as it was.
    mk->LastError = 0;
    // Status 03 counts as not acknowledged, so no data stage follows it.
    fw.expect(200, {accept(), fast(hex("03"))});
    ASSERT_TRUE(mk->I2cRead64(0x0100, buf, acked));
    EXPECT_FALSE(acked);
    EXPECT_EQ(buf, "untouched");
    EXPECT_EQ(mk->LastError, 0);

    // Status 11 counts as acknowledged, and then 64 data bytes follow.
    fw.expect(200, {accept(), fast(hex("11")), fast(bytes(64, 0x40))});
    ASSERT_TRUE(mk->I2cRead64(0x0100, buf, acked));
    EXPECT_TRUE(acked);
    EXPECT_EQ(buf, bytes(64, 0x40));

    // Acknowledged, then only part of the data.
    buf = "untouched";
    acked = false;
    // 63 data bytes instead of 64: the call fails and neither buf nor acked is written.
    fw.expect(200, {accept(), fast(hex("11")), fast(bytes(63))});
    EXPECT_FALSE(mk->I2cRead64(0x0100, buf, acked));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_EQ(buf, "untouched");
    EXPECT_FALSE(acked);
}

TEST_F(MkLink, ClockFramesClearLastErrorWhenTheChipDoesNotAnswer) {
    auto mk = openLink();
    QByteArray buf = "untouched";
    bool acked = true;
    mk->LastError = ErrAnswer;
    // 03 is the clock chip's not-acknowledged status; 02 is used for the write below. Both set
    // acked false and clear LastError.
    fw.expect(172, {accept(), fast(hex("03"))});
    ASSERT_TRUE(mk->ReadClock(0, buf, acked));
    EXPECT_FALSE(acked);
    EXPECT_EQ(mk->LastError, 0);
    EXPECT_EQ(buf, "untouched");

    mk->LastError = ErrAnswer;
    acked = true;
    fw.expect(124, {accept(), fast(hex("02"))});
    ASSERT_TRUE(mk->WriteClockByte(0, 0, acked));
    EXPECT_FALSE(acked);
    EXPECT_EQ(mk->LastError, 0);

    // Acknowledged: the chip's write takes 20 ms.
    fw.expect(124, {accept(), fast(hex("11"))});
    // 126 byte times is the 124-byte request plus two answer bytes, and the chip's 20 ms comes on
    // top.
    const double t0 = clock.now();
    ASSERT_TRUE(mk->WriteClockByte(0, 0x30, acked));
    EXPECT_TRUE(acked);
    EXPECT_GE(clock.now() - t0, 126 * kByteMs + 20);

    fw.expect(172, {accept(), fast(hex("11")), fast(hex("0001020304050607"))});
    ASSERT_TRUE(mk->ReadClock(0, buf, acked));
    EXPECT_EQ(buf, hex("0001020304050607"));
}

TEST_F(MkLink, I2cWriteBytesWritesByteByByteAndStopsAtARefusal) {
    auto mk = openLink(MkProgram::PresetTool52TR_01);
    bool acked = false;
    // A count of 0 returns true with acked true and sends nothing.
    ASSERT_TRUE(mk->I2cWriteBytes(0x0A00, QByteArray(), 0, acked));
    EXPECT_TRUE(acked);
    EXPECT_TRUE(sent().isEmpty());

    // The third byte is refused: two are written, the rest are not sent.
    fw.expect(146, {accept(), fast(hex("11"))});
    // Each data byte is its own 146-byte request, and the address goes up by one per byte: 00FE,
    // 00FF, then 0100.
    fw.expect(146, {accept(), fast(hex("11"))});
    fw.expect(146, {accept(), fast(hex("03"))});
    const QByteArray data = hex("10 20 30 40 50");
    ASSERT_TRUE(mk->I2cWriteBytes(0x00FE, data, 5, acked));
    EXPECT_FALSE(acked);
    const MkFrames& f = mk->frames();
    EXPECT_EQ(sent(), f.i2cWriteByte(0x00FE, 0x10) + f.i2cWriteByte(0x00FF, 0x20) +
                          f.i2cWriteByte(0x0100, 0x30));

    // A lost status ends it as a link failure.
    line.clearLog();
    // The second request gets acceptance but no status: the call fails, acked keeps its preset
    // true, and only two requests went out.
    fw.expect(146, {accept(), fast(hex("11"))});
    fw.expect(146, {accept()});
    acked = true;
    EXPECT_FALSE(mk->I2cWriteBytes(0x0A00, data, 3, acked));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_TRUE(acked);
    EXPECT_EQ(sent().size(), 2 * 146);

    // The whole count acknowledged, with the EEPROM's 20 ms after each byte.
    line.clearLog();
    // Each byte costs 146 bytes out and 2 back, 148 byte times, plus 20 ms.
    fw.expect(146, {accept(), fast(hex("11"))});
    fw.expect(146, {accept(), fast(hex("11"))});
    const double t0 = clock.now();
    acked = false;
    ASSERT_TRUE(mk->I2cWriteBytes(0x0A00, data, 2, acked));
    EXPECT_TRUE(acked);
    EXPECT_GE(clock.now() - t0, 2 * (148 * kByteMs + 20));
}

TEST_F(MkLink, DisplayStatusFlags) {
    struct Case {
        uint8_t status;
        bool busy;
        bool ok;
    };
    auto mk = openLink(MkProgram::BoardBench52TR_01);
    // busy is true exactly for the statuses with bit 7 set, 81 and 80. ok is true only for 01, so
    // 00 and 11 count as neither.
    for (const Case c : {Case{0x01, false, true}, Case{0x81, true, false}, Case{0x80, true, false},
                         Case{0x00, false, false}, Case{0x11, false, false}}) {
        SCOPED_TRACE(c.status);
        const QByteArray st(1, static_cast<char>(c.status));
        // Out-parameters are preset to the opposite of the expected value, so each call must write
        // them.
        bool busy = !c.busy, ok = !c.ok;
        fw.expect(55, {accept(), fast(st)});
        ASSERT_TRUE(mk->IndicatorCommand(0, 0x38, busy));
        EXPECT_EQ(busy, c.busy);
        fw.expect(55, {accept(), fast(st)});
        ASSERT_TRUE(mk->IndicatorData(1, 0x41, ok));
        EXPECT_EQ(ok, c.ok);
        busy = !c.busy;
        ok = !c.ok;
        // The xdata variants are 29-byte requests, against 55 for the plain ones.
        fw.expect(29, {accept(), fast(st)});
        ASSERT_TRUE(mk->IndicatorCommandXdata(1, 0x01, busy));
        EXPECT_EQ(busy, c.busy);
        fw.expect(29, {accept(), fast(st)});
        ASSERT_TRUE(mk->IndicatorDataXdata(0, 0x42, ok));
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(MkLink, KeyboardScanStreamIsReadThroughTheLinksWait) {
    auto mk = openLink(MkProgram::BoardBench52TR_01);
    // Acceptance, then triples one after another at line time.
    QByteArray stream;
    // Each triple is 00, a one-bit-clear mask, then F7. All nine bytes follow the acceptance as
    // one stage.
    for (uint8_t mask : {0xFE, 0xFD, 0xFB})
        stream += QByteArray(1, '\0') + QByteArray(1, static_cast<char>(mask)) + hex("F7");
    fw.expect(53, {accept(), fast(stream)});
    ASSERT_TRUE(mk->StartKeyboardScanXdata());
    QByteArray got;
    for (int i = 0; i < 3; ++i) {
        // Each wait asks for 3 bytes within 50 ms, and the ReadRaw after it must return exactly
        // those 3.
        ASSERT_TRUE(mk->WaitForBytes(3, 50)) << i;
        uint8_t triple[3] = {0xFF, 0xFF, 0xFF};
        ASSERT_EQ(mk->ReadRaw(triple, 3), 3);
        got.append(reinterpret_cast<const char*>(triple), 3);
    }
    EXPECT_EQ(got, stream);
    // Nothing more comes: the wait gives up after its time-out.
    const double t0 = clock.now();
    // With the stream used up, the wait must return between 50 and 53 ms later, so it neither
    // returns early nor overruns.
    EXPECT_FALSE(mk->WaitForBytes(3, 50));
    EXPECT_GE(clock.now() - t0, 50);
    EXPECT_LT(clock.now() - t0, 53);
    EXPECT_TRUE(mk->WriteRaw(QByteArray(3, '\0')));
    // Waiting for zero bytes succeeds at once even with a zero time-out.
    EXPECT_TRUE(mk->WaitForBytes(0, 0));
}

TEST_F(MkLink, SetOutputLineDrivesTheLatchAndAlwaysStrobes) {
    const MkFrames f(MkProgram::BoardBench52TR);
    auto wb = [&](int port, int bit, int value) {
        return QByteArray(5, '\0') + f.writeBit(port, bit, value);
    };
    // Every call begins with the same three bit writes and ends with bit 6 of port 3 pulsed low
    // then high. Each bit write carries its five wake bytes.
    const QByteArray head = wb(2, 7, 1) + wb(1, 3, 1) + wb(3, 6, 1);
    const QByteArray strobe = wb(3, 6, 0) + wb(3, 6, 1);
    struct Case {
        int line;
        uint8_t value;
        QByteArray middle;
    };
    for (const Case& c :
         {Case{0, 0x81, f.writePort(2, 0x81) + wb(1, 1, 1)},
          Case{0, 0x7E, f.writePort(2, 0xFE) + wb(1, 1, 0)}, Case{3, 1, wb(2, 2, 1)},
          Case{7, 0, wb(2, 6, 0)}, Case{8, 1, wb(1, 1, 1)}, Case{9, 1, QByteArray()}}) {
        SCOPED_TRACE(c.line);
        auto mk = openLink(MkProgram::BoardBench52TR);
        const QByteArray expected = head + c.middle + strobe;
        // The firmware script mirrors the expected frames: three head steps, the line's middle
        // steps, then two strobe steps.
        for (int i = 0; i < 3; ++i)
            fw.expect(22, {accept(), fast(hex("FF"))});
        if (c.line == 0) {
            // The 9-byte port write is answered only with acceptance.
            fw.expect(9, {accept()});
            fw.expect(22, {accept(), fast(hex("FF"))});
        } else if (c.line <= 8) {
            fw.expect(22, {accept(), fast(hex("FF"))});
        }
        fw.expect(22, {accept(), fast(hex("FF"))});
        fw.expect(22, {accept(), fast(hex("FF"))});
        ASSERT_TRUE(mk->SetOutputLine(c.line, c.value));
        EXPECT_EQ(sent(), expected);
        mk->Close();
    }

    // A silent step ends it at once.
    auto mk = openLink(MkProgram::BoardBench52TR);
    fw.expect(22, {accept(), fast(hex("FF"))});
    // The second head step gets no answer, so only the first two bit writes go out.
    fw.expect(22, {});
    EXPECT_FALSE(mk->SetOutputLine(3, 1));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_EQ(sent(), wb(2, 7, 1) + wb(1, 3, 1));
}

TEST_F(MkLink, BaudSwitch) {
    auto mk = openLink();
    // Silent firmware: False with LastError 2, the port stays at its speed.
    fw.expect(5, {});
    EXPECT_FALSE(mk->SetBaud115200());
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_EQ(provider.last->line().baud, 9600);

    // Any byte back switches the port; the object's BaudRate stays for the next Open.
    ops.clear();
    // The answer is 00, not the acceptance byte, and the switch still happens.
    fw.expect(5, {fast(hex("00"))});
    ASSERT_TRUE(mk->SetBaud115200());
    EXPECT_EQ(provider.last->line().baud, 115200);
    EXPECT_EQ(mk->BaudRate, 9600);
    // The port's speed changes only after the request has been written.
    EXPECT_EQ(ops, (std::vector<std::string>{"purge", "write:5", "line:115200"}));
}

TEST_F(MkLink, RamTestMovesTheGaugeAndHoldsItsTenSeconds) {
    // The last result byte lands 100 ms either side of the 10-second limit.
    for (const double at : {9900.0, 10100.0}) {
        SCOPED_TRACE(at);
        auto mk = openLink();
        // The six result bytes trickle in, the last at `at` after the acceptance.
        std::vector<Stage> stages = {accept()};
        // Five bytes come 1000 ms apart, and the sixth comes at-5000 after the fifth, so it lands
        // at `at`: 5 × 1000 + (9900 − 5000) = 9900.
        for (int i = 0; i < 5; ++i)
            stages.push_back({hex("01"), 1000});
        stages.push_back({hex("01"), at - 5000});
        fw.expect(11, stages);
        RecordingGauge gauge;
        QByteArray result = hex("FFFFFFFFFFFF");
        const bool ok = mk->TestRam(0x0000, 0x7FFF, result, &gauge);
        EXPECT_EQ(sent(), QByteArray(5, '\0') + hex("05 00 00 FF 7F 83"));
        EXPECT_EQ(ops[0], "purge");
        // One purge, five single wake bytes and the 6-byte frame make 7 operations.
        EXPECT_EQ(ops.size(), 7u);
        EXPECT_EQ(gauge.min, 0);
        // The gauge range 0..6 matches the six result bytes.
        EXPECT_EQ(gauge.max, 6);
        ASSERT_FALSE(gauge.positions.empty());
        EXPECT_EQ(gauge.positions.front(), 0);
        EXPECT_TRUE(std::is_sorted(gauge.positions.begin(), gauge.positions.end()));
        if (at < 10000) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(result, hex("010101010101"));
            EXPECT_EQ(gauge.positions.back(), 6);
        } else {
            // The test's own time-out is a link failure too.
            EXPECT_FALSE(ok);
            EXPECT_EQ(mk->LastError, ErrAnswer);
            // A timed-out test zeroes all six result bytes rather than keeping the preset FFs.
            EXPECT_EQ(result, QByteArray(6, '\0'));
            // Only five bytes arrived, so the gauge stops at 5.
            EXPECT_EQ(gauge.positions.back(), 5);
        }
        mk->Close();
        // This is more than the 100 ms by which the late byte overshoots, so it drains before the
        // next run.
        clock.advance(1000);
    }
}

TEST_F(MkLink, JournalChipTestHoldsItsFortySeconds) {
    for (const double at : {39900.0, 40100.0}) {
        SCOPED_TRACE(at);
        auto mk = openLink(MkProgram::BoardBench52TR_01);
        // One result byte comes at 100 ms and the other three together at at-100 after it, so the
        // last lands at `at` after acceptance.
        fw.expect(8, {accept(), {hex("02"), 100}, {hex("020202"), at - 100}});
        RecordingGauge gauge;
        QByteArray result;
        const bool ok = mk->TestJournalChip(result, &gauge);
        EXPECT_EQ(sent(), hex("00 00 00 00 0A A6 40 F0"));
        EXPECT_EQ(gauge.max, 4);
        EXPECT_EQ(ok, at < 40000);
        // A failure zeroes the four-byte result.
        EXPECT_EQ(result, ok ? hex("02020202") : QByteArray(4, '\0'));
        if (!ok) {
            EXPECT_EQ(mk->LastError, ErrAnswer);
        }
        mk->Close();
        clock.advance(1000);
    }
    // No acceptance: LastError 2 at once.
    auto mk = openLink(MkProgram::BoardBench52TR_01);
    fw.expect(8, {});
    QByteArray result = "xx";
    EXPECT_FALSE(mk->TestJournalChip(result, nullptr));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    // Even with no acceptance, the preset "xx" is replaced by four zero bytes.
    EXPECT_EQ(result, QByteArray(4, '\0'));
}

TEST_F(MkLink, FlashBlockStatusesAndRefusals) {
    auto mk = openLink();
    const QByteArray data = bytes(64);
    int status = -1;
    fw.expect(69, {accept(), fast(hex("00"))});
    // 1023 is accepted as a block number in mode 1.
    ASSERT_TRUE(mk->WriteFlashBlock(1, 6, 1023, data, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sent(), mk->frames().writeFlashBlock(1, 6, 1023, data));
    fw.expect(69, {accept(), fast(hex("01"))});
    ASSERT_TRUE(mk->WriteFlashBlock(0, 6, 128, data, status));
    EXPECT_EQ(status, 1);

    // Refused arguments: False, LastError 2, nothing on the line.
    struct Bad {
        int mode;
        int block;
        int size;
    };
    // The refused cases are a block past 1023, a negative block, 65 bytes of data, and a mode-2
    // block past 1023.
    for (const Bad b : {Bad{1, 1024, 64}, Bad{1, -1, 64}, Bad{0, 128, 65}, Bad{2, 1024, 64}}) {
        // Mode and block are packed into one number for the trace, e.g. 1 and 1024 give 11024.
        SCOPED_TRACE(b.mode * 10000 + b.block);
        line.clearLog();
        ops.clear();
        mk->LastError = 0;
        status = -1;
        EXPECT_FALSE(mk->WriteFlashBlock(b.mode, 6, b.block, bytes(b.size), status));
        EXPECT_EQ(mk->LastError, ErrAnswer);
        // status is forced to 0 on refusal, replacing the preset -1.
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_TRUE(ops.empty());
    }

    // A program without the template sends nothing either.
    mk->Close();
    auto desk = openLink(MkProgram::FirmwareDeskQ47);
    // This program has no template for this operation, so the call fails before any port
    // operation.
    EXPECT_FALSE(desk->WriteFlashBlock(0, 6, 128, data, status));
    EXPECT_EQ(desk->LastError, ErrAnswer);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(MkLink, FlashBlockOfAnotherModeSendsTheCommandByteTheLastModeLeft) {
    auto mk = openLink();
    const QByteArray data = bytes(64);
    int status = -1;
    // 0Dh until a mode-1 block has been written, DDh after it until a mode-0 block.
    const std::pair<int, uint8_t> calls[] = {{2, 0x0D},  {1, 0xDD}, {2, 0xDD},
                                             {-1, 0xDD}, {0, 0x0D}, {7, 0x0D}};
    // A mode other than 0 or 1 (2, -1, 7) sends whichever command byte the last mode-0 or mode-1
    // block left, starting from 0D.
    for (const auto& [mode, command] : calls) {
        SCOPED_TRACE(mode);
        line.clearLog();
        fw.expect(69, {accept(), fast(hex("00"))});
        ASSERT_TRUE(mk->WriteFlashBlock(mode, 6, 128, data, status));
        EXPECT_EQ(sent(), mk->frames().flashBlock(command, 6, 128, data));
    }
}

TEST_F(MkLink, FlashBlockExWaitsLongerForTheFirstBlockOfABank) {
    struct Case {
        uint16_t addr;
        double statusAt;
        bool ok;
    };
    // The status must arrive within 15 s for the bank's first block at 2000, and within 2 s for
    // the block at 2040. Each limit is tested 10 ms either side.
    for (const Case c : {Case{0x2000, 14990, true}, Case{0x2000, 15010, false},
                         Case{0x2040, 1990, true}, Case{0x2040, 2010, false}}) {
        // Address and time are packed into one number for the trace.
        SCOPED_TRACE(c.addr * 100000 + c.statusAt);
        auto mk = openLink(MkProgram::FirmwareDeskQ47);
        fw.expect(69, {accept(), {hex("02"), c.statusAt}});
        int status = -1;
        EXPECT_EQ(mk->WriteFlashBlockEx(1, c.addr, bytes(64), status), c.ok);
        // status gets the firmware's 02 only on success; a late status leaves 0.
        EXPECT_EQ(status, c.ok ? 2 : 0);
        EXPECT_EQ(sent().left(4),
                  QByteArray(hex("1D 01")) + char(c.addr & 0xFF) + char(c.addr >> 8));
        mk->Close();
        // 20000 ms is more than the latest status, 15010 ms, so it drains before the next run.
        clock.advance(20000);
    }
    auto mk = openLink(MkProgram::FirmwareDeskQ47);
    // The acceptance byte itself comes 410 ms after the request, which is past its wait.
    fw.expect(69, {{hex("01"), 410}, fast(hex("00"))});
    int status = -1;
    EXPECT_FALSE(mk->WriteFlashBlockEx(1, 0x2080, bytes(64), status));
    EXPECT_EQ(mk->LastError, ErrAnswer);
}

TEST_F(MkLink, OperationsWithoutTheirTemplateSendNothing) {
    auto mk = openLink(MkProgram::PresetTool52TR);
    uint8_t v = 0;
    bool flag = false;
    QByteArray buf;
    // Each of these calls fails for PresetTool52TR without sending anything. Only the last call's
    // LastError is checked.
    EXPECT_FALSE(mk->WriteBit(1, 3, 1));
    EXPECT_FALSE(mk->ReadPort(0, v));
    EXPECT_FALSE(mk->StartKeyboardScanXdata());
    EXPECT_FALSE(mk->TestRam(0, 0x7FFF, buf, nullptr));
    EXPECT_FALSE(mk->SetOutputLine(3, 1));
    EXPECT_FALSE(mk->ReadClock(0, buf, flag));
    EXPECT_EQ(mk->LastError, ErrAnswer);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(MkLink, RequestsOnAClosedLinkFail) {
    TMicroController mk(platform, MkProgram::BoardBench52TR);
    uint8_t v = 0;
    // Without Open, a request fails with ErrAnswer.
    EXPECT_FALSE(mk.ReadBit(0, 0, v));
    EXPECT_EQ(mk.LastError, ErrAnswer);
    EXPECT_FALSE(mk.WaitForBytes(1, 10));
    // Nothing reaches the line from a closed link.
    EXPECT_TRUE(sent().isEmpty());
}
