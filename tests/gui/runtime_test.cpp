#include "gui/runtime.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_platform.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/text.hpp"

namespace {

using namespace gui;

using gui_test::Animated;
using gui_test::FakePlatform;

struct App {
  using Message = std::string;
  window::Id main;
  std::vector<std::string>* received;
  int* frames_seen;
  int animate_frames = 0;

  Task<Message> update(Message m) {
    received->push_back(m);
    if (m == "close " + std::to_string(main.value)) return task::exit<Message>();
    if (m == "minimise") return window::minimise<Message>(main);
    return {};
  }
  Element<Message> view(window::Id) const {
    if (animate_frames) return Element<Message>(Animated(frames_seen, animate_frames));
    return Element<Message>(Text("corvane"));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const {
    return gui_test::window_messages([](window::Id id, const window::Event& e) -> std::optional<std::string> {
      if (std::holds_alternative<window::CloseRequested>(e)) return "close " + std::to_string(id.value);
      return std::nullopt;
    });
  }
};

struct Booted {
  FakePlatform platform;
  std::vector<std::string> received;
  int frames_seen = 0;
  std::optional<Runtime<App>> runtime;
  Task<std::string> first;

  explicit Booted(int animate = 0) {
    window::Settings s;
    s.size = {200, 100};
    s.exit_on_close_request = false;
    auto [id, open] = window::open<std::string>(s);
    platform.first = id;
    runtime.emplace(platform, task_executor(), App{id, &received, &frames_seen, animate});
    first = std::move(open);
  }
};

TEST(Runtime, IdleProgramWaitsWithoutDeadlineAndDrawsOnlyWhenAsked) {
  Booted b;
  const window::Id id = b.platform.first;
  b.platform.script.push_back({});  // a wake-up with nothing in it
  b.platform.script.push_back({PlatformEvent{id, mouse::Event{mouse::CursorMoved{{10, 10}}}}});
  b.platform.script.push_back({PlatformEvent{id, window::Event{window::CloseRequested{}}}});
  b.runtime->run(std::move(b.first));

  EXPECT_EQ(std::count(b.platform.log.begin(), b.platform.log.end(), "hung"), 0);
  // Between events the program waits without a time limit (an idle program uses no CPU); an
  // event that may change the picture costs one timed wait, for its window's frame slot.
  std::size_t timed = 0;
  for (auto& d : b.platform.deadlines) timed += d.has_value();
  EXPECT_LE(timed, 2u);
  const auto first_idle = std::find(b.platform.presents_at_wait.begin(), b.platform.presents_at_wait.end(), 1u);
  ASSERT_NE(first_idle, b.platform.presents_at_wait.end());
  EXPECT_FALSE(b.platform.deadlines[std::size_t(first_idle - b.platform.presents_at_wait.begin())]);
  // One frame when the window opened, none for the empty wake-up, none for the cursor move
  // (the text looks the same wherever the cursor is).
  std::vector<std::size_t> after_open(std::find(b.platform.presents_at_wait.begin(), b.platform.presents_at_wait.end(), 1u),
                                      b.platform.presents_at_wait.end());
  ASSERT_GE(after_open.size(), 3u);
  EXPECT_EQ(after_open[0], 1u);
  EXPECT_EQ(after_open[1], 1u);
  EXPECT_EQ(after_open[2], 1u);
  // The close request arrived as an event; the application chose to exit.
  EXPECT_EQ(b.received.back(), "close " + std::to_string(id.value));
  EXPECT_EQ(b.platform.log.front(), "open");
  EXPECT_EQ(b.platform.log[1], "title Corvane");
  EXPECT_EQ(b.platform.log.back(), "close");
}

TEST(Runtime, RedrawRequestsGetFramesAtDisplayRateUntilTheyStop) {
  Booted b(4);
  b.platform.script.push_back({PlatformEvent{b.platform.first, window::Event{window::CloseRequested{}}}});
  b.runtime->run(std::move(b.first));
  // The widget saw a frame event before each of its four frames, then asked for no more.
  // (The close request's message redraws once more, asking for nothing.)
  EXPECT_GE(b.frames_seen, 4);
  EXPECT_EQ(b.platform.presents, static_cast<std::size_t>(b.frames_seen));
  // Each frame after the first waited for its slot.
  std::size_t timed = 0;
  for (auto& d : b.platform.deadlines) timed += d.has_value();
  EXPECT_GE(timed, 3u);
}

// An application whose "record" messages change nothing it shows, as its update says: it counts the views and
// subscriptions the runtime asks of it, as seen by each message.
struct Recording {
  using Message = std::string;
  std::vector<std::string>* received;
  int* views;
  int* subscriptions;

  Update<Message> update(Message m) {
    received->push_back(m + " " + std::to_string(*views) + "/" + std::to_string(*subscriptions));
    if (m == "close") return {task::exit<Message>()};
    return {{}, m == "record" ? Views::none() : Views::all()};
  }
  Element<Message> view(window::Id) const {
    ++*views;
    return Element<Message>(Text("corvane"));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const {
    ++*subscriptions;
    return gui_test::window_messages([](window::Id, const window::Event& e) -> std::optional<std::string> {
      if (std::holds_alternative<window::Focused>(e)) return "record";
      if (std::holds_alternative<window::Unfocused>(e)) return "shown";
      if (std::holds_alternative<window::CloseRequested>(e)) return "close";
      return std::nullopt;
    });
  }
};

TEST(Runtime, AQuietMessageIsUpdatedAloneWithoutANewView) {
  FakePlatform platform;
  std::vector<std::string> received;
  int views = 0;
  int subscriptions = 0;
  window::Settings s;
  s.size = {200, 100};
  s.exit_on_close_request = false;
  auto [id, open] = window::open<std::string>(s);
  platform.first = id;
  // Each scripted event waits until the message of the one before has been updated.
  std::size_t sent = 0;
  platform.ready = [&] { return received.size() >= sent ? (++sent, true) : false; };
  const window::Event focused{window::Focused{}}, unfocused{window::Unfocused{}};
  for (const window::Event& e : {focused, focused, focused, unfocused, focused, window::Event{window::CloseRequested{}}})
    platform.script.push_back({PlatformEvent{id, e}});
  Runtime<Recording> runtime(platform, task_executor(), Recording{&received, &views, &subscriptions});
  runtime.run(std::move(open));

  ASSERT_EQ(received.size(), 6u);
  const std::string before = received[0].substr(received[0].find(' ') + 1);
  EXPECT_EQ(received[1], "record " + before);
  EXPECT_EQ(received[2], "record " + before);
  EXPECT_EQ(received[3], "shown " + before) << "three records: no view and no subscriptions asked for";
  // The message that may change the picture gets its view and its subscriptions.
  EXPECT_NE(received[4], "record " + before);
  EXPECT_EQ(received[4].substr(7), received[5].substr(6));
}

// Two windows, each showing its count of the messages naming it: an update names the window
// whose view it changed, and only that window's view is built again.
struct TwoWindows {
  using Message = std::string;
  window::Id a, b;
  std::map<std::uint64_t, int>* views;
  std::vector<std::string>* received;
  int shown_a = 0, shown_b = 0;

  Update<Message> update(Message m) {
    received->push_back(m);
    if (m == "close") return {task::exit<Message>(), Views::none()};
    if (m == "a") return {{}, Views::of({a})};
    if (m == "b") return {{}, Views::of({b})};
    return {{}, Views::none()};
  }
  Element<Message> view(window::Id id) const {
    ++(*views)[id.value];
    return Element<Message>(Text("corvane"));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const {
    const window::Id first = a;
    return gui_test::window_messages([first](window::Id id, const window::Event& e) -> std::optional<std::string> {
      if (std::holds_alternative<window::Focused>(e)) return id == first ? "a" : "b";
      if (std::holds_alternative<window::Unfocused>(e)) return "nothing";
      if (std::holds_alternative<window::CloseRequested>(e)) return "close";
      return std::nullopt;
    });
  }
};

TEST(Runtime, OnlyTheWindowsAnUpdateNamesGetANewView) {
  FakePlatform platform;
  std::map<std::uint64_t, int> views;
  std::vector<std::string> received;
  window::Settings s;
  s.size = {200, 100};
  s.exit_on_close_request = false;
  auto [a, open_a] = window::open<std::string>(s);
  auto [b, open_b] = window::open<std::string>(s);
  platform.first = a;
  std::size_t sent = 0;
  platform.ready = [&] { return platform.opened == 2 && received.size() >= sent ? (++sent, true) : false; };
  const window::Event focused{window::Focused{}}, unfocused{window::Unfocused{}};
  // Three messages naming b, two naming nothing, then the close.
  for (const window::Event& e : {focused, focused, focused, unfocused, unfocused})
    platform.script.push_back({PlatformEvent{b, e}});
  platform.script.push_back({PlatformEvent{a, window::Event{window::CloseRequested{}}}});
  std::vector<Task<std::string>> first;
  first.push_back(std::move(open_a));
  first.push_back(std::move(open_b));
  Runtime<TwoWindows> runtime(platform, task_executor(), TwoWindows{a, b, &views, &received});
  runtime.run(Task<std::string>::batch(std::move(first)));

  ASSERT_EQ(received.size(), 6u);
  // Each window's first view, then one more of b for each message naming it; a's stays.
  EXPECT_EQ(views[a.value], 1);
  EXPECT_EQ(views[b.value], 4);
}

// Shows one button at the top left: "open" until it is pressed, then "pick" in its place.
struct Picker {
  using Message = std::string;
  window::Id main;
  std::vector<std::string>* received;
  bool opened = false;

  Task<Message> update(Message m) {
    received->push_back(m);
    if (m == "open") opened = true;
    if (m == "pick") return task::exit<Message>();
    return {};
  }
  Element<Message> view(window::Id) const {
    return Element<Message>(Button<Message>(Element<Message>(Text(opened ? "pick" : "open"))).on_press(opened ? "pick" : "open"));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const { return {}; }
};

// A busy GUI thread gets a click and the next one in one batch: the second goes to what the
// first one opened, as it would have a moment later.
TEST(Runtime, EachEventOfABatchMeetsTheViewTheEventsBeforeItMade) {
  FakePlatform platform;
  std::vector<std::string> received;
  window::Settings s;
  s.size = {200, 100};
  auto [id, open] = window::open<std::string>(s);
  platform.first = id;
  const auto event = [&](mouse::Event e) { return PlatformEvent{id, std::move(e)}; };
  std::vector<PlatformEvent> clicks{event(mouse::CursorMoved{{10, 10}})};
  for (int i = 0; i < 2; ++i) {
    clicks.push_back(event(mouse::ButtonPressed{mouse::Button::left()}));
    clicks.push_back(event(mouse::ButtonReleased{mouse::Button::left()}));
  }
  platform.script.push_back(std::move(clicks));
  platform.script.push_back({PlatformEvent{id, window::Event{window::CloseRequested{}}}});
  Runtime<Picker> runtime(platform, task_executor(), Picker{id, &received});
  runtime.run(std::move(open));

  EXPECT_EQ(received, (std::vector<std::string>{"open", "pick"}));
}

}  // namespace
