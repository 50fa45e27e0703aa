/*
 * Turns benchsim's command line into BenchOptions and then sets up a BenchRig's starting state
 * from them: the CPU's flash image, the external flash, the station number and any injected
 * faults. parseBenchOptions only checks option syntax and ranges; the --fault texts it collects
 * are checked later, one by one, by applyFault against a rig that has already been built for the
 * chosen model. registerProgramFor is the one list of program images each model accepts:
 * parseBenchOptions uses it to refuse a wrong --program, and startingCpuImage and startingFlash
 * use it to fetch the image. applyFault tries each fault name against a fixed chain of handlers
 * (line, adapter, service firmware, then the model's board), and the first one that knows the name
 * applies it.
 */
#include "sim/benchsim/BenchOptions.h"

#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/q47/Q47Faults.h"

namespace kkm::sim {

QString benchUsage() {
    return QStringLiteral(
        "Usage: benchsim --model 52TR|52TR-01|Q47 --port N --folder DIR [--state DIR]\n"
        "                [--cpu service|register|blank] [--flash register|blank] [--program NAME]\n"
        "                [--station N] [--fault NAME[=VALUE]]...\n"
        "       benchsim --images DIR\n"
        "       benchsim --eklz ...   an EKLZ alone on the port (benchsim --eklz --help)\n"
        "\n"
        "Serves a simulated register board on a pseudo-terminal linked as DIR/ports/comN, at\n"
        "real line time, until SIGTERM or SIGINT; then removes the link.\n"
        "A port or a state folder that another bench or a run.sh holds is refused.\n"
        "\n"
        "  --model M       the register model\n"
        "  --port N        COM port number 1..99 of the link\n"
        "  --folder DIR    program folder that gets ports/comN\n"
        "  --state DIR     keeps CPU flash, external flash, journal chip, fiscal memory and\n"
        "                  clock chip in DIR between runs (written as the chips change);\n"
        "                  a fresh bench starts with the service firmware in the CPU\n"
        "  --cpu C         what the CPU's flash holds at the start: the service firmware\n"
        "                  (service, the default of a fresh bench: the code-frame firmware for\n"
        "                  52TR and 52TR-01, the command-set firmware of the Q47 test station\n"
        "                  for Q47), the register's program (register) or nothing (blank);\n"
        "                  overrides a kept state\n"
        "  --flash F       what the external flash holds at the start: the register's program\n"
        "                  as the suite writes it (register) or nothing (blank, the default of\n"
        "                  a fresh bench); overrides a kept state\n"
        "  --program NAME  the register program image of --cpu register and --flash register:\n"
        "                  VEL52tr_100.040 (the default of 52TR) or VEL52tr_110.040 on 52TR,\n"
        "                  VEL52tr_01.040 on 52TR-01, aq47.010 (the default) or aq47-01.010\n"
        "                  on Q47\n"
        "  --station N     the register's network number 0..15 (52TR, 52TR-01), kept in its\n"
        "                  journal chip; its program takes it when it starts\n"
        "  --images DIR    writes the service firmware and register program images that the\n"
        "                  programs load (*.052, *.040, *.010) and the reference BFP7.bin of\n"
        "                  the fiscal-memory block's program (what the bench's block holds)\n"
        "                  into DIR, then stops\n"
        "  --fault F       injects a fault (repeatable):\n"
        "      baud-mismatch         the bench's side of the line runs at another speed than\n"
        "                            the program's port: every byte garbles, both ways\n"
        "      adapter-silent        the programmer adapter answers nothing\n"
        "      adapter-no-enable     the CPU never enables programming (no 69h)\n"
        "      adapter-echo=P        wrong echo to the start frame of CPU page P\n"
        "      adapter-check=P:C     wrong check byte on chunk C (0..3) of page P\n"
        "      adapter-garble=P:C    a garbled answer to chunk C of page P\n"
        "      cpu-weak-page=P       CPU page P (0..31) keeps one cell erased when written:\n"
        "                            it reads back different from what was written\n"
        "  The code-frame service firmware (every model; on Q47 the one that the\n"
        "  fiscal-memory service and the software service use); silent-after, reply-limit,\n"
        "  reply-delay and noise reach the register's own firmware (52TR, 52TR-01) and the\n"
        "  command-set firmware of the Q47 test station as well:\n"
        "      silent-after=N        the firmware answers N requests, then nothing\n"
        "      acceptance=HH         sends HH in place of the acceptance byte 01h\n"
        "      reply-limit=N         at most N bytes after the acceptance byte per request\n"
        "                            (the register's firmware: after the echo of a block\n"
        "                            request)\n"
        "      reply-delay=MS        every answer starts MS milliseconds late\n"
        "      noise=N               every Nth byte from the board is garbled\n"
        "      fiscal-unsteady=AAAA  fiscal-memory block cell AAAA reads another value each\n"
        "                            time: the memory 0000-7FFF, the block's program 8000-87FF\n"
        "                            (repeatable: every cell given does)\n"
        "      fiscal-sda-stuck      the fiscal-memory block's data line held low\n"
        "  52TR and 52TR-01 faults:\n"
        "      sda-stuck, scl-stuck  a line of the journal chip's I2C bus held low\n"
        "      no-journal, no-clock, no-fiscal   the chip does not answer\n"
        "      ram-cell=AAAA:HH      RAM cell AAAA always reads HH\n"
        "      ram-bit=B:0|1         RAM data bit B stuck low or high\n"
        "      ram-address=N:0|1     RAM address line N stuck (cells alias)\n"
        "      flash-address=N:0|1   flash address line N stuck\n"
        "      flash-select=N:0|1    sector-select line N (0..2) stuck\n"
        "      unerasable=S          flash sector S will not erase\n"
        "      stuck-key=C:R         key at column C, row R reads pressed\n"
        "      busy-display=N        display N (0 cashier, 1 customer) always busy\n"
        "      clock-stopped         the clock chip does not run\n"
        "      clock-rate=R          the clock runs R times as fast (0.9 slow, 1.1 fast)\n"
        "      p0=HH                 external devices pull P0 to HH\n"
        "  Q47 faults (reply-limit on the command-set firmware of the test station: every\n"
        "  answer keeps only N bytes after its length byte):\n"
        "      bad-echo, bad-check   every echo / every answer check is wrong\n"
        "      status=CC:HH          command CC (hex) answers with status HH\n"
        "      sda-stuck, scl-stuck  the journal chip's bus fails (status 2, 1)\n"
        "      no-journal, no-clock, no-fiscal, no-display   the device does not answer\n"
        "      journal-cell=AAAA     journal cell AAAA (hex) will not hold what is written\n"
        "      ram-cell=AAAA:HH      RAM cell AAAA always reads HH\n"
        "      ram-bit=B:0           RAM data bit B stuck low\n"
        "      ram-address=N:0       RAM address line N (0..14) stuck low\n"
        "      flash-address=N:0     flash address line N (0..16) stuck low\n"
        "      flash-bit=B:0         flash data bit B stuck low\n"
        "      unerasable=S          flash sector S (0..7) will not erase\n"
        "      no-jumper             jumper X1 missing: the flash neither erases nor programs\n"
        "      stuck-key=C:R         key at scan column C (0..6), sense line R (0..4) pressed\n"
        "      clock-stopped         the clock chip does not run\n"
        "      clock-rate=R          the clock runs R times as fast (0.9 slow, 1.1 fast)\n"
        "      name=TEXT             the firmware reports TEXT as its name\n"
        "  --help          this text\n");
}

// Reads from index 1, past the program's own name. An option given twice keeps its last value,
// except --fault, which adds one entry each time. The model, port and folder are checked only
// after the whole loop, so their order on the line does not matter.
bool parseBenchOptions(const QStringList& args, BenchOptions& out, QString& error) {
    bool haveModel = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the option's value and moves i past it. A value is never
        // checked for a leading dash: "--port --folder" takes "--folder" as the port, which then
        // fails toInt and is refused as out of range.
        const auto value = [&](QString& v) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            v = args[++i];
            return true;
        };
        QString v;
        // Returns at once, so anything after --help, even an unknown option, is never looked at.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.help = true;
            return true;
        } else if (a == QLatin1String("--model")) {
            if (!value(v))
                return false;
            const auto m = parseModel(v);
            if (!m) {
                error = QStringLiteral("unknown model %1").arg(v);
                return false;
            }
            out.model = *m;
            haveModel = true;
        } else if (a == QLatin1String("--port")) {
            if (!value(v))
                return false;
            bool ok = false;
            // toInt rejects anything that is not wholly a number, and the range check rejects a
            // number like 0 or 100. The port is stored even when it is refused, but the false
            // return stops the caller.
            out.port = v.toInt(&ok);
            if (!ok || out.port < 1 || out.port > 99) {
                error = QStringLiteral("port must be 1..99");
                return false;
            }
        } else if (a == QLatin1String("--folder")) {
            if (!value(out.folder))
                return false;
        } else if (a == QLatin1String("--state")) {
            if (!value(out.state))
                return false;
        } else if (a == QLatin1String("--cpu")) {
            if (!value(v))
                return false;
            // Kept as text: startingCpuImage compares the same three spellings.
            if (v != QLatin1String("service") && v != QLatin1String("register") &&
                v != QLatin1String("blank")) {
                error = QStringLiteral("--cpu must be service, register or blank");
                return false;
            }
            out.cpu = v;
        } else if (a == QLatin1String("--flash")) {
            if (!value(v))
                return false;
            if (v != QLatin1String("register") && v != QLatin1String("blank")) {
                error = QStringLiteral("--flash must be register or blank");
                return false;
            }
            out.flash = v;
        } else if (a == QLatin1String("--program")) {
            if (!value(out.program))
                return false;
        } else if (a == QLatin1String("--station")) {
            if (!value(v))
                return false;
            bool ok = false;
            out.station = v.toInt(&ok);
            if (!ok || out.station < 0 || out.station > 15) {
                error = QStringLiteral("--station must be 0..15");
                return false;
            }
        } else if (a == QLatin1String("--images")) {
            if (!value(out.images))
                return false;
        } else if (a == QLatin1String("--fault")) {
            if (!value(v))
                return false;
            // Collected unchecked; a bad fault name or value only shows when applyFault runs on
            // the rig.
            out.faults << v;
        } else {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    // --images needs no model, port or folder, so none of the checks below apply to it.
    if (!out.images.isEmpty())
        return true;
    // A port still 0 here counts as not given, since the --port branch refuses 0.
    if (!haveModel || out.port == 0 || out.folder.isEmpty()) {
        error = QStringLiteral("--model, --port and --folder are required");
        return false;
    }
    // Checked only once the model is known. For example, --model Q47 --program VEL52tr_100.040 is
    // refused, because the Q47 list holds only the aq47 images.
    if (!out.program.isEmpty() && registerProgramFor(out.model, out.program).isEmpty()) {
        error = QStringLiteral("--program %1 is no register program of model %2")
                    .arg(out.program, modelName(out.model));
        return false;
    }
    return true;
}

// Fails on any rig without a Board52, which covers every Q47 rig. The station is kept as one byte
// in the journal chip's memory, where the register's program reads it; 0..15 always fits in a
// char.
bool applyStation(BenchRig& rig, int station, QString& error) {
    Board52* board = rig.board52();
    if (!board) {
        error = QStringLiteral("--station needs model 52TR or 52TR-01");
        return false;
    }
    board->journal().bytes()[BenchRig::kStationNumberCell] = static_cast<char>(station);
    return true;
}

namespace {

// Parses in the given base and accepts only lo..hi. out is written even when the text is refused.
// With base 16, "1F" gives 31, and "80" gives 128.
bool number(const QString& text, int base, int lo, int hi, int& out) {
    bool ok = false;
    out = text.toInt(&ok, base);
    return ok && out >= lo && out <= hi;
}

// "N:L" with N in lo..hi and L 0 or 1.
bool lineLevel(const QString& text, int hi, int& line, bool& high) {
    const QStringList p = text.split(QLatin1Char(':'));
    int level = 0;
    if (p.size() != 2 || !number(p[0], 10, 0, hi, line) || !number(p[1], 10, 0, 1, level))
        return false;
    high = level == 1;
    return true;
}

} // namespace

// An empty program picks the model's first name as its default. A name outside the model's list
// gives an empty array, which parseBenchOptions treats as a refusal and startingFlash treats as
// nothing to copy.
QByteArray registerProgramFor(Model model, const QString& program) {
    QStringList names;
    switch (model) {
    case Model::Tr52:
        names = {QStringLiteral("VEL52tr_100.040"), QStringLiteral("VEL52tr_110.040")};
        break;
    case Model::Tr52_01:
        names = {QStringLiteral("VEL52tr_01.040")};
        break;
    case Model::Q47:
        names = {QStringLiteral("aq47.010"), QStringLiteral("aq47-01.010")};
        break;
    }
    const QString name = program.isEmpty() ? names.first() : program;
    return names.contains(name) ? fixtureImageNamed(name) : QByteArray();
}

// "blank" gives an erased CPU flash, every byte 0xFF. "register" gives the register image cut to
// the CPU's flash size, which is the low part of the image that startingFlash skips. Any other
// text, such as "service", gives the model's service firmware.
QByteArray startingCpuImage(Model model, const QString& cpu, const QString& program) {
    if (cpu == QLatin1String("blank"))
        return QByteArray(Cpu::kFlashSize, char(0xFF));
    if (cpu == QLatin1String("register"))
        return registerProgramFor(model, program).left(Cpu::kFlashSize);
    const char* name = model == Model::Q47       ? "kia_velq47.052"
                       : model == Model::Tr52_01 ? "kia52tr_01.052"
                                                 : "kia52tr.052";
    return fixtureImageNamed(QString::fromLatin1(name));
}

// The whole external flash is erased first, so any value but "register" leaves it blank, and
// "register" overwrites only the sectors it copies.
void startingFlash(BenchRig& rig, const QString& flash, const QString& program) {
    QByteArray& bytes = rig.flash().bytes();
    bytes.fill(char(0xFF));
    if (flash != QLatin1String("register"))
        return;
    // Image 0000h-FFFFh goes to the first bank, 10000h-1FFFFh to the second, each from 2000h:
    // below it the image holds the CPU's program, which the writer leaves out.
    const QByteArray image = registerProgramFor(rig.model(), program);
    // The sector each half of the image goes to. On Q47 the halves swap, with the first half in
    // sector 1 and the second in sector 0; on the other models they go to sectors 6 and 7.
    const int banks[2] = {rig.model() == Model::Q47 ? 1 : 6, rig.model() == Model::Q47 ? 0 : 7};
    constexpr int kFrom = 0x2000;
    // A half is copied only when the image reaches its end. For example, an image only one sector
    // long fills the first bank and leaves the second erased. In each copied half, the sector's
    // bytes below kFrom keep the erased 0xFF.
    for (int half = 0; half < 2 && (half + 1) * ExternalFlash::kSectorSize <= image.size(); ++half)
        bytes.replace(banks[half] * ExternalFlash::kSectorSize + kFrom,
                      ExternalFlash::kSectorSize - kFrom,
                      image.mid(half * ExternalFlash::kSectorSize + kFrom,
                                ExternalFlash::kSectorSize - kFrom));
}

namespace {

// The programmer adapter's and the CPU's faults, on every model. False when `name` is not one of
// them.
bool applyAdapterFault(BenchRig& rig, const QString& name, const QString& v, bool& ok) {
    using Kind = ProgrammerAdapter::FaultKind;
    // Returns true for any name it knows even when the value is bad; ok tells the caller whether
    // the value parsed.
    ProgrammerAdapter& adapter = rig.adapter();
    int page = 0, chunk = 0;
    // "P:C", with page P in 0..31 and chunk C in 0..3, both decimal; for example "5:2" gives page
    // 5, chunk 2.
    const auto pageChunk = [&] {
        const QStringList p = v.split(QLatin1Char(':'));
        return p.size() == 2 && number(p[0], 10, 0, 31, page) && number(p[1], 10, 0, 3, chunk);
    };
    // These two take no value, and a value given to them is ignored.
    if (name == QLatin1String("adapter-silent")) {
        adapter.silent = true;
    } else if (name == QLatin1String("adapter-no-enable")) {
        adapter.setNoEnable(true);
    } else if (name == QLatin1String("adapter-echo")) {
        // Each of these three pushes one more entry, so repeated --fault options build a list of
        // faults.
        ok = number(v, 10, 0, 31, page);
        if (ok)
            adapter.faults.push_back({Kind::WrongEcho, page, -1, 1});
    } else if (name == QLatin1String("adapter-check")) {
        ok = pageChunk();
        if (ok)
            adapter.faults.push_back({Kind::WrongCheck, page, chunk, 1});
    } else if (name == QLatin1String("adapter-garble")) {
        ok = pageChunk();
        if (ok)
            adapter.faults.push_back({Kind::Garble, page, chunk, 1});
    } else if (name == QLatin1String("cpu-weak-page")) {
        // Pages are 256 bytes, so the highest page is the CPU flash size divided by 256, less one.
        ok = number(v, 10, 0, Cpu::kFlashSize / 256 - 1, page);
        if (ok)
            rig.cpu().weakPages.insert(page);
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace {

// The faults of the code-frame service firmware's side of the line and of the fiscal-memory block
// behind it, on every model. False when `name` is not one of them.
bool applyMonitorFault(MonitorFaults& mf, FiscalBlock& fiscal, const QString& name,
                       const QString& v, bool& ok) {
    // Works like applyAdapterFault: true for a known name, with ok set from the value. The values
    // are written straight into the firmware's fault settings, so a later fault of the same name
    // replaces an earlier one.
    int n = 0;
    if (name == QLatin1String("silent-after")) {
        ok = number(v, 10, 0, 1 << 30, mf.silentAfterFrames);
    } else if (name == QLatin1String("acceptance")) {
        // The acceptance byte is hex: "FF" gives 255.
        ok = number(v, 16, 0, 255, mf.acceptanceByte);
    } else if (name == QLatin1String("reply-limit")) {
        ok = number(v, 10, 0, 1 << 30, mf.replyLimit);
    } else if (name == QLatin1String("reply-delay")) {
        // Parsed into n and stored only when it is in range, up to 600000 ms.
        ok = number(v, 10, 0, 600000, n);
        if (ok)
            mf.replyDelayMs = n;
    } else if (name == QLatin1String("noise")) {
        // Starts at 1, so noise=0 is refused.
        ok = number(v, 10, 1, 1 << 30, mf.noiseEvery);
    } else if (name == QLatin1String("fiscal-unsteady")) {
        // Hex. Cells from 8000h up address the block's program, so the top is 8000h plus the
        // program size, less one. Each cell given is added to a set.
        ok = number(v, 16, 0, 0x8000 + FiscalBlock::kProgramSize - 1, n);
        if (ok)
            fiscal.unsteadyCells.insert(n);
    } else {
        return false;
    }
    return true;
}

// The faults of every firmware's answers: on model Q47 they reach both service firmwares, on
// models 52TR and 52TR-01 the service firmware and the register's own.
bool everyFirmware(const QString& name) {
    // The names that must reach the register's own firmware or the Q47 test station as well, not
    // just the code-frame service firmware.
    return name == QLatin1String("silent-after") || name == QLatin1String("reply-delay") ||
           name == QLatin1String("reply-limit") || name == QLatin1String("noise");
}

} // namespace

// Splits at the first '='. "ram-cell=1234:AB" gives name ram-cell and value 1234:AB;
// "clock-stopped" gives an empty value, and a value given to a fault that takes none is ignored.
bool applyFault(BenchRig& rig, const QString& fault, QString& error) {
    const int eq = fault.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? fault : fault.left(eq);
    const QString v = eq < 0 ? QString() : fault.mid(eq + 1);
    bool ok = true;
    const auto done = [&] {
        if (!ok)
            error = QStringLiteral("bad value in --fault %1").arg(fault);
        return ok;
    };
    // The line fault comes first and works on every model.
    if (name == QLatin1String("baud-mismatch")) {
        rig.line().baudMismatch = true;
        return true;
    }
    if (applyAdapterFault(rig, name, v, ok))
        return done();
    // Q47 code-frame faults. A fault that every firmware shares, once its value parses, is also
    // passed as its whole text to applyQ47Fault. That call's result becomes the answer.
    if (Q47CodeFrameBoard* codeFrame = rig.q47CodeFrameBoard()) {
        if (applyMonitorFault(codeFrame->monitorFaults(), codeFrame->fiscal(), name, v, ok)) {
            if (ok && everyFirmware(name))
                return applyQ47Fault(*rig.q47Board(), fault, error);
            return done();
        }
    }
    // Every other name on Q47 is left to applyQ47Fault, which sets its own error for a name it
    // does not know.
    if (Q47Board* q47 = rig.q47Board())
        return applyQ47Fault(*q47, fault, error);
    Board52* board = rig.board52();
    if (!board) {
        error = QStringLiteral("no faults for this model yet");
        return false;
    }
    // On 52TR boards the shared faults are copied from the service firmware's settings to the
    // register's own. All four values are copied each time, so a value set by an earlier --fault
    // is copied again with the new one.
    if (applyMonitorFault(board->monitorFaults(), board->fiscal(), name, v, ok)) {
        if (ok && everyFirmware(name)) {
            ReplyFaults& station = rig.registerStation().replyFaults;
            const ReplyFaults& monitor = board->monitorFaults();
            station.silentAfterFrames = monitor.silentAfterFrames;
            station.replyLimit = monitor.replyLimit;
            station.replyDelayMs = monitor.replyDelayMs;
            station.noiseEvery = monitor.noiseEvery;
        }
        return done();
    }
    // Scratch values for the faults whose value has two parts.
    int n = 0, m = 0;
    if (name == QLatin1String("sda-stuck")) {
        board->journalBus().setSdaStuckLow(true);
    } else if (name == QLatin1String("scl-stuck")) {
        board->journalBus().setSclStuckLow(true);
    } else if (name == QLatin1String("fiscal-sda-stuck")) {
        board->fiscalBus().setSdaStuckLow(true);
    } else if (name == QLatin1String("no-journal")) {
        board->journal().absent = true;
    } else if (name == QLatin1String("no-clock")) {
        board->clockChip().absent = true;
    } else if (name == QLatin1String("no-fiscal")) {
        board->fiscal().absent = true;
    } else if (name == QLatin1String("ram-cell")) {
        const QStringList p = v.split(QLatin1Char(':'));
        // Both parts are hex: "1234:AB" makes RAM cell 1234h always read ABh. A second fault on
        // the same cell replaces its value.
        ok = p.size() == 2 && number(p[0], 16, 0, 0x7FFF, n) && number(p[1], 16, 0, 255, m);
        if (ok)
            board->ramFaults().stuckCells[static_cast<uint16_t>(n)] = static_cast<uint8_t>(m);
    } else if (name == QLatin1String("ram-bit")) {
        // Bit B is in 0..7.
        ok = lineLevel(v, 7, board->ramFaults().stuckBit, board->ramFaults().stuckBitHigh);
    } else if (name == QLatin1String("ram-address")) {
        // The highest line each fault accepts: RAM address 14, flash address 15, sector select 2.
        ok = lineLevel(v, 14, board->ramFaults().addressLine, board->ramFaults().addressLineHigh);
    } else if (name == QLatin1String("flash-address")) {
        ok = lineLevel(v, 15, board->flashFaults().addressLine,
                       board->flashFaults().addressLineHigh);
    } else if (name == QLatin1String("flash-select")) {
        ok = lineLevel(v, 2, board->flashFaults().selectLine, board->flashFaults().selectLineHigh);
    } else if (name == QLatin1String("unerasable")) {
        // Sectors of the rig's external flash, 0..7; each one given is added to a set.
        ok = number(v, 10, 0, 7, n);
        if (ok)
            rig.flash().unerasableSectors.insert(n);
    } else if (name == QLatin1String("stuck-key")) {
        const QStringList p = v.split(QLatin1Char(':'));
        // Column and row are both decimal, 0..7; each key given is added to a set.
        ok = p.size() == 2 && number(p[0], 10, 0, 7, n) && number(p[1], 10, 0, 7, m);
        if (ok)
            board->keys().stuck.insert({n, m});
    } else if (name == QLatin1String("busy-display")) {
        // The display number must be 0 or 1, so display(n) is only reached with n in that range.
        ok = number(v, 10, 0, 1, n);
        if (ok)
            board->display(n).alwaysBusy = true;
    } else if (name == QLatin1String("clock-stopped")) {
        board->clockChip().stopped = true;
    } else if (name == QLatin1String("clock-rate")) {
        // Any non-negative decimal is accepted, including 0. The rate is stored even when the text
        // does not parse, but done() then reports the error.
        board->clockChip().rate = v.toDouble(&ok);
        ok = ok && board->clockChip().rate >= 0;
    } else if (name == QLatin1String("p0")) {
        // A hex byte, 00..FF.
        ok = number(v, 16, 0, 255, n);
        if (ok)
            board->p0External = static_cast<uint8_t>(n);
    } else {
        // Reached only on 52TR boards, after every other handler in the chain has passed the name
        // on.
        error = QStringLiteral("unknown fault %1").arg(name);
        return false;
    }
    // Sets the error that names the whole fault text whenever its value was refused.
    return done();
}

} // namespace kkm::sim
