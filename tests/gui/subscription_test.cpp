/*
 * Checks how a set of subscriptions starts, keeps and stops its streams, and how runtime events
 * reach them. Each test hands the wanted subscriptions to update, which compares them with the
 * running ones, and passes events in through dispatch. Streams are coroutines on the fixture's
 * io_context, so they advance only while a test polls or runs it, on the test's own thread. Their
 * output collects in messages, while listeners answer through dispatch's return value.
 */
#include "gui/subscription.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using gui::Subscription;

struct Fixture {
  // Declared before subs, which takes its executor when constructed and so has to be destroyed
  // first.
  asio::io_context io;
  std::vector<std::string> messages;
  std::vector<std::string> started;
  // Each task given to this callback is spawned on io with an emit function that appends to
  // messages; window actions are dropped.
  gui::Subscriptions<std::string> subs{io.get_executor(), [this](gui::Task<std::string> t) {
    asio::co_spawn(io,
                   t.run({io.get_executor(), [this](std::string m) { messages.push_back(std::move(m)); },
                          [](std::function<void(gui::Windows&)>) {}}),
                   asio::detached);
  }};
};

// Notes its start, then answers every runtime event with its name while it runs.
asio::awaitable<void> answer_events(std::vector<std::string>* started, std::string name,
                                    gui::SubscriptionContext<std::string> ctx) {
  // Runs when the coroutine is first resumed, not when it is created, so started shows real starts
  // in their order.
  started->push_back(name);
  while (auto e = co_await ctx.events->next()) ctx.emit(name);
}

// The name is the identity by which update tells streams apart. The fixture is captured by
// reference and must outlive the stream.
Subscription<std::string> custom(Fixture& f, std::string name) {
  return gui::subscription::run<std::string>(
      name,
      [&f, name](gui::SubscriptionContext<std::string> ctx) { return answer_events(&f.started, name, std::move(ctx)); },
      true);
}

TEST(Subscription, SameIdentityKeepsRunningNewStartsMissingStops) {
  Fixture f;
  f.subs.update(Subscription<std::string>::batch({custom(f, "a"), custom(f, "b")}));
  f.io.poll();
  // Recomputed after an update: "a" stays (not started again), "b" stops, "c" starts once.
  f.subs.update(Subscription<std::string>::batch({custom(f, "a"), custom(f, "c"), custom(f, "c")}));
  // An io_context that has run out of work stays stopped, and poll would return at once without
  // this restart.
  f.io.restart();
  f.io.poll();
  EXPECT_EQ(f.started, (std::vector<std::string>{"a", "b", "c"}));
  // An event reaches the running ones only, each once.
  f.subs.dispatch({gui::window::Id{1}, gui::window::Event{gui::window::Focused{}}, gui::Status::Ignored});
  f.io.restart();
  f.io.poll();
  EXPECT_EQ(f.messages, (std::vector<std::string>{"a", "c"}));
}

TEST(Subscription, TimerTicksOnePeriodAfterStartAndStopsWhenDropped) {
  Fixture f;
  // Taken before the timer exists, so the first tick can't come less than a full period after it.
  const auto start = gui::Clock::now();
  std::vector<gui::Clock::time_point> ticks;
  auto timer = gui::subscription::every(std::chrono::milliseconds(20), [&](gui::Clock::time_point t) {
    ticks.push_back(t);
    return std::string("tick");
  });
  f.subs.update(timer);
  // Half a period: too early for a tick.
  f.io.run_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(f.messages.empty());
  f.io.restart();
  // The two runs last 65 ms together, room for ticks near 20, 40 and 60; asking for only two
  // allows for a slow machine.
  f.io.run_for(std::chrono::milliseconds(55));
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_GE(ticks[0] - start, std::chrono::milliseconds(20));
  f.subs.update({});
  const auto seen = f.messages.size();
  f.io.restart();
  // More than two periods long, so a timer still running would be noticed.
  f.io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(f.messages.size(), seen);
}

std::optional<std::string> ctrl_m(gui::Event e, gui::Status status, gui::window::Id id) {
  const auto* k = gui::event_as<gui::keyboard::KeyPressed>(e);
  // Returning nothing filters the event out; only ctrl with "m" gives a message.
  if (!k || !k->modifiers.ctrl || k->key.text() != "m") return std::nullopt;
  return std::to_string(id.value) + (status == gui::Status::Captured ? " captured" : " ignored");
}

// Names the window events among the runtime's events, with their window.
asio::awaitable<void> name_window_events(gui::SubscriptionContext<std::string> ctx) {
  while (auto e = co_await ctx.events->next())
    if (const auto* w = std::get_if<gui::window::Event>(&e->event))
      ctx.emit("window " + std::to_string(e->window.value) + " " + std::to_string(w->index()));
}

TEST(Subscription, ListenerSeesInputWithCaptureStatusAndWindow) {
  Fixture f;
  f.subs.update(Subscription<std::string>::batch({gui::subscription::listen_with(ctrl_m),
                                                  gui::subscription::run<std::string>("windows", name_window_events, true)}));
  using namespace gui;
  const keyboard::KeyPressed ctrl{keyboard::Key::character("m"), {.ctrl = true}, std::nullopt, false};
  std::vector<std::string> out;
  // The first event matches the listener, the second lacks ctrl, and the third is no key press, so
  // the listener answers once.
  for (const RuntimeEvent& e : std::vector<RuntimeEvent>{
           {window::Id{2}, keyboard::Event{ctrl}, Status::Captured},
           {window::Id{3}, keyboard::Event{keyboard::KeyPressed{keyboard::Key::character("m"), {}, {}, false}}, Status::Ignored},
           {window::Id{4}, window::Event{window::CloseRequested{}}, Status::Ignored}})
    for (auto& m : f.subs.dispatch(e)) out.push_back(m);
  // The listener answers at once; the window event reaches the stream beside it.
  EXPECT_EQ(out, std::vector<std::string>{"2 captured"});
  // The stream has not run before this, yet it gets the close request dispatched earlier: events
  // wait for it from update on.
  f.io.poll();
  // The first 4 is the window's id, the second the position of CloseRequested among the
  // alternatives of the window event.
  EXPECT_EQ(f.messages, std::vector<std::string>{"window 4 4"});
}

asio::awaitable<void> echo_events(gui::SubscriptionContext<std::string> ctx) {
  while (auto e = co_await ctx.events->next()) ctx.emit("event in " + std::to_string(e->window.value));
  // Reached only if the event source ends while the coroutine is still allowed to run; the test
  // below uses it to tell an abort from a normal end.
  ctx.emit("ended");
}

TEST(Subscription, CustomStreamReadsTheRuntimeEventsUntilStopped) {
  Fixture f;
  f.subs.update(gui::subscription::run<std::string>("echo", echo_events, true));
  f.subs.dispatch({gui::window::Id{5}, gui::window::Event{gui::window::Focused{}}, gui::Status::Ignored});
  f.io.run_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.messages, std::vector<std::string>{"event in 5"});
  // An empty subscription names no stream, so the running one is stopped.
  f.subs.update({});
  f.io.restart();
  f.io.run_for(std::chrono::milliseconds(5));
  // Stopped: the stream is aborted, so not even its last message arrives.
  EXPECT_EQ(f.messages, std::vector<std::string>{"event in 5"});
}

}  // namespace
