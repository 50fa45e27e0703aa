/*
 * Builds a test bench: one simulated register of the chosen build (BenchRig), a temporary program
 * folder holding the fixture images and the INI file, a scripted prompter, and DeskCommands wired
 * to all of them. The bench also serves as the DeskView that receives indicator updates. The
 * constructor first points the Platform at the rig's ports and clock and at the prompter. It then
 * writes the fixture images, creates the commands and installs the build's reference program, so
 * every test starts with a register that matches its reference. The helpers read and write files
 * in the folder and expose the CPU contents, the prompter's messages and the indicators.
 */
#pragma once

// One register on the bench with the software service's program folder, INI file and commands.

#include "core/ui/Prompter.h"
#include "firmwaredesk/commands/DeskCommands.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47Board.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kkm::test {

// Tr52_01 breaks out of the switch to the final return, so every input yields a model.
inline sim::Model simModel(DeskModel m) {
    switch (m) {
    case DeskModel::Q47:
        return sim::Model::Q47;
    case DeskModel::Tr52:
        return sim::Model::Tr52;
    case DeskModel::Tr52_01:
        break;
    }
    return sim::Model::Tr52_01;
}

// Used for parameterised test names and for failure messages.
inline QString modelTag(DeskModel m) {
    switch (m) {
    case DeskModel::Q47:
        return QStringLiteral("Q47");
    case DeskModel::Tr52:
        return QStringLiteral("Tr52");
    case DeskModel::Tr52_01:
        break;
    }
    return QStringLiteral("Tr52_01");
}

class DeskBench : public DeskView {
public:
    explicit DeskBench(DeskModel model)
        : model(model), profile(deskProfile(model)), rig(simModel(model)),
          ini(QDir(dir.path()).filePath(profile.iniFile)) {
        // Platform keeps raw pointers into rig and prompter, which the bench owns.
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = dir.path();
        sim::writeFixtureImages(dir.path());
        // The commands are created only after platform is filled in and the images are on disk.
        // installReference then reads one of those images.
        commands = std::make_unique<DeskCommands>(profile, platform, ini, report, *this);
        installReference();
    }

    // The register holds the reference program of its build: CPU and both flash banks.
    void installReference() {
        const QByteArray image = readFile(referenceName());
        installProgram(image);
    }
    QString referenceName() const {
        switch (model) {
        case DeskModel::Q47:
            return QStringLiteral("aq47-01.010");
        case DeskModel::Tr52:
            return QStringLiteral("VEL52tr_100.040");
        case DeskModel::Tr52_01:
            break;
        }
        return QStringLiteral("VEL52tr_01.040");
    }
    void installProgram(const QByteArray& image) {
        // Q47: image 0-FFFFh is bank 1, 10000h- bank 0; 52TR: bank 6 and bank 7.
        const int first = model == DeskModel::Q47 ? 1 : 6;
        const int second = model == DeskModel::Q47 ? 0 : 7;
        QByteArray& flash = rig.flash().bytes();
        flash.replace(first * 0x10000, 0x10000, image.left(0x10000));
        // A 64 KB image leaves the second bank as it was.
        if (image.size() > 0x10000)
            flash.replace(second * 0x10000, 0x10000, image.mid(0x10000, 0x10000));
        // The CPU receives the first 0x2000 bytes, which also sit at the start of the first bank.
        rig.startCpu(image.left(0x2000));
    }
    // The flash as the service's read-out lays it out.
    QByteArray flashImage() {
        const int first = model == DeskModel::Q47 ? 1 : 6;
        const int second = model == DeskModel::Q47 ? 0 : 7;
        const QByteArray& flash = rig.flash().bytes();
        // Reverses installProgram's mapping into one 0x20000-byte image, first bank then second.
        // On Q47 this gives bank 1 then bank 0.
        return flash.mid(first * 0x10000, 0x10000) + flash.mid(second * 0x10000, 0x10000);
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        // A missing or unreadable file yields an empty array, which tests compare against.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        // The file is truncated and then closed when f leaves scope, so its contents are complete
        // once the call returns.
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }

    QByteArray cpu() { return rig.cpu().flash; }
    QStringList told() const { return prompter.told(); }
    // Empty when the prompter has told nothing.
    QString lastTold() const { return told().isEmpty() ? QString() : told().last(); }
    const DeskIndicators& ind() const { return commands->indicators(); }

    // Each change of the indicators, as the window sees it.
    void showIndicators(const DeskIndicators&) override {
        if (onIndicators)
            onIndicators();
    }
    std::function<void()> onIndicators;

    DeskModel model;
    const DeskProfile& profile;
    // Destroyed after commands and ini, in reverse declaration order.
    QTemporaryDir dir;
    sim::BenchRig rig;
    IniFile ini;
    ScriptedPrompter prompter;
    Platform platform;
    ComparisonReport report;
    // Declared last, so it is destroyed first, before the rig, prompter and platform it points
    // into.
    std::unique_ptr<DeskCommands> commands;
};

} // namespace kkm::test
