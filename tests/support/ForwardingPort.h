#pragma once

// A port that passes everything to the bench's own port, for tests that disturb one side of it
// (refused writes, garbled replies) by overriding only what they change; and the provider that
// wraps every port a program makes.
#include "core/port/SerialPort.h"

#include <functional>
#include <memory>
#include <utility>

namespace kkm::testing {

class ForwardingPort : public SerialPort {
public:
    explicit ForwardingPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}
    bool open(int n) override { return inner_->open(n); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool close() override { return inner_->close(); }
    bool setLine(const LineSettings& l) override { return inner_->setLine(l); }
    LineSettings line() const override { return inner_->line(); }
    void purge(bool in, bool out) override { inner_->purge(in, out); }
    void clearDtr() override { inner_->clearDtr(); }
    int bytesWaiting() override { return inner_->bytesWaiting(); }
    int read(uint8_t* d, int n) override { return inner_->read(d, n); }
    bool write(const uint8_t* d, int n) override { return inner_->write(d, n); }
    void waitForInput(uint32_t ms, int have, int want) override {
        inner_->waitForInput(ms, have, want);
    }
    int handle() const override { return inner_->handle(); }
    QString errorText() const override { return inner_->errorText(); }
    bool lineLost() const override { return inner_->lineLost(); }

private:
    std::unique_ptr<SerialPort> inner_;
};

// Every port made by `inner`, wrapped by `wrap`; `last` is the latest one.
template <typename Port> class WrappingPorts : public PortProvider {
public:
    using Wrap = std::function<std::unique_ptr<Port>(std::unique_ptr<SerialPort>)>;
    WrappingPorts(PortProvider& inner, Wrap wrap) : inner_(inner), wrap_(std::move(wrap)) {}
    std::unique_ptr<SerialPort> createPort() override {
        auto p = wrap_(inner_.createPort());
        last = p.get();
        return p;
    }
    Port* last = nullptr;

private:
    PortProvider& inner_;
    Wrap wrap_;
};

} // namespace kkm::testing
