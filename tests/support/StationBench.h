#pragma once

// What every station window test stands on: the bench rig on a virtual clock, a scripted
// prompter, and a temporary program folder with the fixture images, with the platform over them.
// Pending window messages run the test's hook, where a test changes the board, presses Stop or
// closes a window in the middle of a command.
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "core/ui/Prompter.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"
#include "station/common/TestRow.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace kkm::testing {

// One progress row as the tests read it.
struct RowView {
    QString caption;
    QString result;
    stationcommon::ResultColor colour;
    int position;
    int maximum;
};

// A station window's rows (each with captionLabel(), resultLabel(), colour(), gauge()) as views.
template <class View, class Rows> QList<View> rowViews(const Rows& rows) {
    QList<View> out;
    for (const auto& r : rows)
        out.append({r->captionLabel()->text(), r->resultLabel()->text(), r->colour(),
                    r->gauge()->position(), r->gauge()->maximum()});
    return out;
}

// The captions of row views, in order.
template <class View> QStringList captionsOf(const QList<View>& views) {
    QStringList out;
    for (const View& r : views)
        out.append(r.caption);
    return out;
}

class StationBench {
public:
    // The rig of `model`, and the station's INI file `iniName` in the program folder.
    StationBench(sim::Model model, const QString& iniName) : rig(model), iniName_(iniName) {
        sim::writeFixtureImages(dir.path());
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = dir.path();
        platform.processEvents = [this] {
            ++eventRounds;
            bound.check(*platform.clock);
            QCoreApplication::processEvents();
            if (hook)
                hook();
        };
    }

    // Runs window messages until everything a window has queued for its next idle moment (a zero
    // timer) before this call has run: what is not there after this is not coming.
    static void settle() {
        bool reached = false;
        QTimer::singleShot(0, [&reached] { reached = true; });
        while (!reached)
            QCoreApplication::processEvents();
    }

    // Another program takes the register's port as soon as the CPU runs `firmware` and the port
    // is free (the loader has let it go): the command's open that follows finds it taken.
    void takePortOnceRunning(const QByteArray& firmware) {
        takenPort = rig.ports().createPort();
        hook = [this, firmware] {
            if (!takenPort->isOpen() && !rig.cpu().inReset() && rig.cpu().personality() == firmware)
                takenPort->open(1);
        };
    }

    IniFile ini() const { return IniFile(path(iniName_)); }
    QString iniName() const { return iniName_; }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray file(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    sim::BenchRig rig;
    WindowTestBound bound;
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    Platform platform;
    std::function<void()> hook;
    int eventRounds = 0;
    // The port of takePortOnceRunning's other program.
    std::unique_ptr<SerialPort> takenPort;

private:
    QString iniName_;
};

} // namespace kkm::testing
