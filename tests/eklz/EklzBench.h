#pragma once

#include "core/port/VirtualClock.h"
#include "eklz/link/EklzClassUnit.h"
#include "sim/eklz/SimEklz.h"
#include "sim/line/SimPort.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kkm::eklz::test {

inline QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

inline QByteArray withXor(std::initializer_list<int> lenCmdData) {
    QByteArray f = bytes(lenCmdData);
    uint8_t x = 0;
    for (char c : f)
        x ^= static_cast<uint8_t>(c);
    return QByteArray(1, '\x02') + f + QByteArray(1, static_cast<char>(x));
}

// An EKLZ that answers every request with the next reply of a list, as given: for decoding the
// exact frames of the protocol.
class CannedEklz : public sim::LineDevice {
public:
    explicit CannedEklz(sim::SimLine& line) : line_(line) { line_.attach(this); }
    ~CannedEklz() override { line_.detach(this); }
    std::deque<QByteArray> replies; // each sent after an acceptance byte
    uint8_t accept = 0x06;
    void onByte(const sim::WireByte& b) override {
        frame_.append(static_cast<char>(b.value));
        if (frame_.size() == 1 && b.value != 0x02) {
            frame_.clear(); // the PC's 06h / 15h after a reply
            return;
        }
        if (frame_.size() >= 2 && frame_.size() == static_cast<uint8_t>(frame_[1]) + 3) {
            frame_.clear();
            const double at = line_.send(QByteArray(1, static_cast<char>(accept)), {9600}, 1);
            if (!replies.empty()) {
                line_.send(replies.front(), {9600}, at - line_.clock().now() + 1);
                replies.pop_front();
            }
        }
    }

private:
    sim::SimLine& line_;
    QByteArray frame_;
};

// The PC's port on a simulated line, a virtual clock and one TEklz.
class EklzLine : public ::testing::Test {
protected:
    VirtualClock clock;
    sim::SimLine line{clock};
    sim::SimPortProvider ports{line, 1};
    Platform platform = [this] {
        Platform p;
        p.ports = &ports;
        p.clock = &clock;
        return p;
    }();
    TEklz eklz{platform};

    // The PC's bytes since the last call.
    QByteArray sent() {
        const QByteArray b = line.loggedBytes(true);
        line.clearLog();
        return b;
    }
    // The command bytes of the PC's frames since the last call (the 06h / 15h after replies left
    // out).
    std::vector<uint8_t> sentCommands() {
        const QByteArray b = sent();
        std::vector<uint8_t> cmds;
        for (qsizetype i = 0; i < b.size();) {
            if (b[i] == '\x02' && i + 2 < b.size()) {
                cmds.push_back(static_cast<uint8_t>(b[i + 2]));
                i += static_cast<uint8_t>(b[i + 1]) + 3;
            } else {
                ++i;
            }
        }
        return cmds;
    }
};

// The same with the simulated EKLZ on the line, the link open at 9600 baud.
class EklzBench : public EklzLine {
protected:
    sim::SimEklz dev{line, sim::EklzScenario::activated()};

    void SetUp() override { open(); }
    void open() {
        ASSERT_TRUE(eklz.Open()) << eklz.errorText().toStdString();
        line.clearLog();
    }
};

} // namespace kkm::eklz::test
