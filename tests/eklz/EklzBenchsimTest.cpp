// benchsim --eklz as a technician runs it: a real pseudo-terminal, real line time, the archive kept
// in the state folder.
#include "core/port/PosixSerialPort.h"
#include "sim/eklz/EklzArchive.h"
#include "tests/support/BenchsimProgram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kkm;

namespace {

// Sends one request frame and returns what comes back within `ms`.
QByteArray exchange(PosixSerialPort& port, const QByteArray& frame, int want, int ms = 5000) {
    // The whole frame goes out in one write, and the reply is gathered by the polling below.
    port.write(reinterpret_cast<const uint8_t*>(frame.constData()), static_cast<int>(frame.size()));
    // Polls in 20 ms steps until `want` bytes are waiting or `ms` has passed, so a device that
    // stays silent yields whatever arrived, possibly nothing, only after the full wait.
    for (int waited = 0; waited < ms && port.bytesWaiting() < want; waited += 20)
        port.waitForInput(20, port.bytesWaiting());
    // Takes every byte waiting at that moment, which can be more or fewer than `want`.
    QByteArray got(port.bytesWaiting(), '\0');
    port.read(reinterpret_cast<uint8_t*>(got.data()), static_cast<int>(got.size()));
    return got;
}

// STX, the given LEN, command and data, and their XOR.
QByteArray frame(const char* hex) {
    // The hex holds LEN, command and data; for example "0106" becomes 02 01 06 07, where 07 is 01
    // XOR 06.
    const QByteArray body = QByteArray::fromHex(hex);
    uint8_t x = 0;
    for (char c : body)
        x ^= static_cast<uint8_t>(c);
    return QByteArray(1, '\x02') + body + QByteArray(1, static_cast<char>(x));
}

} // namespace

TEST(EklzBenchsim, ServesTheEklzAtItsBaudAndKeepsTheArchive) {
    QTemporaryDir folder;
    const QString state = QDir(folder.path()).filePath("state");
    QProcess bench;
    // The bench serves the EKLZ at 4800 baud on port 5, keeps its archive under `state` and is
    // told to refuse command 08 with code 3.
    bench.start(kkm::testing::benchsimProgram(),
                {"--eklz", "--baud", "4800", "--port", "5", "--folder", folder.path(), "--state",
                 state, "--eklz-fault", "cmd=08,kind=refuse,code=3"});
    ASSERT_TRUE(bench.waitForStarted(10000));
    ASSERT_TRUE(bench.waitForReadyRead(10000)) << bench.readAllStandardError().toStdString();
    // The bench reports the port link it created under the folder, and the test waits for that
    // output before opening the port.
    EXPECT_TRUE(bench.readAllStandardOutput().contains("ports/com5"));
    const QString link = QDir(folder.path()).filePath("ports/com5");
    ASSERT_TRUE(QFile::exists(link));

    PosixSerialPort port(folder.path());
    ASSERT_TRUE(port.open(5)) << port.errorText().toStdString();
    // Deaf at 9600.
    ASSERT_TRUE(port.setLine({9600, Parity::None}));
    EXPECT_TRUE(exchange(port, frame("0106"), 1, 200).isEmpty());
    ASSERT_TRUE(port.setLine({4800, Parity::None}));
    // The reply is the acceptance 06, then STX, LEN 1, code 0 and its XOR 01.
    EXPECT_EQ(exchange(port, frame("0106"), 5).toHex(), "0602010001");
    // Each reply is acknowledged with 06 before the next request goes out.
    port.write(reinterpret_cast<const uint8_t*>("\x06"), 1);
    // The fault from the command line: the self-test answers code 3.
    EXPECT_EQ(exchange(port, frame("020801"), 5).toHex(), "0602010302");
    port.write(reinterpret_cast<const uint8_t*>("\x06"), 1);
    // A session closing reaches the state file.
    EXPECT_EQ(exchange(port, frame("0709070310213001"), 5).toHex(), "0602010001");
    port.write(reinterpret_cast<const uint8_t*>("\x06"), 1);
    port.close();

    // Terminating the bench must end it with code 0, remove the port link and leave the archive in
    // the state file.
    bench.terminate();
    ASSERT_TRUE(bench.waitForFinished(10000));
    EXPECT_EQ(bench.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(link));
    const auto kept = sim::EklzArchive::load(QDir(state).filePath("eklz.json"));
    ASSERT_TRUE(kept);
    const sim::EklzArchive fresh = sim::EklzScenario::activated();
    // The saved archive has exactly one more closed session than the activated scenario the bench
    // started from.
    EXPECT_EQ(kept->closedSessions(), fresh.closedSessions() + 1);

    QProcess bad;
    // 1200 baud is not accepted: the bench exits with 1 and its error text names --baud.
    bad.start(kkm::testing::benchsimProgram(),
              {"--eklz", "--baud", "1200", "--port", "5", "--folder", folder.path()});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(bad.readAllStandardError().contains("--baud"));
}
