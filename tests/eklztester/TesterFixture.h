#pragma once

#include "core/port/VirtualClock.h"
#include "eklz/tester/MainUnit.h"
#include "sim/eklz/SimEklz.h"
#include "sim/line/SimPort.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <vector>

namespace kkm::eklz::test {

// A prompter that also keeps the file name the save dialog offered.
class TestPrompter : public ScriptedPrompter {
public:
    QStringList offered;
    SaveChoice saveFile(const QString& caption, const QString& dir, const QString& filter,
                        const SaveNaming& naming) override {
        offered.append(dir);
        return ScriptedPrompter::saveFile(caption, dir, filter, naming);
    }
};

// The tester's window on a simulated line with an EKLZ, a virtual clock, scripted answers and a
// temporary program folder.
struct TesterRig {
    VirtualClock clock;
    sim::SimLine line{clock};
    sim::SimPortProvider ports{line, 1};
    TestPrompter prompter;
    QTemporaryDir folder;
    Platform platform;
    kkm::testing::WindowTestBound bound;
    std::function<void()> onEvents;
    std::unique_ptr<sim::SimEklz> dev;
    std::unique_ptr<TMainForm> form;

    TesterRig() {
        platform.ports = &ports;
        platform.clock = &clock;
        platform.prompter = &prompter;
        platform.programFolder = folder.path();
        platform.processEvents = [this] {
            bound.check(*platform.clock);
            if (onEvents)
                onEvents();
        };
        form = std::make_unique<TMainForm>(platform);
        form->tester().now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 5)); };
    }
    ~TesterRig() {
        form.reset();
        dev.reset();
    }

    sim::SimEklz& eklz(sim::EklzArchive archive, int baud = 9600) {
        dev = std::make_unique<sim::SimEklz>(line, std::move(archive), baud);
        return *dev;
    }
    const QStringList& lines() const { return form->resultText().lines(); }

    // The PC's request frames since the log was last cleared: each as LEN, CMD, data.
    std::vector<QByteArray> requests() const {
        const QByteArray b = line.loggedBytes(true);
        std::vector<QByteArray> out;
        for (qsizetype i = 0; i < b.size();) {
            if (b[i] == '\x02' && i + 1 < b.size()) {
                const int len = static_cast<uint8_t>(b[i + 1]);
                out.push_back(b.mid(i + 1, len + 1));
                i += len + 3;
            } else {
                ++i;
            }
        }
        return out;
    }
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const QByteArray& r : requests())
            out.push_back(r.size() > 1 ? static_cast<uint8_t>(r[1]) : -1);
        return out;
    }
    // The archive pages the PC asked for, in order.
    std::vector<int> pagesAsked() const {
        std::vector<int> out;
        for (const QByteArray& r : requests()) {
            if (r.size() >= 4 && static_cast<uint8_t>(r[1]) == 0x03)
                out.push_back(static_cast<uint8_t>(r[2]) << 8 | static_cast<uint8_t>(r[3]));
        }
        return out;
    }
    // The baud rates of the PC's bytes, each change once.
    std::vector<int> bauds() const {
        std::vector<int> out;
        for (const sim::SimLine::Event& e : line.log()) {
            if (e.fromPc && (out.empty() || out.back() != e.byte.line.baud))
                out.push_back(e.byte.line.baud);
        }
        return out;
    }
};

} // namespace kkm::eklz::test
