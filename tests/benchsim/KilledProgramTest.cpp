// A program killed while it holds the bench's port (SIGTERM or SIGKILL, with no chance to close
// it): the port opens again for the next program, as a real one does after its last close. Root
// may open a port held exclusively, so the flag itself is looked at too.
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

constexpr int kHeldPort = 11;

// Opens the port as a program does, tells the parent, and waits to be killed.
pid_t holdPortInChild(const QString& folder) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ready[0]);
        PosixSerialPort port(folder);
        const char ok = port.open(kHeldPort) ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1 || !ok)
            _exit(1);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char ok = 0;
    const bool opened = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
    return opened ? pid : -1;
}

// Whether the port opens without the exclusive flag set, within about a second.
bool opensFree(const QString& link) {
    const QByteArray path = QFile::encodeName(link);
    for (int i = 0; i < 200; ++i) {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int exclusive = 1;
        if (fd >= 0) {
            const bool read = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
            ::close(fd);
            if (read && exclusive == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class KilledProgram : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(KilledProgram, LeavesThePortOpenForTheNext) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BenchRig rig(Model::Tr52_01, kHeldPort);
    rig.startServiceFirmware();
    PtyMaster pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    ASSERT_TRUE(pty.linkAs(dir.path(), kHeldPort));
    RealTimeServer server(rig, pty);
    // The child is made before the server's thread: it starts with this thread alone.
    const pid_t holder = holdPortInChild(dir.path());
    ASSERT_GT(holder, 0);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    PosixSerialPort refused(dir.path());
    if (geteuid() != 0) {
        EXPECT_FALSE(refused.open(kHeldPort)) << "the port is held";
    }
    kill(holder, GetParam());
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));

    const bool free = opensFree(pty.slavePath());
    PosixSerialPort next(dir.path());
    const bool opened = next.open(kHeldPort);
    next.close();
    stop = true;
    serving.join();
    EXPECT_TRUE(free) << "the exclusive flag outlived the killed program";
    EXPECT_TRUE(opened) << next.errorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signal, KilledProgram, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                             return std::string(info.param == SIGKILL ? "SIGKILL" : "SIGTERM");
                         });
