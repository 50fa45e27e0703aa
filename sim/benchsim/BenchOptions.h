#pragma once

#include "sim/rig/BenchRig.h"

#include <QString>
#include <QStringList>

namespace kkm::sim {

// benchsim's command line: which bench, where its port link and state live, and the faults.
struct BenchOptions {
    Model model = Model::Tr52;
    int port = 0;
    QString folder;
    QString state;
    QStringList faults; // "name" or "name=value", applied in order
    QString cpu;        // "service", "register", "blank"; empty: not given
    QString flash;      // "register", "blank"; empty: not given
    QString program;    // --program NAME: the register program image; empty: the model's own
    QString images;     // --images DIR: write the fixture images there and stop
    int station = -1;   // --station N: the register's network number; -1: as the bench keeps it
    bool help = false;
};

QString benchUsage();
// The register program image that `--cpu register` and `--flash register` give a bench of
// `model`: the fixture image named `program`, or the model's own when it is empty
// (VEL52tr_100.040, VEL52tr_01.040, aq47.010). Empty when `program` is no register image of the
// model.
QByteArray registerProgramFor(Model model, const QString& program = {});
// The CPU's starting content for `--cpu` on a bench of `model` (8192 bytes); `program` as above.
QByteArray startingCpuImage(Model model, const QString& cpu, const QString& program = {});
// The external flash for `--flash`: erased ("blank"), or holding the register program image as
// the suite's writer leaves it ("register": each bank the image fills, from 2000h on; the rest
// erased).
void startingFlash(BenchRig& rig, const QString& flash, const QString& program = {});
// False with `error` set when the command line is wrong.
bool parseBenchOptions(const QStringList& args, BenchOptions& out, QString& error);
// Puts one fault ("name" or "name=value") on the bench. False with `error` when it is unknown or
// its value is wrong.
bool applyFault(BenchRig& rig, const QString& fault, QString& error);
// Gives the register the network number `station` (0..15) before its program starts. False with
// `error` for a model without the station link.
bool applyStation(BenchRig& rig, int station, QString& error);

} // namespace kkm::sim
