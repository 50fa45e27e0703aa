// What a technician waits for when the settings utility reads or writes the register's settings:
// "Прочитать" and "Записать" of PresetTool52TR and PresetTool52TR_01, each from a register that
// runs its own program (the CPU's program saved, the service firmware programmed, the journal chip
// read or written step by step, the register's program programmed back), over a real
// pseudo-terminal against the bench served as benchsim serves it, at real line time, the window
// offscreen. Prints the wall time against its bound (the line time of every byte, the utility's
// and its routines' pauses, and the board's own time), the program's own share, and the CPU time
// of the program's thread. "52TR" or "52TR-01" runs one build alone; `--load N` (and `--beside`)
// runs it under load, as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "preset/main/PresetApp.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace kkm;
using namespace kkm::bench;
using namespace kkm::preset;

namespace {

bool endsTelling(const ScriptedPrompter& prompter, const QString& text) {
    return !prompter.told().isEmpty() && prompter.told().last() == text;
}

void runModel(PresetModel model) {
    const bool tr52 = model == PresetModel::Tr52;
    const sim::Model bench = tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01;
    QTemporaryDir dir;
    sim::writeFixtureImages(dir.path());
    sim::BenchRig rig(bench, 1);
    rig.startCpu(sim::startingCpuImage(bench, QStringLiteral("register")));
    ServedBench served(rig.line(), dir.path());
    if (!served.ok())
        return;
    served.stop();

    BenchPlatform stand(dir.path(), [&] { return served.now(); });
    Platform& platform = stand.platform;
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    const ScriptedPrompter& prompter = stand.prompter;
    PresetApp app(model, platform);
    app.mainForm.show();
    QCoreApplication::processEvents();

    const char* name = tr52 ? "PresetTool52TR" : "PresetTool52TR_01";
    measureServed(qPrintable(QStringLiteral("%1 read (swap, read, restore)").arg(name)), served,
                  rig.line(), stand.clock, [&] {
                      app.mainForm.ReadMMClick();
                      return endsTelling(prompter,
                                         QStringLiteral("Чтение установок успешно завершено"));
                  });
    // The register runs its own program again: the write swaps it out and back as well.
    measureServed(qPrintable(QStringLiteral("%1 write (swap, write, restore)").arg(name)), served,
                  rig.line(), stand.clock, [&] {
                      app.mainForm.WriteMMClick();
                      return endsTelling(
                          prompter,
                          QStringLiteral("Запись установок успешно завершена. Для вступления\r\n"
                                         "установок в силу необходимо перестартовать ККМ."));
                  });
    if (!prompter.told().isEmpty())
        std::printf("    last told: %s\n", qPrintable(prompter.told().last()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "52TR" or "52TR-01" runs that build alone.
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1] == QStringLiteral("52TR"))
        runModel(PresetModel::Tr52);
    if (args.size() < 2 || args[1] == QStringLiteral("52TR-01"))
        runModel(PresetModel::Tr52_01);
    return 0;
}
