// The bench's CPU as the register's program needs it: it runs a program only when the whole of it
// is in its flash, and a weak page reads back different from what was written into it.
#include "sim/benchsim/BenchOptions.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kkm::sim;

namespace {

// Size in bytes of one flash page: the page helpers, the ISP page instructions and the weak-page
// fault all count in units of it.
constexpr int kPage = 256;

// Copies the page-sized slice at the same offset from `from` into `image`; page 12, for example,
// replaces bytes 3072 to 3327. `image` is taken by value, so the caller's array stays unchanged.
QByteArray withPage(QByteArray image, int page, const QByteArray& from) {
    image.replace(page * kPage, kPage, from.mid(page * kPage, kPage));
    return image;
}

// Built once on first call and shared by every case. It is cut to Cpu::kFlashSize so it can be
// compared byte for byte with whole-flash images.
const QByteArray& registerProgram() {
    static const QByteArray image = fixtureImageNamed("VEL52tr_01.040").left(Cpu::kFlashSize);
    return image;
}

// `flash` is a function, so each case builds its image when the test runs rather than when the
// suite is instantiated.
struct WholeCase {
    const char* name;
    std::function<QByteArray()> flash;
    QByteArray runs; // the signature of what runs, empty: nothing
};

class CpuRuns : public ::testing::TestWithParam<WholeCase> {};

} // namespace

// The personality must equal the expected signature, and a running program must exist exactly when
// a signature is expected. Every partial or altered register image expects both to be empty.
TEST_P(CpuRuns, OnlyAWholeRegisterProgram) {
    BenchRig rig(Model::Tr52_01);
    rig.startCpu(GetParam().flash());
    EXPECT_EQ(rig.cpu().personality(), GetParam().runs);
    EXPECT_EQ(rig.cpu().running() != nullptr, !GetParam().runs.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Flash, CpuRuns,
    ::testing::Values(
        WholeCase{"WholeRegisterProgram", [] { return registerProgram(); }, signature::Register},
        WholeCase{"RegisterProgramOfAnotherImage",
                  [] { return registerProgramImage(Cpu::kFlashSize, "another register"); },
                  signature::Register},
        WholeCase{"ServiceFirmware", [] { return fixtureImageNamed("kia52tr_01.052"); },
                  signature::CodeFrameService},
        WholeCase{"Erased", [] { return QByteArray(Cpu::kFlashSize, char(0xFF)); }, {}},
        // A cut write: the first pages written, the rest left erased.
        WholeCase{"FirstPagesOnly",
                  [] {
                      // Starts fully erased and copies in only pages 0 to 3 of the register
                      // program.
                      QByteArray flash(Cpu::kFlashSize, char(0xFF));
                      for (int p = 0; p < 4; ++p)
                          flash = withPage(flash, p, registerProgram());
                      return flash;
                  },
                  {}},
        WholeCase{
            "LastPageErased",
            [] { return withPage(registerProgram(), 31, QByteArray(Cpu::kFlashSize, char(0xFF))); },
            {}},
        WholeCase{
            "AServiceFirmwarePageMixedIn",
            [] { return withPage(registerProgram(), 12, fixtureImageNamed("kia52tr_01.052")); },
            {}},
        WholeCase{"APageOfAnotherRegister",
                  [] {
                      return withPage(registerProgram(), 7,
                                      registerProgramImage(Cpu::kFlashSize, "another register"));
                  },
                  {}},
        WholeCase{"OneByteChanged",
                  [] {
                      QByteArray flash = registerProgram();
                      // Flips bit 4 of byte 5000, which lies in page 19 (5000 / 256 = 19.5), so
                      // only one page holds a wrong byte.
                      flash[5000] = static_cast<char>(flash[5000] ^ 0x10);
                      return flash;
                  },
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BenchRigCpu, TheRigsOwnImagesRun) {
    BenchRig rig(Model::Tr52);
    rig.startRegisterFirmware();
    EXPECT_EQ(rig.cpu().personality(), signature::Register);
    rig.startServiceFirmware();
    EXPECT_EQ(rig.cpu().personality(), signature::CodeFrameService);
}

namespace {

// The CPU's serial-programming instructions shifted in as the programmer adapter does.
struct Isp {
    // `rig` is declared before `isp` because members are initialised in declaration order, and
    // `isp`'s initialiser calls rig.cpu() and rig.clock().
    BenchRig& rig;
    CpuIsp isp{rig.cpu(), rig.clock()};

    // Holds the CPU in reset, then shifts in the four opening bytes before any page instruction is
    // sent.
    explicit Isp(BenchRig& r) : rig(r) {
        rig.cpu().holdReset();
        for (uint8_t b : {0xAC, 0x53, 0x00, 0x00})
            isp.shift(b);
    }
    // Opcode 0x50, then the page number, then the page's bytes, one per shift.
    void writePage(int page, const QByteArray& bytes) {
        isp.shift(0x50);
        isp.shift(static_cast<uint8_t>(page));
        for (char c : bytes)
            isp.shift(static_cast<uint8_t>(c));
    }
    // Opcode 0x30, then the page number, then 256 zero bytes are shifted in; the byte each shift
    // returns is kept.
    QByteArray readPage(int page) {
        isp.shift(0x30);
        isp.shift(static_cast<uint8_t>(page));
        QByteArray out;
        for (int i = 0; i < kPage; ++i)
            out.append(static_cast<char>(isp.shift(0)));
        return out;
    }
};

} // namespace

TEST(BenchRigCpu, AWeakPageReadsBackDifferentAndTheProgramDoesNotRun) {
    BenchRig rig(Model::Tr52_01);
    QString error;
    // Page 3 is accepted for the fault, while page 32 is refused.
    ASSERT_TRUE(applyFault(rig, "cpu-weak-page=3", error)) << error.toStdString();
    EXPECT_FALSE(applyFault(rig, "cpu-weak-page=32", error));
    // The flash is erased first, so every byte read back comes from the ISP writes.
    rig.cpu().flash = QByteArray(Cpu::kFlashSize, char(0xFF));
    Isp isp(rig);
    for (int p = 0; p < Cpu::kFlashSize / kPage; ++p)
        isp.writePage(p, registerProgram().mid(p * kPage, kPage));
    // Page 2 is a healthy neighbour and must read back intact.
    EXPECT_EQ(isp.readPage(2), registerProgram().mid(2 * kPage, kPage));
    const QByteArray back = isp.readPage(3);
    EXPECT_NE(back, registerProgram().mid(3 * kPage, kPage));
    int differing = 0;
    for (int i = 0; i < kPage; ++i)
        differing += back[i] != registerProgram()[3 * kPage + i] ? 1 : 0;
    // The weak page differs from what was written in exactly one byte.
    EXPECT_EQ(differing, 1);
    // After the reset is released, the single wrong byte in page 3 is enough to keep any program
    // from running.
    rig.cpu().releaseReset();
    EXPECT_EQ(rig.cpu().running(), nullptr);
}
