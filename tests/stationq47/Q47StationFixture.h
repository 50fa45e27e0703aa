#pragma once

// The Q47 test station against one simulated register: the bench rig on a virtual clock, a
// scripted prompter, and a temporary program folder with the INI file and the fixture images.
// Pending window messages run the test's hook, where a test changes the board, presses Stop or
// closes a window in the middle of a command.
#include "core/text/IniFile.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"
#include "station/mainq47/StationQ47App.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kkm::stationq47::testing {

struct RowView {
    QString caption;
    QString result;
    RowColor colour;
    int position;
    int maximum;
};

class Q47StationFixture {
public:
    explicit Q47StationFixture(bool serviceFirmware = true) : rig(sim::Model::Q47) {
        sim::writeFixtureImages(dir.path());
        ini().WriteInteger(ini::Section, ini::Port, 1);
        // The loader's warning is a modal dialog: the tests that want it switch it back on.
        ini().WriteBool(ini::Section, ini::Warning, true);
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = dir.path();
        platform.processEvents = [this] {
            ++eventRounds;
            QCoreApplication::processEvents();
            if (hook)
                hook();
        };
        if (serviceFirmware)
            rig.startCpu(sim::BenchRig::fixtureImage(sim::signature::Q47Service));
    }

    ~Q47StationFixture() {
        hook = nullptr;
        app.reset();
    }

    // The station's forms, made on first use (so that a test can prepare the INI file first).
    StationQ47App& station() {
        if (!app) {
            app = std::make_unique<StationQ47App>(platform, [this](int hz, int ms) {
                if (hz == 1000 && ms == 3)
                    ++beeps;
            });
            app->mainForm.show();
            QCoreApplication::processEvents();
        }
        return *app;
    }
    void dropStation() { app.reset(); }
    TMainForm& form() { return station().mainForm; }
    Q47Station& commands() { return form().station(); }
    sim::Q47Board& board() { return *rig.q47Board(); }
    IniFile ini() const { return IniFile(path(ini::FileName)); }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray file(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QList<RowView> rows() {
        QList<RowView> out;
        for (const auto& r : form().rows())
            out.append({r->captionLabel()->text(), r->resultLabel()->text(), r->colour(),
                        r->gauge()->value(), r->gauge()->maximum()});
        return out;
    }
    QStringList captions() {
        QStringList out;
        for (const RowView& r : rows())
            out.append(r.caption);
        return out;
    }
    // The log's texts, and its icons, in order.
    QStringList logTexts() {
        QStringList out;
        for (const auto& l : form().log().lines())
            out.append(l.comment);
        return out;
    }
    QList<int> logIcons() {
        QList<int> out;
        for (const auto& l : form().log().lines())
            out.append(l.icon);
        return out;
    }
    // Frames of one command the firmware has heard.
    int heard(int command) { return board().heardCount(command); }

    sim::BenchRig rig;
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    Platform platform;
    std::function<void()> hook;
    int eventRounds = 0;
    int beeps = 0;

private:
    std::unique_ptr<StationQ47App> app;
};

} // namespace kkm::stationq47::testing
