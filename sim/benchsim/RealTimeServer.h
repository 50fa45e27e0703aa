#pragma once

#include "sim/line/SimLine.h"
#include "sim/pty/Pty.h"
#include "sim/rig/BenchRig.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

namespace kkm::sim {

// benchsim's console: `text` written to `f` at once.
void say(FILE* f, const QString& text);
// What went wrong, or what the bench notes: "benchsim: <text>" on its own line of stderr.
void tell(const QString& text);
// From now on SIGTERM and SIGINT ask benchsim to stop; stopSignalled() is true once one came, and
// a server waiting for its program wakes for it.
void stopOnSignals();
bool stopSignalled();

// What a server asks of a bench that keeps its state in files (benchsim --state).
class StateKeeping {
public:
    virtual ~StateKeeping() = default;
    // After each byte the bench has taken: takes what changed. Quick: the files are written
    // elsewhere.
    virtual void takeChanges() = 0;
    // Before bytes go to the program: takes what changed and may wait a little until what they
    // report is kept.
    virtual void beforeSending() = 0;
};

// Serves one bench on a pseudo-terminal at real line time: the rig's virtual clock is moved in
// step with the real clock, bytes from the program reach the line paced at the speed and parity
// the program has set on its side at the moment they arrive, and bytes from the bench are written
// to the pseudo-terminal once their last bit has arrived, never before. The server sleeps until
// the program sends or the bench has something to do, whichever is first; an idle bench sleeps
// without a timer.
//
// As a USB adapter's latency timer or a UART's FIFO does, the server hands the bytes of a reply
// to the program in batches: a byte waits at most kBatchMs, and the last byte of each reply (the
// line falls silent after it) is written when it is due. The program's bytes reach the devices
// at their line time in the bench's clock however the server wakes: it wakes for the last byte of
// what the program sent, and for what the devices do meanwhile.
//
// A program's write on a pseudo-terminal returns at once, so what it sends waits here for its line
// time. As a UART's transmitter would, that queue is bounded, and a change of speed or parity, an
// output purge or a close on the program's side discards what it still holds beyond kKeepMs.
class RealTimeServer : public PcEnd {
public:
    // Bytes from the program that wait for the line at most; more are lost.
    static constexpr size_t kMaxPending = 4096;
    // What a discard keeps: the bytes that are on the wire within this time (a program's last
    // short write before it closes or changes speed, which a real port would have sent).
    static constexpr double kKeepMs = 20;
    // How often run() looks at its `stop`, at the longest, unless told otherwise.
    static constexpr int kStopCheckMs = 20;
    // run() looks at its `stop` only when something wakes it: the program, the bench's next
    // event, a stop signal (stopOnSignals()). An idle bench then sleeps.
    static constexpr int kWhenWoken = -1;
    // A byte to the program waits at most this long for the others of its batch.
    static constexpr double kBatchMs = 1.0;
    // A sleep of the kernel's ends some microseconds late, tens when the processor has gone idle,
    // and the program waits for the last byte of a reply before it answers. The server sleeps
    // until a little before the last byte of a reply and looks (without sleeping, giving way to
    // anything else that wants the processor) through the rest, so that the byte is written when
    // it is due. How long before, it learns from how late its own sleeps end: half as long again
    // as lately, within these bounds.
    static constexpr double kLeastLookAheadMs = 0.02;
    static constexpr double kMostLookAheadMs = 0.15;
    // On a busy machine looking does not pay: the scheduler takes the processor time a server
    // spends looking out of its next turns, and its wake-ups come late. A look that finds the
    // processor taken by another thread for this long sleeps through the rest; a second one
    // within kTakenAgainMs stops the looking for kNoLookMs, and for twice as long each time the
    // next look finds it taken again, up to kMostNoLookMs. (A virtual machine's processor is
    // taken now and then by its host on an idle machine too: once is not yet a busy machine.)
    static constexpr double kTakenMs = 1.0;
    static constexpr double kTakenAgainMs = 100;
    static constexpr double kNoLookMs = 500;
    static constexpr double kMostNoLookMs = 8000;
    // For as long after the last byte of a reply, the server looks for the program's answer: a
    // program answers within some tens of microseconds, and a server woken by the answer would
    // take it that much later again.
    static constexpr double kAnswerWatchMs = 0.25;

    RealTimeServer(BenchRig& rig, PtyMaster& pty);
    // Any line with its clock, for measurements of the server itself.
    RealTimeServer(SimLine& line, PtyMaster& pty);
    ~RealTimeServer() override;

    // Serves until `stop` is true; `stop` is looked at after each round, and every `checkEveryMs`
    // at the longest (kWhenWoken: see there).
    void run(const std::function<bool()>& stop, int checkEveryMs = kStopCheckMs);
    // One round: waits for the program up to `maxWaitMs` (-1: without end) or until the bench's
    // next event falls due or a stop signal comes, takes in what the program did, and brings the
    // bench up to real time.
    void poll(int maxWaitMs);

    // Told after each byte from the program has reached the bench (and the bench has done what it
    // does on it) and before each batch of bytes from the bench reaches the program, so that
    // whatever the program has been told is kept.
    void keepStateWith(StateKeeping* keeping) { keeping_ = keeping; }

    void deliver(const WireByte& byte) override;
    // Bytes lost because the program's side was full.
    long long dropped() const { return dropped_; }
    // Writes to the pseudo-terminal so far: one for each batch of bytes.
    long long writes() const { return writes_; }
    // Bytes from the program discarded: the queue was full, or a speed change, purge or close
    // came while they waited.
    long long discarded() const { return discarded_; }
    // Bytes from the program waiting for their line time.
    size_t pending() const { return rx_.size(); }
    // Bytes read from the program so far; may be asked from another thread while serving.
    long long received() const { return received_.load(); }

    // The bench's time that the real clock says now (the virtual clock's terms).
    double realMs() const;
    // When set, each byte written to the pseudo-terminal adds how late it came, in milliseconds
    // past the moment its last bit arrived on the line.
    void recordLag(std::vector<double>* lags) { lags_ = lags; }
    // While lags are recorded: when the latest byte was written to the pseudo-terminal; may be
    // asked from another thread while serving.
    std::chrono::steady_clock::time_point lastDelivered() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastDelivered_.load()));
    }

private:
    struct Pending {
        WireByte byte;
        double dueAt;
    };
    // When the server is next to be awake for the bench (its clock's terms), and whether that is
    // the last byte of a reply, which the server looks for rather than waking at.
    struct Wake {
        double at;
        bool exact;
    };
    Wake nextWake() const;
    // When the last of the program's bytes has arrived that follow rx_.front() without a gap and
    // arrive by `by` (the front's arrival when even that one comes later).
    double rxStretchEndsAt(double by) const;
    // Brings the bench up to real time, and hands the program what has become due.
    void catchUp();
    void catchUpTo(double realMs);
    void flush();
    void takeInput();
    void discardBacklog();
    void scheduleArrival();
    void arrive();
    // Waits up to `limitMs` and at most until `wake` for something from the program: bytes, a
    // purge, an open or a close.
    bool waitForProgram(double limitMs, const Wake& wake);
    // Looks for the program without sleeping until `untilMs` (the bench's clock), or sleeps
    // through the rest once it finds the processor taken.
    bool look(double untilMs);
    bool lookingPays() const;
    // Takes how late a sleep up to a reply's last byte ended into lookAheadMs_.
    void learnLookAhead(double lateMs);

    SimLine& line_;
    VirtualClock& clock_;
    PtyMaster& pty_;
    std::chrono::steady_clock::time_point start_;
    double virtualAtStart_;
    std::deque<Pending> rx_;    // from the program, in line order
    uint64_t arrivalEvent_ = 0; // the scheduled arrival of rx_.front(), 0 when none
    LineSettings rxLine_;       // the settings the queued bytes were sent with
    double rxFreeAt_ = 0;       // when the line from the program is free for the next byte
    long long dropped_ = 0;
    long long writes_ = 0;
    long long discarded_ = 0;
    std::atomic<long long> received_{0};
    QByteArray out_;          // due to the program, not yet written
    std::vector<double> due_; // when each of them was due, while lags are recorded
    std::vector<double>* lags_ = nullptr;
    std::atomic<std::chrono::steady_clock::rep> lastDelivered_{0};
    StateKeeping* keeping_ = nullptr;
    LineSettings programLine_; // the program's settings, as read in this round
    bool programLineRead_ = false;
    double lastSentAt_ = -std::numeric_limits<double>::infinity(); // the latest byte written
    double lookAheadMs_ = kMostLookAheadMs;
    double noLookUntil_ = -std::numeric_limits<double>::infinity();
    double noLookMs_ = kNoLookMs; // how long the next stop of the looking lasts
    double takenAt_ = -std::numeric_limits<double>::infinity(); // a look found the processor taken
};

} // namespace kkm::sim
