#pragma once

// A test station of model 52TR or 52TR-01 against one simulated register: the bench rig on a
// virtual clock, a scripted prompter, and a temporary program folder with the INI file and the
// fixture images.
#include "core/text/IniFile.h"
#include "sim/board52/Board52.h"
#include "sim/board52/CodeFrameMonitor.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"
#include "station/main52/StationApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

namespace kkm::station::testing {

struct RowView {
    QString caption;
    QString result;
    ResultColor colour;
    int position;
    int maximum;
};

class StationFixture {
    StationModel model_;

public:
    explicit StationFixture(StationModel model, bool serviceFirmware = true)
        : model_(model), rig(model == StationModel::Tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01) {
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
            if (onEvents)
                onEvents();
        };
        if (serviceFirmware)
            rig.startServiceFirmware();
    }

    ~StationFixture() { app.reset(); }

    // The station's forms, made on first use (so that a test can prepare the INI file first).
    StationApp& station() {
        if (!app) {
            app = std::make_unique<StationApp>(model_, platform, [this] { return fileVersion; });
            app->mainForm.show();
            // What the window says when it first becomes idle (52TR-01's warning) is tested
            // on its own.
            QCoreApplication::processEvents();
            if (!keepStartRecords)
                prompter.records.clear();
        }
        return *app;
    }
    TMainForm& form() { return station().mainForm; }
    IniFile ini() const { return IniFile(QDir(dir.path()).filePath(iniName())); }
    QString iniName() const { return stationProfile(model_).iniFile; }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    sim::Board52& board() { return *rig.board52(); }

    // The frames the running service firmware has answered since its start.
    int framesAnswered() {
        auto* monitor = dynamic_cast<sim::CodeFrameMonitor*>(rig.cpu().running());
        return monitor ? monitor->framesAccepted() : -1;
    }
    // The service firmware answers `more` further frames, then nothing.
    void silentAfter(int more) {
        board().monitorFaults().silentAfterFrames = framesAnswered() + more;
    }

    QList<RowView> rows() {
        QList<RowView> out;
        for (const auto& r : form().rows()) {
            out.append({r->captionLabel()->text(), r->resultLabel()->text(), r->colour(),
                        r->gauge()->value(), r->gauge()->maximum()});
        }
        return out;
    }
    QStringList results() {
        QStringList out;
        for (const RowView& r : rows())
            out.append(r.result);
        return out;
    }
    QStringList captions() {
        QStringList out;
        for (const RowView& r : rows())
            out.append(r.caption);
        return out;
    }

    // The external flash's sector `k`, 2000h-FFFFh.
    QByteArray sector(int k) {
        return rig.flash().bytes().mid(k * sim::ExternalFlash::kSectorSize + 0x2000, 0xE000);
    }
    QByteArray file(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    sim::BenchRig rig;
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    Platform platform;
    std::function<void()> onEvents;
    int eventRounds = 0;
    bool keepStartRecords = false;
    QString fileVersion = QStringLiteral("1.2.0.5");

private:
    std::unique_ptr<StationApp> app;
};

} // namespace kkm::station::testing
