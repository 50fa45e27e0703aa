#pragma once

// The Q47 test station against one simulated register: the bench rig on a virtual clock, a
// scripted prompter, and a temporary program folder with the INI file and the fixture images.
#include "sim/q47/Q47Board.h"
#include "station/mainq47/StationQ47App.h"
#include "tests/support/StationBench.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <memory>

namespace kkm::stationq47::testing {

using RowView = kkm::testing::RowView;

class Q47StationFixture : public kkm::testing::StationBench {
public:
    explicit Q47StationFixture(bool serviceFirmware = true)
        : StationBench(sim::Model::Q47, ini::FileName) {
        ini().WriteInteger(ini::Section, ini::Port, 1);
        // The loader's warning is a modal dialog: the tests that want it switch it back on.
        ini().WriteBool(ini::Section, ini::Warning, true);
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
    QList<RowView> rows() { return kkm::testing::rowViews<RowView>(form().rows()); }
    QStringList captions() { return kkm::testing::captionsOf(rows()); }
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

    int beeps = 0;

private:
    std::unique_ptr<StationQ47App> app;
};

} // namespace kkm::stationq47::testing
