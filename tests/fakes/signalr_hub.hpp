#pragma once
// A scripted SignalR Core hub for tests: ws or wss (the test CA) on 127.0.0.1 with an
// ephemeral port, the negotiate POST on the same port, and a script of steps that every
// websocket connection runs in order.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

// One step of the hub's script.
struct HubStep {
  enum class Kind {
    Read,      // wait for one message from the client and record it
    Send,      // send `text` as a text message
    Stamped,   // send `text` with "{now}" replaced by the hub's UTC time (milliseconds)
    Binary,    // send `text` as a binary message
    Ping,      // send a websocket ping
    Complete,  // read the client's invocation (skipping hub pings) and send `text` with
               // "{id}" replaced by its id
    Wait,      // sleep for `delay`
    Serve,     // read (answering pings) until the client goes
    Answer,    // read (answering pings) in the background while the later steps run;
               // no Read, Complete or Serve may follow
    Hang,      // stay connected, read nothing and answer nothing
    Close,     // websocket close handshake
    Drop,      // end the TCP stream (a FIN after all sent) without a close handshake
    Reset,     // abort the TCP connection (a reset, no close handshake)
  };
  Kind kind;
  std::string text;
  std::chrono::milliseconds delay{0};
};

namespace hub {
HubStep read();
HubStep send(std::string text);
HubStep binary(std::string bytes);
HubStep ping();
HubStep complete(std::string completion_template);
HubStep wait(std::chrono::milliseconds delay);
HubStep serve();
HubStep answer();
HubStep hang();
HubStep close();
HubStep drop();
HubStep reset();
// Reads the handshake and accepts it.
std::vector<HubStep> accept_handshake();
// Accepts the handshake, completes the one invocation with `result` (JSON text).
std::vector<HubStep> subscribed(std::string result = "{}");
// A feed invocation record with its separator.
std::string feed(std::string_view name, std::string_view data_json, std::string_view time);
// A feed record stamped with the time it is sent at.
HubStep feed_now(std::string_view name, std::string_view data_json);
}  // namespace hub

struct HubOptions {
  bool tls = false;
  // The negotiate reply.
  int negotiate_status = 200;
  std::string negotiate_body =
      R"({"connectionId":"c1","connectionToken":"t1","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text","Binary"]}]})";
  // Any other status refuses the websocket upgrade with it.
  int upgrade_status = 101;
  // Accept TCP connections and never answer anything.
  bool stall = false;
  // How far the hub's clock, which stamps records, runs ahead of this machine's.
  std::chrono::milliseconds clock_ahead{0};
};

class SignalRHub {
 public:
  SignalRHub(HubOptions options, std::vector<HubStep> script);
  // The first connection runs `first`, every later one runs `later`.
  SignalRHub(HubOptions options, std::vector<HubStep> first, std::vector<HubStep> later);
  ~SignalRHub();
  SignalRHub(const SignalRHub&) = delete;
  SignalRHub& operator=(const SignalRHub&) = delete;

  std::uint16_t port() const;
  // "127.0.0.1:port".
  std::string address() const;

  // The request targets of websocket upgrades ("/hub?query").
  std::vector<std::string> upgrade_targets() const;
  // The header names of each websocket upgrade request, in order, joined by blanks.
  std::vector<std::string> upgrade_headers() const;
  // The negotiate requests: method, target and User-Agent joined by blanks.
  std::vector<std::string> negotiations() const;
  // The text messages the clients sent, in order.
  std::vector<std::string> received() const;
  // Waits until the script of some connection has ended (or `limit` has passed).
  bool wait_script_done(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
