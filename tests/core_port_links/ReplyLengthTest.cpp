// Every decoder of every link fed its command's reply one byte short, and with its first byte only
// (the code byte of an EKLZ reply, the command byte of a Q47 answer, the head byte of an adapter
// answer; on the links whose replies carry no length of their own, the acceptance or echo byte
// alone). The link fails as it fails for a missing reply, and nothing of the reply reaches the
// outputs. The same reply whole is taken, which shows that the cut is the only fault.
#include "core/fiscal/BfpMonitor.h"
#include "core/kkmlink/KkmLink.h"
#include "core/mk/MKClassUnit.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/q47/MKClassUnitQ47.h"
#include "eklz/link/EklzClassUnit.h"
#include "sim/board52/Board52.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"
#include "tests/eklz/EklzBench.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kkm;
using namespace kkm::sim;

namespace {

enum class Cut { Whole, OneShort, FirstOnly };

const char* cutName(Cut c) {
    return c == Cut::Whole ? "whole" : c == Cut::OneShort ? "one byte short" : "first byte only";
}

// A bench of `model` with `cpu` running (none when empty) and a program's platform on it.
struct Bench {
    Bench(Model model, const QByteArray& cpu) : rig(model) {
        if (!cpu.isEmpty())
            rig.startCpu(BenchRig::fixtureImage(cpu));
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
    }
    MonitorFaults& monitor() { return rig.board52()->monitorFaults(); }
    QByteArray fiscal256() { return rig.board52()->fiscal().memory().left(256); }
    BenchRig rig;
    Platform platform;
};

// The call's result, whether its outputs are right (whole: what the reply carries; cut: as they
// were) and the link's error afterwards.
struct Outcome {
    bool ok;
    bool outputs;
    int error;
};

// One decoder: runs its command against a reply cut as asked.
using DecoderRun = std::function<Outcome(Cut)>;
// The call of a decoder: its result; `outputs` tells whether its outputs are as `whole` wants.
template <class L> using Call = std::function<bool(L&, bool whole, bool& outputs)>;

// The code-frame link: the service firmware's reply limit cuts what follows the acceptance byte;
// `count` is what the command's reply has.
DecoderRun codeFrame(int count, Call<TMicroController> call) {
    return [count, call](Cut cut) {
        Bench b(Model::Tr52_01, signature::CodeFrameService);
        TMicroController mk(b.platform, MkProgram::BoardBench52TR_01);
        EXPECT_TRUE(mk.Open());
        if (cut != Cut::Whole)
            b.monitor().replyLimit = cut == Cut::OneShort ? count - 1 : 0;
        bool outputs = false;
        const bool ok = call(mk, cut == Cut::Whole, outputs);
        return Outcome{ok, outputs, mk.LastError};
    };
}

// The command set of the Q47 test station: the answer of `command` cut after its N (N says so,
// its check is right).
DecoderRun q47Answer(uint8_t command, Call<TMK_Q47> call) {
    return [command, call](Cut cut) {
        Bench b(Model::Q47, signature::Q47Service);
        TMK_Q47 link(b.platform);
        link.BaudRate = 115200;
        EXPECT_TRUE(link.Open());
        Q47Board& board = *b.rig.q47Board();
        if (cut != Cut::Whole)
            board.faults.push_back({FrameFault::ShortAnswer, command, board.heardCount(command) + 1,
                                    0, cut == Cut::OneShort ? -1 : 1});
        bool outputs = false;
        const bool ok = call(link, cut == Cut::Whole, outputs);
        return Outcome{ok, outputs, link.LastError};
    };
}

// One status or result byte of a Q47 command: written on a whole answer, else left.
DecoderRun q47Byte(uint8_t command, std::function<bool(TMK_Q47&, uint8_t&)> call) {
    return q47Answer(command, [call](TMK_Q47& link, bool whole, bool& outputs) {
        uint8_t out = 0xEE;
        const bool ok = call(link, out);
        outputs = whole ? out != 0xEE : out == 0xEE;
        return ok;
    });
}

// The programmer adapter: the answer to the frames `fault` names keeps all but its last byte, or
// its first head byte only (n says so, the check is right).
DecoderRun adapterAnswer(ProgrammerAdapter::FrameFault fault) {
    return [fault](Cut cut) {
        Bench b(Model::Tr52, signature::Register);
        if (cut != Cut::Whole) {
            ProgrammerAdapter::FrameFault f = fault;
            f.kind = ProgrammerAdapter::FaultKind::ShortAnswer;
            f.times = 0;
            f.keep = cut == Cut::OneShort ? -1 : 1;
            b.rig.adapter().faults.push_back(f);
        }
        T52TRProg prog(b.platform);
        QByteArray data("untouched");
        const bool ok = prog.ReadFlash(data, true);
        return Outcome{ok, cut == Cut::Whole ? data == b.rig.cpu().flash : data == "untouched",
                       prog.LastError};
    };
}

// The EKLZ: a reply of code 0 whose data (`dataBytes` of them) lacks its last byte, or the code
// alone. A page reply's LEN leaves out the 512 bytes that follow it.
DecoderRun eklzReply(int dataBytes, bool page, Call<eklz::TEklz> call) {
    return [dataBytes, page, call](Cut cut) {
        VirtualClock clock;
        SimLine line(clock);
        SimPortProvider ports(line, 1);
        eklz::test::CannedEklz dev(line);
        Platform p;
        p.ports = &ports;
        p.clock = &clock;
        eklz::TEklz link(p);
        dev.replies.push_back(eklz::test::withXor({1, 0})); // the probe's Interrupt
        EXPECT_TRUE(link.Open());
        const int n = cut == Cut::Whole      ? dataBytes
                      : cut == Cut::OneShort ? dataBytes - 1
                                             : (page ? 512 : 0);
        QByteArray reply(1, '\x02');
        reply.append(static_cast<char>(1 + n - (page ? 512 : 0)));
        reply.append('\0');
        for (int i = 0; i < n; ++i)
            reply.append(static_cast<char>(i % 10));
        uint8_t x = 0;
        for (qsizetype i = 1; i < reply.size(); ++i)
            x ^= static_cast<uint8_t>(reply[i]);
        dev.replies.push_back(reply + QByteArray(1, static_cast<char>(x)));
        link.LastCode = 77;
        bool outputs = false;
        const bool ok = call(link, cut == Cut::Whole, outputs);
        outputs = outputs && link.LastCode == (cut == Cut::Whole ? 0 : 77);
        return Outcome{ok, outputs, link.ErrorCode};
    };
}

// A text output of an EKLZ command: set on a whole reply, else left.
DecoderRun eklzText(int dataBytes, std::function<bool(eklz::TEklz&, QString&)> call) {
    return eklzReply(dataBytes, false, [call](eklz::TEklz& link, bool whole, bool& outputs) {
        QString text = QStringLiteral("kept");
        const bool ok = call(link, text);
        outputs = whole ? text != "kept" : text == "kept";
        return ok;
    });
}

DecoderRun eklzStatus(int kind, int dataBytes) {
    return eklzReply(dataBytes, false, [kind](eklz::TEklz& link, bool whole, bool& outputs) {
        eklz::TEklzStatus s;
        s.DocDate = s.SalesTotalDigits = QStringLiteral("kept");
        const bool ok = link.GetStatus(kind, s);
        const QString& field = kind == 1 ? s.DocDate : s.SalesTotalDigits;
        outputs = whole ? field != "kept" : field == "kept";
        return ok;
    });
}

} // namespace

TEST(ReplyLength, EveryDecoderTakesOnlyTheWholeReply) {
    const QByteArray kept("untouched");
    // A buffer output: the command's bytes on a whole reply, else as it was.
    const auto buffer = [kept](int size, std::function<bool(TMicroController&, QByteArray&)> f) {
        return [kept, size, f](TMicroController& mk, bool whole, bool& outputs) {
            QByteArray buf = kept;
            const bool ok = f(mk, buf);
            outputs = whole ? buf.size() == size : buf == kept;
            return ok;
        };
    };
    // A byte output likewise.
    const auto byteOut = [](std::function<bool(TMicroController&, uint8_t&)> f) {
        return [f](TMicroController& mk, bool whole, bool& outputs) {
            uint8_t v = 0xEE;
            const bool ok = f(mk, v);
            outputs = whole ? v != 0xEE : v == 0xEE;
            return ok;
        };
    };
    struct Case {
        const char* name;
        DecoderRun run;
    } cases[] = {
        {"code frame ReadBit",
         codeFrame(1, byteOut([](auto& mk, uint8_t& v) { return mk.ReadBit(0, 0, v); }))},
        {"code frame ReadCodeByte",
         codeFrame(1, byteOut([](auto& mk, uint8_t& v) { return mk.ReadCodeByte(0, v); }))},
        {"code frame ReadXdataPage",
         codeFrame(256, buffer(256, [](auto& mk, QByteArray& b) { return mk.ReadXdataPage(1, b); }))},
        {"code frame ReadCodePage",
         codeFrame(256,
                   buffer(256, [](auto& mk, QByteArray& b) { return mk.ReadCodePage(0x20, b); }))},
        {"code frame FillVerifyXdataPage",
         codeFrame(256, buffer(256, [](auto& mk, QByteArray& b) {
                       return mk.FillVerifyXdataPage(1, 0x55, b);
                   }))},
        {"code frame AddressTestXdataPage",
         codeFrame(256, buffer(256, [](auto& mk, QByteArray& b) {
                       return mk.AddressTestXdataPage(1, b);
                   }))},
        {"code frame I2cRead64", codeFrame(65, buffer(64, [](auto& mk, QByteArray& b) {
                                               bool acked = false;
                                               return mk.I2cRead64(0, b, acked) && acked;
                                           }))},
        {"code frame ReadClock", codeFrame(9, buffer(8, [](auto& mk, QByteArray& b) {
                                               bool acked = false;
                                               return mk.ReadClock(0, b, acked) && acked;
                                           }))},
        {"code frame IndicatorDataXdata", codeFrame(1, [](auto& mk, bool whole, bool& outputs) {
             bool ok = true; // a cut reply leaves it
             const bool r = mk.IndicatorDataXdata(0, 0x41, ok);
             outputs = whole || ok;
             return r;
         })},
        {"built-in TestRam", codeFrame(6, [](auto& mk, bool whole, bool& outputs) {
             QByteArray r;
             const bool ok = mk.TestRam(0x0000, 0x00FF, r, nullptr);
             outputs = r == QByteArray(6, whole ? '\x01' : '\0');
             return ok;
         })},
        {"built-in TestJournalChip", codeFrame(4, [](auto& mk, bool whole, bool& outputs) {
             QByteArray r;
             const bool ok = mk.TestJournalChip(r, nullptr);
             outputs = r == QByteArray(4, whole ? '\x02' : '\0');
             return ok;
         })},
        {"built-in WriteFlashBlock", codeFrame(1, [](auto& mk, bool, bool& outputs) {
             int status = -1;
             const bool ok = mk.WriteFlashBlock(1, 6, 200, QByteArray(64, '\x11'), status);
             outputs = status == 0;
             return ok;
         })},

        {"Q47 ReadPorts", q47Byte(q47::CmdPorts, [](auto& l, uint8_t& o) {
             return l.ReadPorts(1, o);
         })},
        {"Q47 EraseSector", q47Byte(q47::CmdErase, [](auto& l, uint8_t& o) {
             return l.EraseSector(3, o);
         })},
        {"Q47 TestRam", q47Byte(q47::CmdTestRam, [](auto& l, uint8_t& o) {
             return l.TestRam(1, 0x55, o);
         })},
        {"Q47 TestFlash", q47Byte(q47::CmdTestFlash, [](auto& l, uint8_t& o) {
             return l.TestFlash(1, 2, o);
         })},
        {"Q47 FillJournalChip", q47Byte(q47::CmdFillJournal, [](auto& l, uint8_t& o) {
             return l.FillJournalChip(0x5A, 1, o);
         })},
        {"Q47 TimerCommand", q47Byte(q47::CmdClock, [](auto& l, uint8_t& o) {
             return l.TimerCommand(1, 0x30, o);
         })},
        {"Q47 TestBfpLink",
         q47Byte(q47::CmdBfpLink, [](auto& l, uint8_t& o) { return l.TestBfpLink(o); })},
        {"Q47 IndicatorStatus",
         q47Byte(q47::CmdIndicator, [](auto& l, uint8_t& o) { return l.IndicatorStatus(o); })},
        {"Q47 IndicatorWrite", q47Byte(q47::CmdIndicator, [](auto& l, uint8_t& o) {
             return l.IndicatorWrite(QByteArray(12, '\0'), o);
         })},
        {"Q47 WriteFlashBlock", q47Answer(q47::CmdWriteFlash, [](auto& l, bool whole, bool& out) {
             bool failed = true;
             const bool ok = l.WriteFlashBlock(0x4000, 1, QByteArray(64, 'x'), failed);
             out = failed != whole;
             return ok;
         })},
        {"Q47 ReadFlashBlock", q47Answer(q47::CmdReadFlash, [kept](auto& l, bool whole, bool& out) {
             QByteArray buf = kept;
             const bool ok = l.ReadFlashBlock(0x4000, 1, buf);
             out = whole ? buf.size() == 64 : buf == kept;
             return ok;
         })},
        {"Q47 ReadClock", q47Answer(q47::CmdClock, [kept](auto& l, bool whole, bool& out) {
             QByteArray buf = kept;
             uint8_t status = 0xEE;
             const bool ok = l.ReadClock(buf, status);
             out = whole ? buf.size() == 8 && status == 0 : buf == kept && status == 0xEE;
             return ok;
         })},
        {"Q47 GetDeviceName", q47Answer(q47::CmdDeviceName, [](auto& l, bool whole, bool& out) {
             l.DeviceName = QStringLiteral("kept");
             const bool ok = l.GetDeviceName();
             out = (l.DeviceName == "kept") != whole;
             return ok;
         })},

        {"adapter programming enable",
         adapterAnswer({.kind = {}, .instruction = QByteArray::fromHex("ac53")})},
        {"adapter page read", adapterAnswer({.kind = {}, .page = 3, .chunk = 2})},

        {"register firmware ReadKkmBlock32",
         [](Cut cut) {
             Bench b(Model::Tr52_01, {});
             b.rig.board52()->journal().bytes()[BenchRig::kStationNumberCell] = 0;
             b.rig.flash().program(6, 0x2000, 0x42);
             b.rig.startRegisterFirmware();
             if (cut != Cut::Whole)
                 b.rig.registerStation().replyFaults.replyLimit = cut == Cut::OneShort ? 33 : 0;
             KkmLink link(b.platform, KkmLinkSettings::boardBench52TR01());
             EXPECT_TRUE(link.OpenPlainPort(1));
             link.KkmNetAddress = 0;
             uint8_t data[32];
             std::fill(std::begin(data), std::end(data), 0x77);
             const bool ok = link.ReadKkmBlock32(0x2000, 6, data);
             return Outcome{ok, data[0] == (cut == Cut::Whole ? 0x42 : 0x77), link.LastError};
         }},

        {"fiscal frames, fast form",
         [kept](Cut cut) {
             Bench b(Model::Tr52_01, signature::CodeFrameService);
             BfpMonitor mon(b.platform, BfpPins::P32P33);
             EXPECT_TRUE(mon.OpenMonitorPort(1));
             mon.SetMonitorBaud115200();
             if (cut != Cut::Whole)
                 b.monitor().replyLimit = cut == Cut::OneShort ? 64 : 0;
             QByteArray data = kept;
             uint8_t err = 0;
             const bool ok = mon.I2cRead256(0, data, err);
             return Outcome{ok, cut == Cut::Whole ? data == b.fiscal256() : data == kept,
                            ok ? 0 : err == BfpErrNoReply ? ErrAnswer : -1};
         }},
        {"fiscal frames, slow form",
         [kept](Cut cut) {
             Bench b(Model::Tr52, signature::CodeFrameService);
             KkmLink link(b.platform, KkmLinkSettings::firmwareDesk52TR());
             EXPECT_TRUE(link.OpenPlainPort(1));
             if (cut != Cut::Whole)
                 b.monitor().replyLimit = cut == Cut::OneShort ? 63 : 0;
             QByteArray data = kept;
             uint8_t err = 0;
             bool restart = true;
             const bool ok =
                 BfpSlowMonitor(link, BfpPins::P34P35).I2cRead256(0, data, restart, err);
             return Outcome{ok, cut == Cut::Whole ? data == b.fiscal256() : data == kept,
                            ok ? 0 : err == BfpErrNoReply ? ErrAnswer : -1};
         }},

        {"EKLZ GetStatus kind 1", eklzStatus(1, 20)},
        {"EKLZ GetStatus kind 2", eklzStatus(2, 26)},
        {"EKLZ GetEklzNumber", eklzText(4, [](auto& l, QString& t) { return l.GetEklzNumber(t); })},
        {"EKLZ GetKpkCounter", eklzText(3, [](auto& l, QString& t) { return l.GetKpkCounter(t); })},
        {"EKLZ ReadArchivePage", eklzReply(528, true, [](auto& l, bool, bool& out) {
             out = true;
             return l.ReadArchivePage(5);
         })},
        {"EKLZ ReadServiceBlock", eklzReply(132, false, [](auto& l, bool, bool& out) {
             out = true;
             return l.ReadServiceBlock();
         })},
    };
    for (const Case& c : cases) {
        for (Cut cut : {Cut::Whole, Cut::OneShort, Cut::FirstOnly}) {
            SCOPED_TRACE(std::string(c.name) + ", " + cutName(cut));
            const Outcome o = c.run(cut);
            EXPECT_EQ(o.ok, cut == Cut::Whole);
            EXPECT_TRUE(o.outputs);
            if (cut != Cut::Whole) {
                EXPECT_EQ(o.error, ErrAnswer);
            }
        }
    }
}
