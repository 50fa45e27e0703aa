#pragma once

// A test station of model 52TR or 52TR-01 against one simulated register: the bench rig on a
// virtual clock, a scripted prompter, and a temporary program folder with the INI file and the
// fixture images.
#include "sim/board52/Board52.h"
#include "sim/board52/CodeFrameMonitor.h"
#include "station/main52/StationApp.h"
#include "tests/support/StationBench.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <memory>

namespace kkm::station::testing {

using RowView = kkm::testing::RowView;

class StationFixture : public kkm::testing::StationBench {
    StationModel model_;

public:
    explicit StationFixture(StationModel model, bool serviceFirmware = true)
        : StationBench(model == StationModel::Tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01,
                       stationProfile(model).iniFile),
          model_(model) {
        ini().WriteInteger(ini::Section, ini::Port, 1);
        // The loader's warning is a modal dialog: the tests that want it switch it back on.
        ini().WriteBool(ini::Section, ini::Warning, true);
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

    QList<RowView> rows() { return kkm::testing::rowViews<RowView>(form().rows()); }
    QStringList results() {
        QStringList out;
        for (const RowView& r : rows())
            out.append(r.result);
        return out;
    }
    QStringList captions() { return kkm::testing::captionsOf(rows()); }

    // The external flash's sector `k`, 2000h-FFFFh.
    QByteArray sector(int k) {
        return rig.flash().bytes().mid(k * sim::ExternalFlash::kSectorSize + 0x2000, 0xE000);
    }

    bool keepStartRecords = false;
    QString fileVersion = QStringLiteral("1.2.0.5");

private:
    std::unique_ptr<StationApp> app;
};

} // namespace kkm::station::testing
