// What a technician waits for when the CPU's 8 KB are written or read through the programmer
// adapter: T52TRProg over a real pseudo-terminal against the bench served as benchsim serves it,
// at real line time. Prints the wall time against its bound (the line time of every byte, the
// link's pauses and the adapter's and chip's own time), the program's own share, and the CPU time
// of the program's thread. `--load N` (and `--beside`) runs it under load, as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"
#include "sim/rig/BenchRig.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace kkm;
using namespace kkm::bench;

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    sim::BenchRig rig(sim::Model::Tr52_01, 1);
    rig.startServiceFirmware();
    ServedBench served(rig.line(), dir.path());
    if (!served.ok())
        return 1;
    served.stop();

    BenchPlatform stand(dir.path(), [&] { return served.now(); });
    const Platform& platform = stand.platform;
    CountingClock& clock = stand.clock;
    T52TRProg prog(platform, LinkProfile::Programmer52TR01);
    QByteArray image(T52TRProg::kFlashSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    QByteArray back;

    measureServed("WriteFlash 8 KB, release", served, rig.line(), clock,
                  [&] { return prog.WriteFlash(image, true); });
    measureServed("ReadFlash 8 KB, release", served, rig.line(), clock,
                  [&] { return prog.ReadFlash(back, true) && back == image; });
    if (prog.LastError != 0)
        std::printf("last error: %s\n", qPrintable(prog.ErrorText()));
    return 0;
}
