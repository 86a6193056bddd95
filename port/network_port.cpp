// The network port: "rfc2217://HOST:PORT" (Telnet Com Port Control) and "socket://HOST:PORT" (raw
// TCP) opened, configured, read and written through the same contract as a local port, plus
// SystemSerial(), which routes each name and handle to the network port or the local one.
//
// Why our own protocol code and not a library: the one library made for the job, gensio (what
// ser2net is built on), is packaged for Linux only and does not cross-build for Windows here, and
// it brings its own event loop and threads where the port already has a reader and a queue. What
// the client needs of Telnet and RFC 2217 is small and fixed: IAC doubling, a decoder of a few
// states, four negotiated options and five commands with their answers. That lives in
// port/rfc2217.* as pure functions, tested alone; this file holds the connection, the reader and
// the waits, on a socket whose POSIX and Winsock sources sit behind port/socket.h.
#include "port/network_port.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/common.h"
#include "port/input_queue.h"
#include "port/line_texts.h"
#include "port/rfc2217.h"
#include "port/socket.h"

namespace port {
namespace network {
namespace {

using net::Clock;
namespace telnet = rfc2217;

// How long the reader may spend sending a negotiation answer before it gives the bytes up to the
// next write: it must go back to draining the connection.
constexpr std::chrono::milliseconds kControlSendBound{1000};

Result BadName() {
  return {Fault::kBadName,
          "Not a network port name (rfc2217://HOST:PORT or socket://HOST:PORT, an IPv6 HOST in "
          "brackets), or longer than " +
              std::to_string(kMaxPortNameLength) + " characters"};
}

std::string Seconds(std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// One connection: its socket, the reader that drains it into the queue, and for RFC 2217 the
// negotiation and the server's latest answer to each command.
class Connection {
 public:
  Connection(std::unique_ptr<net::Socket> socket, bool telnet)
      : socket_(std::move(socket)), telnet_(telnet) {
    reader_ = std::thread([this] { Drain(); });
  }
  ~Connection() {
    socket_->Wake();
    reader_.join();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Telnet() const { return telnet_; }
  InputQueue& Queue() { return queue_; }

  // Why the connection ended; empty while it lasts.
  std::string GoneReason() {
    std::lock_guard lock(stateMutex_);
    return goneReason_;
  }

  // Sends the client's opening and waits until the server takes Com Port Control.
  Result Negotiate(Clock::time_point deadline) {
    std::vector<std::uint8_t> opening;
    {
      std::lock_guard lock(stateMutex_);
      opening = negotiator_.Opening();
    }
    if (Result sent = SendControl(opening, deadline); !sent) {
      return sent;
    }
    std::unique_lock lock(stateMutex_);
    answered_.wait_until(lock, deadline, [this] {
      return negotiator_.ComPortAccepted().has_value() || !goneReason_.empty();
    });
    if (!goneReason_.empty()) {
      return {Fault::kGone, goneReason_};
    }
    if (negotiator_.ComPortAccepted() != true) {
      return {Fault::kNotAPort,
              negotiator_.ComPortAccepted() == false
                  ? "The server refused RFC 2217 port control (a raw TCP server wants socket://)"
                  : "No RFC 2217 answer from the server in " + Seconds(kOpenBound) +
                        " (a raw TCP server wants socket://)"};
    }
    return {};
  }

  // Sends each command and waits until each has its answer or the wait ends. `answers` gets one
  // value a command, empty for a command left unanswered.
  Result Ask(const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& commands,
             std::chrono::milliseconds wait, std::vector<std::vector<std::uint8_t>>& answers) {
    const auto deadline = Clock::now() + wait;
    std::vector<std::uint8_t> message;
    std::vector<std::uint64_t> before;
    {
      std::lock_guard lock(stateMutex_);
      for (const auto& [command, value] : commands) {
        before.push_back(answers_[command].count);
        telnet::AppendCommand(message, command, value);
      }
    }
    if (Result sent = SendControl(message, deadline); !sent) {
      return sent;
    }
    std::unique_lock lock(stateMutex_);
    const auto allAnswered = [&] {
      for (std::size_t i = 0; i < commands.size(); ++i) {
        if (answers_[commands[i].first].count == before[i]) {
          return false;
        }
      }
      return true;
    };
    answered_.wait_until(lock, deadline, [&] { return allAnswered() || !goneReason_.empty(); });
    answers.clear();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Answer& answer = answers_[commands[i].first];
      answers.push_back(answer.count != before[i] ? answer.value : std::vector<std::uint8_t>{});
    }
    if (!goneReason_.empty() && !allAnswered()) {
      return {Fault::kGone, goneReason_};
    }
    return {};
  }

  // Sends data, doubled where the protocol needs it, within `deadline`; `put` counts the caller's
  // bytes that went whole.
  Result SendData(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                  std::size_t& put) {
    put = 0;
    std::lock_guard lock(sendMutex_);
    if (Result owed = SendOwed(deadline); !owed) {
      return owed;
    }
    if (!telnet_) {
      return socket_->Send(bytes, deadline, put);
    }
    std::vector<std::uint8_t> encoded;
    encoded.reserve(bytes.size() + bytes.size() / 64 + 1);
    telnet::AppendData(encoded, bytes);
    std::size_t sent = 0;
    const Result result = socket_->Send(encoded, deadline, sent);
    // Count the data bytes whose encoding went whole; half of a doubled 0xFF is owed to the
    // stream, so the next send completes it before anything else.
    for (std::size_t at = 0; at < sent; ++put) {
      const std::size_t width = bytes[put] == telnet::kIac ? 2 : 1;
      if (at + width > sent) {
        owed_.assign(encoded.begin() + static_cast<std::ptrdiff_t>(sent),
                     encoded.begin() + static_cast<std::ptrdiff_t>(at + width));
        break;
      }
      at += width;
    }
    return result;
  }

 private:
  struct Answer {
    std::uint64_t count = 0;
    std::vector<std::uint8_t> value;
  };

  // Sends a whole control message, or owes its rest to the stream: a message cut in two would
  // turn what follows into garbage.
  Result SendControl(std::span<const std::uint8_t> message, Clock::time_point deadline) {
    std::lock_guard lock(sendMutex_);
    return SendWholeLocked(message, deadline);
  }

  Result SendWholeLocked(std::span<const std::uint8_t> message, Clock::time_point deadline) {
    if (Result owed = SendOwed(deadline); !owed) {
      owed_.insert(owed_.end(), message.begin(), message.end());
      return owed;
    }
    std::size_t sent = 0;
    Result result = socket_->Send(message, deadline, sent);
    if (sent > 0 && sent < message.size()) {
      owed_.assign(message.begin() + static_cast<std::ptrdiff_t>(sent), message.end());
    }
    return result;
  }

  Result SendOwed(Clock::time_point deadline) {
    {
      std::lock_guard deferring(deferredMutex_);
      owed_.insert(owed_.end(), deferred_.begin(), deferred_.end());
      deferred_.clear();
    }
    if (owed_.empty()) {
      return {};
    }
    std::size_t sent = 0;
    Result result = socket_->Send(owed_, deadline, sent);
    owed_.erase(owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(sent));
    return result;
  }

  void Drain() {
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::vector<std::uint8_t> data;
    std::vector<telnet::Event> events;
    for (;;) {
      std::size_t got = 0;
      const Result received = socket_->Receive(chunk, got);
      if (!received) {
        queue_.MarkGone();
        std::lock_guard lock(stateMutex_);
        goneReason_ = received.reason;
        answered_.notify_all();
        return;
      }
      if (got == 0) {
        return;  // woken for the close
      }
      const std::span<const std::uint8_t> arrived(chunk.data(), got);
      if (!telnet_) {
        queue_.Append(arrived);
        continue;
      }
      data.clear();
      events.clear();
      decoder_.Feed(arrived, data, events);
      queue_.Append(data);
      if (!events.empty()) {
        OnEvents(events);
      }
    }
  }

  void OnEvents(const std::vector<telnet::Event>& events) {
    std::vector<std::uint8_t> replies;
    {
      std::lock_guard lock(stateMutex_);
      for (const auto& event : events) {
        if (event.kind == telnet::Event::Kind::kNegotiation) {
          const auto reply = negotiator_.Answer(event.verb, event.option);
          replies.insert(replies.end(), reply.begin(), reply.end());
        } else if (event.option == telnet::kComPortOption && !event.payload.empty() &&
                   event.payload[0] > telnet::kServerOffset &&
                   event.payload[0] <= telnet::kServerOffset + telnet::kLastCommand) {
          Answer& answer = answers_[event.payload[0] - telnet::kServerOffset];
          ++answer.count;
          answer.value.assign(event.payload.begin() + 1, event.payload.end());
        }
        // Notifications (line and modem state) and other options' subnegotiations carry nothing
        // the port reports.
      }
      answered_.notify_all();
    }
    if (replies.empty()) {
      return;
    }
    // The program's thread may be in a long write: the answer then goes out right after that
    // write's bytes, rather than the reader waiting for it and leaving the connection undrained.
    std::unique_lock lock(sendMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
      std::lock_guard deferring(deferredMutex_);
      deferred_.insert(deferred_.end(), replies.begin(), replies.end());
      return;
    }
    (void)SendWholeLocked(replies, Clock::now() + kControlSendBound);
  }

  std::unique_ptr<net::Socket> socket_;
  const bool telnet_;
  InputQueue queue_{kInputQueueCapacity};

  std::mutex sendMutex_;
  std::vector<std::uint8_t> owed_;  // guarded by sendMutex_
  std::mutex deferredMutex_;
  std::vector<std::uint8_t> deferred_;  // the reader's answers left for the next send

  std::mutex stateMutex_;
  std::condition_variable answered_;
  telnet::Negotiator negotiator_;
  Answer answers_[telnet::kLastCommand + 1];
  std::string goneReason_;

  telnet::Decoder decoder_;  // the reader's alone
  std::thread reader_;
};

// A handle's connection and what the program set on it.
struct OpenPort {
  std::unique_ptr<Connection> connection;
  DeviceControl settings{.BaudRate = 9600,
                         .ByteSize = 8,
                         .Parity = kNoParity,
                         .StopBits = kOneStopBit,
                         .platform = {}};
  Timeouts timeouts;
};

std::uint32_t BigEndian(std::span<const std::uint8_t> value) {
  std::uint32_t number = 0;
  for (const std::uint8_t byte : value) {
    number = (number << 8) | byte;
  }
  return number;
}

class NetworkSerial final : public SerialApi {
 public:
  Result Open(std::string_view name, Handle& handle) override {
    handle = kInvalidHandle;
    const auto parts = common::UsableName(name) ? telnet::ParseNetworkName(name) : std::nullopt;
    if (!parts) {
      return BadName();
    }
    const auto deadline = Clock::now() + kOpenBound;
    std::unique_ptr<net::Socket> socket;
    if (Result connected = net::Connect(parts->host, parts->service, deadline, socket);
        !connected) {
      if (connected.fault == Fault::kTimedOut) {
        connected.reason += " in " + Seconds(kOpenBound);
      }
      return connected;
    }
    const Handle id = socket->Id();
    auto port = std::make_shared<OpenPort>();
    port->connection = std::make_unique<Connection>(std::move(socket), parts->telnet);
    if (parts->telnet) {
      if (Result taken = port->connection->Negotiate(deadline); !taken) {
        return taken;
      }
    }
    std::lock_guard lock(mutex_);
    ports_[id] = std::move(port);
    handle = id;
    return {};
  }

  Result SetQueueSizes(Handle handle, std::uint32_t, std::uint32_t) override {
    return Find(handle) ? Result{} : common::Failure(Fault::kBadHandle);
  }

  Result GetSettings(Handle handle, DeviceControl& control) override {
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    DeviceControl known = Settings(*port);
    if (port->connection->Telnet()) {
      // A value of 0 asks the server for the one it runs; one it leaves unanswered stays as the
      // port last knew it.
      std::vector<std::vector<std::uint8_t>> answers;
      if (Result asked = port->connection->Ask({{telnet::kSetBaudRate, telnet::BaudRateValue(0)},
                                                {telnet::kSetDataSize, {0}},
                                                {telnet::kSetParity, {0}},
                                                {telnet::kSetStopSize, {0}}},
                                               kSettingsWait, answers);
          !asked) {
        return asked;
      }
      const std::uint32_t rate = BigEndian(answers[0]);
      if (answers[0].size() == 4 && rate > 0 && rate <= std::numeric_limits<std::int32_t>::max()) {
        known.BaudRate = static_cast<std::int32_t>(rate);
      }
      if (answers[1].size() == 1) {
        known.ByteSize = answers[1][0];
      }
      if (answers[2].size() == 1) {
        known.Parity = telnet::ParityCode(answers[2][0]).value_or(known.Parity);
      }
      if (answers[3].size() == 1) {
        known.StopBits = telnet::StopBitsCode(answers[3][0]).value_or(known.StopBits);
      }
    }
    control = known;
    return {};
  }

  Result SetSettings(Handle handle, const DeviceControl& control) override {
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    if (!common::Supported(control)) {
      return common::Failure(Fault::kUnsupported);
    }
    if (port->connection->Telnet()) {
      const std::vector<std::uint8_t> parity = {*telnet::ParityValue(control.Parity)};
      const std::vector<std::uint8_t> stopSize = {*telnet::StopSizeValue(control.StopBits)};
      const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> commands = {
          {telnet::kSetBaudRate,
           telnet::BaudRateValue(static_cast<std::uint32_t>(control.BaudRate))},
          {telnet::kSetDataSize, {control.ByteSize}},
          {telnet::kSetParity, parity},
          {telnet::kSetStopSize, stopSize}};
      std::vector<std::vector<std::uint8_t>> answers;
      if (Result asked = port->connection->Ask(commands, kSettingsWait, answers); !asked) {
        return asked;
      }
      // The server answers with the value it now runs; anything else than what was asked means
      // the line would run at another setting, which is a failure, not a choice.
      const char* names[] = {"baud rate", "data size", "parity", "stop bits"};
      for (std::size_t i = 0; i < commands.size(); ++i) {
        if (answers[i] != commands[i].second) {
          return {Fault::kUnsupported,
                  std::string("The server ") +
                      (answers[i].empty() ? "did not confirm the " + std::string(names[i]) +
                                                " in " + Seconds(kSettingsWait)
                                          : "refused the " + std::string(names[i])) +
                      " (" + Describe(control) + ")"};
        }
      }
    }
    std::lock_guard lock(mutex_);
    port->settings = control;
    port->settings.platform = {};
    return {};
  }

  Result GetTimeouts(Handle handle, Timeouts& timeouts) override {
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    std::lock_guard lock(mutex_);
    timeouts = port->timeouts;
    return {};
  }

  Result SetTimeouts(Handle handle, const Timeouts& timeouts) override {
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    std::lock_guard lock(mutex_);
    port->timeouts = timeouts;
    return {};
  }

  Result RequestLine(Handle handle, int request) override {
    std::uint8_t value = 0;
    switch (request) {
      case kSetDtr:
        value = telnet::kControlDtrOn;
        break;
      case kClearDtr:
        value = telnet::kControlDtrOff;
        break;
      case kSetRts:
        value = telnet::kControlRtsOn;
        break;
      case kClearRts:
        value = telnet::kControlRtsOff;
        break;
      default:
        return common::Failure(Fault::kUnsupported);
    }
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    if (!port->connection->Telnet()) {
      return {Fault::kUnsupported, "A raw socket carries no modem lines"};
    }
    std::vector<std::vector<std::uint8_t>> answers;
    if (Result asked = port->connection->Ask({{telnet::kSetControl, {value}}}, kLineWait, answers);
        !asked) {
      return asked;
    }
    if (answers[0].empty()) {
      return {Fault::kTimedOut, "The server did not confirm the line in " + Seconds(kLineWait)};
    }
    if (answers[0] != std::vector<std::uint8_t>{value}) {
      return {Fault::kUnsupported, "The server refused the line request"};
    }
    return {};
  }

  Result GetStatus(Handle handle, std::uint32_t& errors, std::uint32_t& queuedInput) override {
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    InputQueue& queue = port->connection->Queue();
    const InputQueue::Status status = queue.TakeStatus();
    if (status.drainedAndGone) {
      return {Fault::kGone, port->connection->GoneReason()};
    }
    errors = status.overflowed ? kInputOverflow : 0;
    queuedInput = status.waiting;
    return {};
  }

  Result Read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    InputQueue& queue = port->connection->Queue();
    const std::size_t taken = queue.Take(buffer);
    if (taken == 0 && queue.Gone()) {
      return {Fault::kGone, port->connection->GoneReason()};
    }
    got = taken;
    return {};
  }

  Result Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& put) override {
    put = 0;
    const auto port = Find(handle);
    if (!port) {
      return common::Failure(Fault::kBadHandle);
    }
    if (port->connection->Queue().Gone()) {
      return {Fault::kGone, port->connection->GoneReason()};
    }
    const auto deadline = Clock::now() + WriteBound(Settings(*port), bytes.size());
    return port->connection->SendData(bytes, deadline, put);
  }

  void Close(Handle handle) override {
    std::shared_ptr<OpenPort> port;
    {
      std::lock_guard lock(mutex_);
      if (const auto kept = ports_.find(handle); kept != ports_.end()) {
        port = std::move(kept->second);
        ports_.erase(kept);
      }
    }
    // The last holder ends the reader and closes the socket, after any call still using it.
  }

  bool Owns(Handle handle) {
    std::lock_guard lock(mutex_);
    return ports_.contains(handle);
  }

 private:
  static std::string Describe(const DeviceControl& control) {
    return std::to_string(control.BaudRate) + " baud, parity " +
           std::string(TextOf(kParityTexts, control.Parity)) + ", " +
           std::string(TextOf(kStopBitsTexts, control.StopBits)) + " stop bit(s), " +
           std::to_string(control.ByteSize) + " data bits";
  }

  DeviceControl Settings(const OpenPort& port) {
    std::lock_guard lock(mutex_);
    return port.settings;
  }

  std::shared_ptr<OpenPort> Find(Handle handle) {
    std::lock_guard lock(mutex_);
    const auto kept = ports_.find(handle);
    return kept == ports_.end() ? nullptr : kept->second;
  }

  std::mutex mutex_;
  std::map<Handle, std::shared_ptr<OpenPort>> ports_;
};

NetworkSerial& Network() {
  static NetworkSerial serial;
  return serial;
}

}  // namespace

SerialApi& Serial() {
  return Network();
}

bool Owns(Handle handle) {
  return Network().Owns(handle);
}

}  // namespace network

namespace {

// Each name goes to the port that opens it, and each handle to the port that gave it out.
class RoutingSerial final : public SerialApi {
 public:
  Result Open(std::string_view name, Handle& handle) override {
    return rfc2217::IsNetworkName(name) ? network::Serial().Open(name, handle)
                                        : local_.Open(name, handle);
  }
  Result SetQueueSizes(Handle handle, std::uint32_t in, std::uint32_t out) override {
    return For(handle).SetQueueSizes(handle, in, out);
  }
  Result GetSettings(Handle handle, DeviceControl& control) override {
    return For(handle).GetSettings(handle, control);
  }
  Result SetSettings(Handle handle, const DeviceControl& control) override {
    return For(handle).SetSettings(handle, control);
  }
  Result GetTimeouts(Handle handle, Timeouts& timeouts) override {
    return For(handle).GetTimeouts(handle, timeouts);
  }
  Result SetTimeouts(Handle handle, const Timeouts& timeouts) override {
    return For(handle).SetTimeouts(handle, timeouts);
  }
  Result RequestLine(Handle handle, int request) override {
    return For(handle).RequestLine(handle, request);
  }
  Result GetStatus(Handle handle, std::uint32_t& errors, std::uint32_t& queuedInput) override {
    return For(handle).GetStatus(handle, errors, queuedInput);
  }
  Result Read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return For(handle).Read(handle, buffer, got);
  }
  Result Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& put) override {
    return For(handle).Write(handle, bytes, put);
  }
  void Close(Handle handle) override { For(handle).Close(handle); }

 private:
  SerialApi& For(Handle handle) {
    return handle != kInvalidHandle && network::Owns(handle) ? network::Serial() : local_;
  }

  SerialApi& local_ = common::LocalSerial();
};

}  // namespace

SerialApi& SystemSerial() {
  static RoutingSerial serial;
  return serial;
}

}  // namespace port
