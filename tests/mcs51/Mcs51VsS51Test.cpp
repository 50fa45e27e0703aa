// Random 8051 code (straight lines with forward jumps and branches) run on the core and on the
// s51 simulator (sdcc-ucsim): registers, internal RAM, SFRs, PC and cycle counts must agree.

#include "tests/mcs51/TestBus.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kkm::sim::test {
namespace {

// How an opcode's operand bytes are drawn.
enum class Ops {
    None,
    Imm,
    Dir,
    Bit,
    Rel,
    DirImm,
    DirDir,
    DirRel,
    ImmRel,
    BitRel,
    Imm16,
    Addr11, // AJMP
    Addr16, // LJMP
    Skip
};

Ops operandsOf(uint8_t op) {
    const int lo = op & 0x0F, hi = op >> 4;
    if (lo >= 4) {
        switch (hi) {
        case 0x0:
        case 0x1:
        case 0xC:
        case 0xE:
        case 0xF:
            return lo == 5 ? Ops::Dir : Ops::None;
        case 0x2:
        case 0x3:
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x9:
            return lo == 4 ? Ops::Imm : lo == 5 ? Ops::Dir : Ops::None;
        case 0x7:
            return lo == 5 ? Ops::DirImm : Ops::Imm;
        case 0x8:
            return lo == 4 ? Ops::None : lo == 5 ? Ops::DirDir : Ops::Dir;
        case 0xA:
            // A5h is undefined: s51 and the core need not agree on it.
            return lo == 4 ? Ops::None : lo == 5 ? Ops::Skip : Ops::Dir;
        case 0xB:
            return lo == 5 ? Ops::DirRel : Ops::ImmRel;
        default: // 0xD
            return lo == 4 || lo == 6 || lo == 7 ? Ops::None : lo == 5 ? Ops::DirRel : Ops::Rel;
        }
    }
    if (lo == 1)
        return op & 0x10 ? Ops::Skip : Ops::Addr11; // ACALL left out, AJMP forward
    switch (op) {
    case 0x00:
    case 0x03:
    case 0x13:
    case 0x23:
    case 0x33:
    case 0x83:
    case 0x93:
    case 0xA3:
    case 0xB3:
    case 0xC3:
    case 0xD3:
        return Ops::None;
    case 0x10:
    case 0x20:
    case 0x30:
        return Ops::BitRel;
    case 0x80:
    case 0x40:
    case 0x50:
    case 0x60:
    case 0x70:
        return Ops::Rel;
    case 0x90:
        return Ops::Imm16;
    case 0x02:
        return Ops::Addr16;
    case 0xA0:
    case 0xB0:
    case 0x72:
    case 0x82:
    case 0x92:
    case 0xA2:
    case 0xB2:
    case 0xC2:
    case 0xD2:
        return Ops::Bit;
    case 0xC0:
    case 0xD0:
    case 0x42:
    case 0x52:
    case 0x62:
        return Ops::Dir;
    case 0x43:
    case 0x53:
    case 0x63:
        return Ops::DirImm;
    default:
        // Calls, returns, JMP @A+DPTR (12, 22, 32, 73) and MOVX (E0, E2, E3, F0, F2, F3).
        return Ops::Skip;
    }
}

struct Instr {
    std::vector<uint8_t> bytes;
    int relAt = -1; // index of the relative offset byte
    enum { Rel, Abs11, Abs16 } kind = Rel;
    int target = 0; // instruction the branch goes to (the sequence's end at most)
};

struct Sequence {
    uint16_t start = 0;
    uint16_t end = 0;     // the SJMP $ that closes it
    bool setIram = false; // else the internal RAM goes on from the sequence before
    std::array<uint8_t, 256> iram{};
    uint8_t a = 0, b = 0, psw = 0, sp = 0, dpl = 0, dph = 0;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {
        for (int op = 0; op < 256; ++op)
            if (operandsOf(uint8_t(op)) != Ops::Skip)
                opcodes_.push_back(uint8_t(op));
    }

    size_t opcodeCount() const { return opcodes_.size(); }

    // Writes one sequence at `at` into `code`; returns it with a random starting state.
    Sequence make(uint16_t at, std::vector<uint8_t>& code) {
        const int n = 8 + int(rng_() % 20);
        std::vector<Instr> instrs;
        for (int i = 0; i < n; ++i)
            instrs.push_back(instr(i, n));
        Sequence s;
        s.start = at;
        std::vector<uint16_t> addr(size_t(n) + 1);
        uint16_t pc = at;
        for (int i = 0; i < n; ++i) {
            addr[size_t(i)] = pc;
            pc = uint16_t(pc + instrs[size_t(i)].bytes.size());
        }
        addr[size_t(n)] = pc;
        s.end = pc;
        for (int i = 0; i < n; ++i) {
            Instr& in = instrs[size_t(i)];
            if (in.relAt >= 0) {
                const int next = addr[size_t(i)] + int(in.bytes.size());
                const uint16_t to = addr[size_t(in.target)];
                if (in.kind == Instr::Rel) {
                    in.bytes[size_t(in.relAt)] = uint8_t(to - next);
                } else if (in.kind == Instr::Abs16) {
                    in.bytes[1] = uint8_t(to >> 8);
                    in.bytes[2] = uint8_t(to);
                } else if ((to & 0xF800) == (next & 0xF800)) {
                    in.bytes[0] = uint8_t(((to >> 3) & 0xE0) | 0x01);
                    in.bytes[1] = uint8_t(to);
                } else {
                    in.bytes = {0x00, 0x00}; // AJMP cannot leave its 2 KB page: two NOPs
                }
            }
            for (size_t k = 0; k < in.bytes.size(); ++k)
                code[addr[size_t(i)] + k] = in.bytes[k];
        }
        code[s.end] = 0x80; // SJMP $
        code[uint16_t(s.end + 1)] = 0xFE;
        for (auto& v : s.iram)
            v = byte();
        s.a = byte();
        s.b = byte();
        s.sp = byte();
        s.dpl = byte();
        s.dph = byte();
        // P always shows the parity of A; s51 would keep a contrary value until A changes.
        s.psw = uint8_t((byte() & 0xFE) | (std::popcount(s.a) & 1));
        return s;
    }

private:
    uint8_t byte() { return uint8_t(rng_()); }

    // Direct operands: internal RAM or the SFRs that are plain storage on both simulators.
    // Left out, where s51 departs from the 8051 data sheet:
    // - PSW as the target of a byte write and P (PSW.0) as the target of a bit write: P always
    //   shows the parity of A, while s51 keeps a written P until A changes;
    // - RS0 and RS1 (PSW.3, PSW.4) as the target of a bit write: s51 goes on using the old
    //   register bank (it switches banks on byte writes of PSW only).
    uint8_t direct(bool written) {
        static const uint8_t sfrs[] = {0xE0, 0xF0, 0x81, 0x82, 0x83, 0xD0};
        if (rng_() % 5 == 0)
            return sfrs[rng_() % (written ? 5 : 6)];
        return uint8_t(rng_() % 0x80);
    }
    uint8_t bit(bool written) {
        static const uint8_t pswWritable[] = {0xD1, 0xD2, 0xD5, 0xD6, 0xD7};
        switch (rng_() % 12) {
        case 0:
            return uint8_t(0xE0 + rng_() % 8);
        case 1:
            return uint8_t(0xF0 + rng_() % 8);
        case 2:
            return written ? pswWritable[rng_() % 5] : uint8_t(0xD0 + rng_() % 8);
        default:
            return uint8_t(rng_() % 0x80);
        }
    }

    Instr instr(int i, int n) {
        Instr in;
        const uint8_t op = opcodes_[rng_() % opcodes_.size()];
        in.bytes.push_back(op);
        auto rel = [&] {
            in.relAt = int(in.bytes.size());
            in.bytes.push_back(0);
            in.target = i + 1 + int(rng_() % unsigned(n - i));
        };
        // Whether the direct byte or the bit operand is written.
        const int lo = op & 0x0F, row = op >> 4;
        const bool readOnly =
            op == 0x20 || op == 0x30 || op == 0x72 || op == 0x82 || op == 0xA0 || op == 0xB0 ||
            op == 0xA2 || op == 0xC0 ||
            (lo >= 4 && (row == 0x2 || row == 0x3 || row == 0x4 || row == 0x5 || row == 0x6 ||
                         row == 0x9 || row == 0xA || row == 0xB || row == 0xE));
        const bool written = !readOnly;
        switch (operandsOf(op)) {
        case Ops::Imm:
            in.bytes.push_back(byte());
            break;
        case Ops::Dir:
            in.bytes.push_back(direct(written));
            break;
        case Ops::Bit:
            in.bytes.push_back(bit(written));
            break;
        case Ops::Rel:
            rel();
            break;
        case Ops::DirImm:
            in.bytes.push_back(direct(written));
            in.bytes.push_back(byte());
            break;
        case Ops::DirDir: // source, destination
            in.bytes.push_back(direct(false));
            in.bytes.push_back(direct(true));
            break;
        case Ops::DirRel:
            in.bytes.push_back(direct(written));
            rel();
            break;
        case Ops::ImmRel:
            in.bytes.push_back(byte());
            rel();
            break;
        case Ops::BitRel:
            in.bytes.push_back(bit(written));
            rel();
            break;
        case Ops::Imm16:
            in.bytes.push_back(byte());
            in.bytes.push_back(byte());
            break;
        case Ops::Addr11:
            rel();
            in.kind = Instr::Abs11;
            break;
        case Ops::Addr16:
            rel();
            in.bytes.push_back(0);
            in.kind = Instr::Abs16;
            break;
        default:
            break;
        }
        return in;
    }

    std::mt19937 rng_;
    std::vector<uint8_t> opcodes_;
};

// The state both simulators model identically.
struct Outcome {
    uint16_t pc = 0;
    uint64_t cycles = 0;
    std::array<uint8_t, 256> iram{};
    std::array<uint8_t, 128> sfr{};
};

// SFRs compared: the ones the code touches and the peripherals' registers that must stay put.
const uint8_t kComparedSfrs[] = {0x80, 0x81, 0x82, 0x83, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                                 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8, 0xD0, 0xE0, 0xF0};

constexpr size_t kMarker = 7000000; // marker lines: kMarker + sequence number

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

std::string intelHex(const std::vector<uint8_t>& code, uint16_t from, uint16_t to) {
    std::string out;
    for (unsigned at = from; at < to; at += 16) {
        const unsigned len = std::min(16u, unsigned(to) - at);
        unsigned sum = len + (at >> 8) + (at & 0xFF);
        out += ":" + hex2(len) + hex2(at >> 8) + hex2(at) + "00";
        for (unsigned k = 0; k < len; ++k) {
            out += hex2(code[at + k]);
            sum += code[at + k];
        }
        out += hex2(0x100 - (sum & 0xFF)) + "\n";
    }
    return out + ":00000001FF\n";
}

// Reads `count` bytes of a hex dump starting at line `i`; each line is "0xADDR bytes... text".
bool readDump(const std::vector<std::string>& lines, size_t& i, uint8_t* out, unsigned count) {
    struct Row {
        unsigned addr;
        std::vector<std::string> tokens;
    };
    std::vector<Row> rows;
    // The command itself comes first (s51 echoes its script). A dump ends where the addresses
    // stop growing or leave its range.
    while (i < lines.size() && lines[i].rfind("dump", 0) == 0)
        ++i;
    while (i < lines.size() && lines[i].rfind("0x", 0) == 0) {
        std::istringstream ls(lines[i]);
        Row row;
        std::string a;
        ls >> a;
        row.addr = unsigned(std::stoul(a, nullptr, 16));
        if (!rows.empty() &&
            (row.addr <= rows.back().addr || row.addr - rows.front().addr >= count))
            break;
        std::string t;
        while (ls >> t)
            row.tokens.push_back(t);
        rows.push_back(row);
        ++i;
    }
    unsigned got = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const unsigned n = r + 1 < rows.size() ? rows[r + 1].addr - rows[r].addr
                                               : count - (rows[r].addr - rows.front().addr);
        for (unsigned k = 0; k < n && k < rows[r].tokens.size(); ++k) {
            const std::string& t = rows[r].tokens[k];
            if (rows[r].addr + k >= count || t.size() != 2 || !std::isxdigit(uint8_t(t[0])) ||
                !std::isxdigit(uint8_t(t[1])))
                return false;
            out[rows[r].addr + k] = uint8_t(std::stoul(t, nullptr, 16));
            ++got;
        }
    }
    return got == count;
}

bool writeFile(const QString& path, const std::string& text) {
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The s51 script for sequences [from, to): set each one's state, step it `steps` instructions
// and dump the internal RAM and the SFRs after a marker line.
std::string s51Script(const QString& hexPath, const std::vector<Sequence>& seqs,
                      const std::vector<int>& steps, size_t from, size_t to) {
    // s51 stops at a stack pointer wrapping from FFh to 00h, which an 8051 just does.
    std::string cmds = "set error stack off\nfile \"" + hexPath.toStdString() + "\"\n";
    for (size_t k = from; k < to; ++k) {
        const Sequence& s = seqs[k];
        if (s.setIram) {
            cmds += "set memory iram 0";
            for (uint8_t v : s.iram)
                cmds += " 0x" + hex2(v);
            cmds += "\n";
        }
        cmds += "set memory sfr 0xe0 0x" + hex2(s.a) + "\nset memory sfr 0xf0 0x" + hex2(s.b) +
                "\nset memory sfr 0x81 0x" + hex2(s.sp) + "\nset memory sfr 0x82 0x" + hex2(s.dpl) +
                "\nset memory sfr 0x83 0x" + hex2(s.dph) + "\nset memory sfr 0xd0 0x" +
                hex2(s.psw) + "\npc 0x" + hex2(s.start >> 8) + hex2(s.start) + "\nstep " +
                std::to_string(steps[k]) + "\nexpr " + std::to_string(kMarker + k) +
                "\ndump iram_chip 0 0xff 64\ndump sfr_chip 0 0x7f 64\n";
    }
    return cmds + "quit\n";
}

// Reads the outcomes out of one s51 run; returns how many sequences it found.
size_t parseS51(const QByteArray& output, std::vector<Outcome>& out, std::string& error) {
    std::vector<std::string> lines;
    {
        std::istringstream all(output.toStdString());
        std::string line;
        while (std::getline(all, line))
            lines.push_back(line);
    }
    unsigned lastPc = 0, lastTicks = 0;
    size_t found = 0;
    for (size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        unsigned pcv = 0, ticks = 0;
        if (std::sscanf(line.c_str(), "Stop at 0x%x: (109) stepped %u ticks", &pcv, &ticks) == 2) {
            lastPc = pcv;
            lastTicks = ticks;
        }
        const size_t k = size_t(std::strtoul(line.c_str(), nullptr, 10));
        if (k >= kMarker && k - kMarker < out.size() && line == std::to_string(k)) {
            Outcome& o = out[k - kMarker];
            o.pc = uint16_t(lastPc);
            o.cycles = lastTicks / 12;
            ++i;
            if (!readDump(lines, i, o.iram.data(), 256) || !readDump(lines, i, o.sfr.data(), 128)) {
                error = "unreadable dump for sequence " + std::to_string(k - kMarker);
                return found;
            }
            ++found;
            lastPc = lastTicks = 0;
            continue;
        }
        ++i;
    }
    return found;
}

// Runs the sequences on s51, in a few processes side by side; each takes whole groups (a group
// starts where the internal RAM is set).
bool runS51(const QString& s51, const std::vector<uint8_t>& code, uint16_t codeEnd,
            const std::vector<Sequence>& seqs, const std::vector<int>& steps,
            std::vector<Outcome>& out, std::string& error) {
    QTemporaryDir dir;
    const QString hexPath = dir.filePath("seq.hex");
    if (!dir.isValid() || !writeFile(hexPath, intelHex(code, 0, codeEnd))) {
        error = "cannot write the HEX file";
        return false;
    }
    const size_t kProcesses = 4;
    std::vector<size_t> bounds{0};
    for (size_t k = 1; k < seqs.size() && bounds.size() < kProcesses; ++k)
        if (seqs[k].setIram && k >= seqs.size() * bounds.size() / kProcesses)
            bounds.push_back(k);
    bounds.push_back(seqs.size());

    std::vector<std::unique_ptr<QProcess>> procs;
    for (size_t c = 0; c + 1 < bounds.size(); ++c) {
        const QString cmdPath = dir.filePath(QString("seq%1.cmd").arg(c));
        if (!writeFile(cmdPath, s51Script(hexPath, seqs, steps, bounds[c], bounds[c + 1]))) {
            error = "cannot write the command file";
            return false;
        }
        // Commands go in as a start-up script: read from standard input, s51 would echo them
        // into its output out of order.
        auto p = std::make_unique<QProcess>();
        p->setStandardInputFile(QProcess::nullDevice());
        // Output to files, so that no process waits on a full pipe while another is read.
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(dir.filePath(QString("seq%1.out").arg(c)));
        p->start(s51, {"-t", "8052", "-b", "-C", cmdPath});
        procs.push_back(std::move(p));
    }
    out.assign(seqs.size(), Outcome{});
    size_t found = 0;
    for (size_t c = 0; c < procs.size(); ++c) {
        QProcess* p = procs[c].get();
        if (!p->waitForStarted(10000)) {
            error = "s51 did not start";
            return false;
        }
        if (!p->waitForFinished(60000)) {
            p->kill();
            p->waitForFinished(5000);
            error = "s51 did not finish within 60 s";
            return false;
        }
        QFile file(dir.filePath(QString("seq%1.out").arg(c)));
        if (!file.open(QIODevice::ReadOnly)) {
            error = "no s51 output";
            return false;
        }
        found += parseS51(file.readAll(), out, error);
        if (!error.empty())
            return false;
    }
    if (found != seqs.size()) {
        error = "s51 answered " + std::to_string(found) + " of " + std::to_string(seqs.size()) +
                " sequences";
        return false;
    }
    return true;
}

std::string describe(const Sequence& s, const std::vector<uint8_t>& code) {
    std::string text = "code at " + hex2(s.start >> 8) + hex2(s.start) + ":";
    for (unsigned a = s.start; a < s.end; ++a)
        text += " " + hex2(code[a]);
    text += "\nstart A=" + hex2(s.a) + " B=" + hex2(s.b) + " PSW=" + hex2(s.psw) +
            " SP=" + hex2(s.sp) + " DPTR=" + hex2(s.dph) + hex2(s.dpl);
    return text;
}

// Runs the sequences one after the other on the core, as s51 will: the internal RAM is set
// afresh every few sequences and goes on from the sequence before otherwise.
void runOnCore(TestBus& bus, const std::vector<Sequence>& seqs, std::vector<int>& steps,
               std::vector<Outcome>& out) {
    Mcs51 cpu(bus);
    for (const Sequence& s : seqs) {
        if (s.setIram)
            for (int i = 0; i < 256; ++i)
                cpu.setIram(uint8_t(i), s.iram[size_t(i)]);
        cpu.setSfr(0xE0, s.a);
        cpu.setSfr(0xF0, s.b);
        cpu.setSfr(0x81, s.sp);
        cpu.setSfr(0x82, s.dpl);
        cpu.setSfr(0x83, s.dph);
        cpu.setSfr(0xD0, s.psw);
        cpu.setPc(s.start);
        const uint64_t before = cpu.cycles();
        int n = 0;
        while (cpu.pc() != s.end && n < 1000) {
            cpu.step();
            ++n;
        }
        steps.push_back(n);
        Outcome o;
        o.pc = cpu.pc();
        o.cycles = cpu.cycles() - before;
        for (int i = 0; i < 256; ++i)
            o.iram[size_t(i)] = cpu.iram(uint8_t(i));
        for (int i = 0; i < 128; ++i)
            o.sfr[size_t(i)] = cpu.sfr(uint8_t(0x80 + i));
        out.push_back(o);
    }
}

std::string difference(const Outcome& m, const Outcome& t) {
    std::string diff;
    if (m.pc != t.pc)
        diff += " PC " + hex2(m.pc >> 8) + hex2(m.pc) + "/" + hex2(t.pc >> 8) + hex2(t.pc);
    if (m.cycles != t.cycles)
        diff += " cycles " + std::to_string(m.cycles) + "/" + std::to_string(t.cycles);
    for (int i = 0; i < 256; ++i)
        if (m.iram[size_t(i)] != t.iram[size_t(i)])
            diff += " iram[" + hex2(unsigned(i)) + "] " + hex2(m.iram[size_t(i)]) + "/" +
                    hex2(t.iram[size_t(i)]);
    for (uint8_t a : kComparedSfrs)
        if (m.sfr[a - 0x80] != t.sfr[a - 0x80])
            diff += " sfr[" + hex2(a) + "] " + hex2(m.sfr[a - 0x80]) + "/" + hex2(t.sfr[a - 0x80]);
    return diff;
}

TEST(Mcs51VsS51, RandomSequencesAgree) {
    const QString s51 = QStandardPaths::findExecutable("s51");
    if (s51.isEmpty())
        GTEST_SKIP() << "s51 (sdcc-ucsim) is not installed: the comparison with it is skipped";

    Generator gen(0x8051u);
    ASSERT_GT(gen.opcodeCount(), 200u);
    const uint16_t kCodeFrom = 0x0100, kCodeLimit = 0xFF00;
    TestBus bus;
    std::vector<Sequence> seqs;
    uint16_t at = kCodeFrom;
    while (at < kCodeLimit - 0x80) {
        seqs.push_back(gen.make(at, bus.code));
        seqs.back().setIram = seqs.size() % 8 == 1;
        at = uint16_t(seqs.back().end + 2);
    }
    std::vector<int> steps;
    std::vector<Outcome> mine;
    runOnCore(bus, seqs, steps, mine);
    std::vector<Outcome> theirs;
    std::string error;
    ASSERT_TRUE(runS51(s51, bus.code, at, seqs, steps, theirs, error)) << error;
    // A difference carries into the sequences after it until the RAM is set again: report the
    // first one of each group.
    size_t failures = 0;
    for (size_t k = 0; k < seqs.size(); ++k) {
        const std::string diff = difference(mine[k], theirs[k]);
        if (diff.empty())
            continue;
        if (++failures <= 12)
            ADD_FAILURE() << describe(seqs[k], bus.code) << "\ncore/s51:" << diff;
        while (k + 1 < seqs.size() && !seqs[k + 1].setIram)
            ++k;
    }
    EXPECT_EQ(failures, 0u) << "groups differ, of " << seqs.size() << " sequences";
    EXPECT_GT(seqs.size(), 1500u);
}

} // namespace
} // namespace kkm::sim::test
