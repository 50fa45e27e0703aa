#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kkm::sim {

// The board's notion of "now" in virtual milliseconds: the CPU's own time while it runs ahead of
// the bench clock inside a slice of code, the bench clock otherwise.
using TimeSource = std::function<double()>;

// A chip on an I2C bus, seen byte by byte. The bus does the bit work.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // The first byte after a START (address with the R/W bit). True: this chip acknowledges it
    // and takes part until the next START or STOP.
    virtual bool select(uint8_t addressByte) = 0;
    // A byte from the master; true to acknowledge it.
    virtual bool write(uint8_t value) = 0;
    // The next byte for the master.
    virtual uint8_t read() = 0;
    // The transfer ends: `stop` is true for a STOP, false for a repeated START.
    virtual void end(bool stop) { (void)stop; }
};

// Two open-drain lines with their pull-ups, the master's two port pins and the chips that listen.
// The line level is low when the master's pin or any chip pulls it low, or when a line is stuck.
class I2cBus {
public:
    void addDevice(I2cDevice* device) { devices_.push_back(device); }

    // The master's pin latches (true = released). Edges are handled in the order a real master
    // makes them: a falling SCL before a data change, a data change before a rising SCL.
    void setMaster(bool sda, bool scl);
    bool sda() const { return sdaLine_; }
    bool scl() const { return sclLine_; }

    // Faults: a line held low by something on the board.
    void setSdaStuckLow(bool stuck);
    void setSclStuckLow(bool stuck);
    bool sdaStuckLow() const { return sdaStuck_; }

private:
    enum class State { Idle, Address, Write, AckOut, Send, AckIn, Ignore };

    void settle();
    void onStart();
    void onStop();
    void onSclRise();
    void onSclFall();
    void loadByte();

    std::vector<I2cDevice*> devices_;
    bool masterSda_ = true;
    bool masterScl_ = true;
    bool slaveSda_ = true;
    bool sdaLine_ = true;
    bool sclLine_ = true;
    bool sdaStuck_ = false;
    bool sclStuck_ = false;

    State state_ = State::Idle;
    I2cDevice* device_ = nullptr;
    bool reading_ = false;
    bool rose_ = false;
    bool acked_ = false;
    bool masterAck_ = false;
    int bits_ = 0;
    uint8_t shift_ = 0;
};

} // namespace kkm::sim
