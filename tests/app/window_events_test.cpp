/*
 * Checks how raw window events become the items the program acts on. The filter tests give it one
 * runtime event and the time since start, and expect an event or nothing. The debounce tests pass
 * made-up clock values, so they never sleep. The stream tests run both steps together as a
 * coroutine on a real io_context. Moves and resizes have the extra rules: a start-up guard, checks
 * on their values, and a wait for a newer one.
 */
#include "src/window/events.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace w = corvane::window;
using namespace std::chrono_literals;
using E = w::Event;
using gui::window::Id;

const Id A{1}, B{2};

w::Item item(Id id, E::Kind kind) { return {id, E{std::move(kind)}}; }
w::Item moved(Id id, float x, float y) { return item(id, E::Moved{{x, y}}); }
w::Item resized(Id id, float width, float height) { return item(id, E::Resized{{width, height}}); }

gui::Event runtime(gui::window::Event e) { return gui::Event(e); }

TEST(WindowEventFilter, MapsTheWindowKindsAndDropsTheRest) {
  // Well past the two-second guard, so whatever is dropped below is dropped for its kind and not
  // for its time.
  const auto late = 5s;
  EXPECT_EQ(w::filter(runtime(gui::window::Opened{gui::Point{3, 4}, {800, 600}}), late),
            (E{E::Opened{gui::Point{3, 4}, {800, 600}}}));
  EXPECT_EQ(w::filter(runtime(gui::window::Focused{}), late), E{E::Focused{}});
  EXPECT_EQ(w::filter(runtime(gui::window::Unfocused{}), late), E{E::Unfocused{}});
  EXPECT_EQ(w::filter(runtime(gui::window::CloseRequested{}), late), E{E::CloseRequested{}});

  EXPECT_FALSE(w::filter(runtime(gui::window::Closed{}), late));
  EXPECT_FALSE(w::filter(runtime(gui::window::RedrawRequested{}), late));
  EXPECT_FALSE(w::filter(gui::Event(gui::keyboard::Event(gui::keyboard::KeyPressed{gui::keyboard::Key::character("m"), {}, std::nullopt, false})), late));
  EXPECT_FALSE(w::filter(gui::Event(gui::mouse::Event(gui::mouse::ButtonPressed{gui::mouse::Button::left()})), late));
}

TEST(WindowEventFilter, StartUpGuardCountsWholeSeconds) {
  struct Case {
    std::chrono::steady_clock::duration since_start;
    bool passes;
  };
  // 1999ms is still too early and 2000ms is enough; rounding to the nearest second would let
  // 1999ms through. A negative span must count as too early as well, where an unsigned count would
  // turn it into a huge one that passes.
  const Case cases[] = {{0ms, false}, {1999ms, false}, {2000ms, true}, {-3s, false}, {90s, true}};
  for (const Case& c : cases) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.since_start).count();
    EXPECT_EQ(w::filter(runtime(gui::window::Moved{{10, 10}}), c.since_start).has_value(), c.passes) << ms;
    EXPECT_EQ(w::filter(runtime(gui::window::Resized{{800, 600}}), c.since_start).has_value(), c.passes) << ms;
    // The other kinds pass from the first instant on.
    EXPECT_TRUE(w::filter(runtime(gui::window::CloseRequested{}), c.since_start)) << ms;
    EXPECT_TRUE(w::filter(runtime(gui::window::Opened{std::nullopt, {800, 600}}), c.since_start)) << ms;
  }
}

TEST(WindowEventFilter, MovesWithAMinusSignAreDroppedAndNaNBecomesZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    gui::Point at;
    std::optional<gui::Point> delivered;
  };
  // The sign decides, not the value: -0.0f compares equal to 0 and is still dropped. A NaN is
  // replaced in its own coordinate only, so {nan, 7} arrives as {0, 7}.
  const Case cases[] = {
      {{-8, 100}, std::nullopt},
      {{100, -1}, std::nullopt},
      {{-0.0f, 100}, std::nullopt},
      {{0, 0}, gui::Point{0, 0}},
      {{nan, 7}, gui::Point{0, 7}},
      {{7, nan}, gui::Point{7, 0}},
  };
  for (const Case& c : cases) {
    const auto got = w::filter(runtime(gui::window::Moved{c.at}), 3s);
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    // Must stop the test on a mismatch, because an empty delivered would be dereferenced below.
    ASSERT_EQ(got.has_value(), c.delivered.has_value());
    if (got) {
      EXPECT_EQ(std::get<E::Moved>(got->kind).position, *c.delivered);
    }
  }
}

TEST(WindowEventFilter, ResizesBelowTheMinimumOrNaNAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    gui::Size size;
    bool passes;
  };
  // 426 x 240 itself passes. 400 x 500 fails on its width alone and 426 x 239.5 on its height
  // alone, so the height is compared before any rounding. Comparisons with NaN are false, so a
  // check written as "drop if width < minimum" would let NaN through.
  const Case cases[] = {{{400, 500}, false}, {{426, 240}, true}, {{426, 239.5f}, false},
                        {{1920, 1080}, true}, {{nan, 600}, false}, {{800, nan}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(w::filter(runtime(gui::window::Resized{c.size}), 3s).has_value(), c.passes)
        << c.size.width << "x" << c.size.height;
}

class WindowEventDebounce : public testing::Test {
 protected:
  // A fixed instant instead of a clock reading, so that deadlines can be compared exactly.
  const w::Clock::time_point t0 = w::Clock::time_point{} + 1h;
  w::Debounce debounce;
};

TEST_F(WindowEventDebounce, ADragDeliversOneMoveHalfASecondAfterTheLast) {
  auto now = t0;
  int step = 0;
  // Pushes at 0, 16, up to 2992 ms: 188 moves, each restarting the wait long before it runs out.
  for (; now < t0 + 3s; now += 16ms, ++step) {
    EXPECT_TRUE(debounce.push(moved(A, float(step), 50), now).empty());
    EXPECT_TRUE(debounce.expire(now).empty());
  }
  // The loop leaves both counters one past the final push: now is t0 + 3008ms and step is 188. The
  // last move was therefore made at 2992ms with x = 187, and is due at 3492ms.
  const auto last = now - 16ms;
  EXPECT_EQ(debounce.deadline(), last + 500ms);
  EXPECT_TRUE(debounce.expire(last + 499ms).empty());
  EXPECT_EQ(debounce.expire(last + 500ms), std::vector{moved(A, float(step - 1), 50)});
  EXPECT_FALSE(debounce.deadline());
  EXPECT_TRUE(debounce.expire(last + 2s).empty());
}

TEST_F(WindowEventDebounce, ResizeThenMoveDeliversMoveThenResizeWithTheLastValues) {
  EXPECT_TRUE(debounce.push(resized(A, 800, 600), t0).empty());
  EXPECT_TRUE(debounce.push(resized(A, 900, 700), t0 + 100ms).empty());
  EXPECT_TRUE(debounce.push(moved(A, 5, 6), t0 + 200ms).empty());
  EXPECT_TRUE(debounce.push(moved(A, 7, 8), t0 + 300ms).empty());
  // Every accepted move or resize restarts the half second.
  EXPECT_TRUE(debounce.expire(t0 + 700ms).empty());
  // The last push, at 300ms, makes both due at 800ms. The move comes first although the resize was
  // pushed first, and the older value of each kind has been overwritten.
  EXPECT_EQ(debounce.expire(t0 + 800ms), (std::vector{moved(A, 7, 8), resized(A, 900, 700)}));
}

TEST_F(WindowEventDebounce, AnyOtherEventDeliversThePendingOnesFirst) {
  const w::Item close = item(B, E::CloseRequested{});
  debounce.push(moved(A, 1, 2), t0);
  debounce.push(resized(A, 800, 600), t0 + 10ms);
  // The close request is B's and the pending items are A's: an event of another window flushes
  // them too, and follows them without a wait.
  EXPECT_EQ(debounce.push(close, t0 + 20ms), (std::vector{moved(A, 1, 2), resized(A, 800, 600), close}));
  EXPECT_FALSE(debounce.deadline());

  // Another kind of event of the same window ends the wait too.
  debounce.push(resized(A, 800, 600), t0 + 1s);
  EXPECT_EQ(debounce.push(item(A, E::Focused{}), t0 + 1100ms),
            (std::vector{resized(A, 800, 600), item(A, E::Focused{})}));
  // Idle: passed through unchanged.
  EXPECT_EQ(debounce.push(close, t0 + 2s), std::vector{close});
}

TEST_F(WindowEventDebounce, AMoveOfAnotherWindowBecomesTheNewPendingEvent) {
  debounce.push(moved(A, 1, 1), t0);
  // Only one window's items are pending at a time. B's move pushes A's out 400ms before it was
  // due, then gets a deadline of its own: 100ms + 500ms = 600ms.
  EXPECT_EQ(debounce.push(moved(B, 2, 2), t0 + 100ms), std::vector{moved(A, 1, 1)});
  EXPECT_EQ(debounce.deadline(), t0 + 600ms);
  EXPECT_EQ(debounce.push(resized(A, 500, 500), t0 + 200ms), std::vector{moved(B, 2, 2)});
  // Takes no time argument: the resize comes out although it is not due until 700ms.
  EXPECT_EQ(debounce.finish(), std::vector{resized(A, 500, 500)});
}

TEST_F(WindowEventDebounce, TheEndOfTheSourceDeliversWhatIsPending) {
  EXPECT_TRUE(debounce.finish().empty());
  debounce.push(moved(A, 3, 4), t0);
  debounce.push(resized(A, 640, 480), t0);
  EXPECT_EQ(debounce.finish(), (std::vector{moved(A, 3, 4), resized(A, 640, 480)}));
  EXPECT_TRUE(debounce.finish().empty());
}

// The stream over the runtime's events, on a real io_context and timer.
struct Pumped {
  std::vector<w::Item> items;
  bool watchdog_fired = false;
};

// Runs the stream to its end on the calling thread and returns what it emitted. The events are
// queued before the coroutine starts, which fixes their order. If close_after is false, the source
// must be closed by the first item or, after 5s, by the watchdog.
Pumped pump(std::vector<gui::RuntimeEvent> events, bool close_after, w::Clock::time_point start,
            w::Clock::duration delay, bool close_on_first_item = false) {
  boost::asio::io_context io;
  auto source = std::make_shared<gui::EventStream>(io.get_executor());
  for (auto& e : events) source->push(std::move(e));
  if (close_after) source->close();
  Pumped out;
  boost::asio::steady_timer watchdog(io, 5s);
  watchdog.async_wait([&](boost::system::error_code ec) {
    // Cancelling the timer also calls this handler, with an error; that is the normal end and must
    // not count as a time-out.
    if (ec) return;
    out.watchdog_fired = true;
    source->close();
  });
  std::function<void(w::Item)> emit = [&](w::Item i) {
    out.items.push_back(std::move(i));
    if (close_on_first_item) source->close();
  };
  // Without the cancel, io.run() would stay until the watchdog's 5s were over, even for a stream
  // that ended at once.
  boost::asio::co_spawn(io, w::pump(source, emit, start, delay), [&](std::exception_ptr) { watchdog.cancel(); });
  io.run();
  return out;
}

gui::RuntimeEvent on(Id id, gui::window::Event e) { return {id, gui::Event(e)}; }

TEST(WindowEventStream, FiltersDebouncesAndEndsWithItsSource) {
  const auto long_ago = w::Clock::now() - 1h;
  // The 10s wait is longer than the watchdog's 5s, so no item here comes from the timer: the close
  // request flushes A's move and resize, and the end of the source flushes B's move. Nine events
  // give five items.
  const auto got = pump({on(A, gui::window::Opened{std::nullopt, {1024, 668}}), on(A, gui::window::Moved{{-8, 100}}),
                         on(A, gui::window::Moved{{10, 20}}), on(A, gui::window::Moved{{30, 40}}),
                         on(A, gui::window::RedrawRequested{}), on(A, gui::window::Resized{{400, 500}}),
                         on(A, gui::window::Resized{{900, 700}}), on(A, gui::window::CloseRequested{}),
                         on(B, gui::window::Moved{{1, 1}})},
                        true, long_ago, 10s);
  EXPECT_FALSE(got.watchdog_fired);
  EXPECT_EQ(got.items, (std::vector{item(A, E::Opened{std::nullopt, {1024, 668}}), moved(A, 30, 40),
                                    resized(A, 900, 700), item(A, E::CloseRequested{}), moved(B, 1, 1)}));
}

TEST(WindowEventStream, DropsMovesDuringTheStartUpGuard) {
  const auto got = pump({on(A, gui::window::Moved{{10, 20}}), on(A, gui::window::Focused{})}, true,
                        w::Clock::now(), 10s);
  // Had the move only been delayed, Focused would have pushed it out ahead of itself.
  EXPECT_EQ(got.items, std::vector{item(A, E::Focused{})});
}

TEST(WindowEventStream, DeliversAPendingMoveWhenItsTimerRunsOut) {
  // The source stays open: only the timer can deliver the move (its delivery closes the source).
  const auto got = pump({on(A, gui::window::Moved{{10, 20}})}, false, w::Clock::now() - 1h, 1ms, true);
  // The watchdog would also bring the move out, by closing the source, so the item list alone does
  // not prove that the timer worked.
  EXPECT_FALSE(got.watchdog_fired);
  EXPECT_EQ(got.items, std::vector{moved(A, 10, 20)});
}

TEST(WindowEventStream, RunsUnderOneFixedIdentityThatReadsTheRuntimeEvents) {
  const auto first = w::events(), second = w::events();
  ASSERT_EQ(first.recipes().size(), 1u);
  EXPECT_EQ(first.recipes()[0].identity, second.recipes()[0].identity);
  EXPECT_TRUE(first.recipes()[0].wants_events);
}

}  // namespace
