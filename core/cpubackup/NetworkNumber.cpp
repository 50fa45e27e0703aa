#include "core/cpubackup/NetworkNumber.h"

#include "core/mk/MKClassUnit.h"

#include <QByteArray>

#include <algorithm>

namespace kkm::cpubackup {

namespace {

constexpr int kServiceBaud = 9600;
constexpr int kMaxNetworkNumber = 15;
constexpr int kReadSize = 64;

// The templates that read the model's journal chip (its address and pins).
std::optional<MkProgram> journalReaderOf(CpuBackupGuard::Model model) {
    switch (model) {
    case CpuBackupGuard::Model::Tr52:
        return MkProgram::PresetTool52TR;
    case CpuBackupGuard::Model::Tr52_01:
        return MkProgram::PresetTool52TR_01;
    case CpuBackupGuard::Model::Q47:
        break;
    }
    return std::nullopt;
}

} // namespace

int networkNumberOf(uint8_t chipByte) {
    return chipByte == 0xFF ? 0 : std::min<int>(chipByte, kMaxNetworkNumber);
}

std::optional<QString> readNetworkNumber(const Platform& platform, CpuBackupGuard::Model model,
                                         int port) {
    const std::optional<MkProgram> program = journalReaderOf(model);
    if (!program)
        return std::nullopt;
    TMicroController link(platform, *program);
    link.PortNumber = port;
    link.BaudRate = kServiceBaud;
    QByteArray buf;
    bool acked = false;
    const bool read = link.Open() && link.I2cRead64(kNetworkNumberAddress, buf, acked) && acked &&
                      buf.size() == kReadSize;
    // A reply that came too late to count may still be on its way: it goes before the command's
    // next link meets it.
    if (!read && link.isOpen())
        link.dropLateReply();
    link.Close();
    if (!read)
        return std::nullopt;
    return QString::number(networkNumberOf(uint8_t(buf.at(0))));
}

CpuBackupGuard::NetworkReader networkReader(const Platform& platform, CpuBackupGuard::Model model,
                                            std::function<int()> port) {
    if (!journalReaderOf(model))
        return {};
    return [&platform, model, port = std::move(port)] {
        return readNetworkNumber(platform, model, port());
    };
}

} // namespace kkm::cpubackup
