#pragma once
// The runtime: runs an application over the windows of a platform (SDL2 on a desktop),
// its tasks on an executor, and draws a window's frame only when something asks for it and
// its picture changed; each window keeps its own frame schedule at the display's rate.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "gui/application.hpp"
#include "gui/paint.hpp"
#include "gui/raster.hpp"
#include "gui/user_interface.hpp"

namespace gui {

// One event of one window, as the platform reports it.
struct PlatformEvent {
  window::Id window;
  Event event;
};

// The windows and the event loop of the system; the runtime's only view of it.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual bool open(window::Id id, const window::Settings& settings) = 0;
  // Why the last `open` failed, as the system says it.
  virtual std::string open_error() { return {}; }
  virtual void close(window::Id id) = 0;
  virtual void focus(window::Id id) = 0;
  virtual void minimise(window::Id id) = 0;
  virtual void toggle_maximise(window::Id id) = 0;
  virtual void set_title(window::Id id, const std::string& title) = 0;
  // Logical size, and device pixels per logical pixel.
  virtual Size size(window::Id id) = 0;
  virtual float scale(window::Id id) = 0;
  // Blocks until events arrive, `wake` is called or `deadline` passes (none: no time limit).
  virtual std::vector<PlatformEvent> wait(std::optional<Clock::time_point> deadline) = 0;
  // Ends a `wait`; callable from any thread.
  virtual void wake() = 0;
  // Shows the frame's pixels within `areas` (logical pixels) in the window.
  virtual void present(window::Id id, const raster::Renderer& frame, std::span<const Rectangle> areas) = 0;
  virtual void set_cursor(mouse::Interaction interaction) = 0;
  virtual Clipboard& clipboard() = 0;
  // Time between frames of the display.
  virtual std::chrono::nanoseconds frame_interval() = 0;
};

// The SDL2 platform, or, when the video system cannot start (no display), the reason the
// system gave.
base::expected<std::unique_ptr<Platform>, std::string> make_sdl_platform();

// The executor for tasks: a thread pool made on first use.
boost::asio::any_io_executor task_executor();

// What the workers hand to the GUI thread: messages and window actions, in one order.
template <class Message>
class Inbox {
 public:
  using Item = std::variant<Message, std::function<void(Windows&)>>;
  explicit Inbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    wake_();
  }
  std::deque<Item> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Item> items_;
};

// How every window of a run draws text by default, and whether every update rebuilds every
// window whatever it says it changed (a check for a view that forgot to say so, and the
// baseline of what naming the changed windows saves).
struct RunSettings {
  Font default_font{};
  float default_text_size = 16;
  bool rebuild_every_update = false;
};

template <Application App>
class Runtime final : private Windows {
 public:
  using Message = typename App::Message;

  Runtime(Platform& platform, boost::asio::any_io_executor executor, App app, RunSettings settings = {})
      : platform_(platform),
        executor_(std::move(executor)),
        app_(std::move(app)),
        settings_(std::move(settings)),
        inbox_(std::make_shared<Inbox<Message>>([p = &platform] { p->wake(); })),
        subscriptions_(executor_, [this](Task<Message> t) { spawn(std::move(t)); }) {}

  ~Runtime() override { subscriptions_.update({}); }

  // Runs until the application exits or its last window closes; `first` is boot's task.
  // The result is the error, in debug form, when the first window could not be created.
  std::optional<std::string> run(Task<Message> first) {
    spawn(std::move(first));
    subscriptions_.update(app_.subscription());
    while (!exiting_) {
      drain_inbox();
      if (exiting_) break;
      rebuild();
      draw_due();
      if (had_window_ && windows_.empty()) break;
      for (PlatformEvent& e : platform_.wait(next_deadline())) handle(std::move(e));
    }
    for (auto& [id, w] : windows_) platform_.close(id);
    windows_.clear();
    return std::move(failure_);
  }

 private:
  struct Window {
    Size size;
    float scale = 1;
    std::unique_ptr<raster::Renderer> renderer;
    paint::Painter painter;
    std::optional<UserInterface<Message>> ui;
    // The view may differ from the one shown: it is rebuilt before the next draw.
    bool stale = true;
    Cursor cursor;
    // A frame is wanted at the next slot (input, a new view), or at `redraw_at`.
    bool needs_draw = true;
    std::optional<Clock::time_point> redraw_at;
    // The slot of the last frame; the next comes one frame interval later.
    std::optional<Clock::time_point> last_frame;
    std::string title;
    bool exit_on_close = true;
    bool closable = true;
  };

  void spawn(Task<Message> task) {
    if (task.is_none()) return;
    auto inbox = inbox_;
    TaskContext<Message> ctx{executor_, [inbox](Message m) { inbox->push(std::move(m)); },
                             [inbox](std::function<void(Windows&)> a) { inbox->push(std::move(a)); }};
    spawn_task(executor_, task.run(std::move(ctx)));
  }
  static void spawn_task(boost::asio::any_io_executor executor, boost::asio::awaitable<void> job);

  void drain_inbox() {
    for (;;) {
      auto items = inbox_->take();
      if (items.empty()) return;
      for (auto& item : items) {
        if (exiting_) return;
        if (auto* m = std::get_if<Message>(&item)) apply(std::move(*m));
        else std::get<1>(item)(*this);
      }
    }
  }

  void apply(Message m) {
    Update<Message> update = updated(m);
    if (settings_.rebuild_every_update) update.views = Views::all();
    spawn(std::move(update.task));
    if (!update.views.any()) return;
    subscriptions_.update(app_.subscription());
    for (auto& [id, w] : windows_)
      if (update.views.includes(id)) w.stale = true;
  }

  Update<Message> updated(Message& m) {
    if constexpr (std::same_as<decltype(app_.update(std::move(m))), Update<Message>>) return app_.update(std::move(m));
    else return Update<Message>{app_.update(std::move(m)), Views::all()};
  }

  // A fresh view for every stale window, keeping widget state where it matches.
  void rebuild() {
    for (auto& [id, w] : windows_)
      if (w.stale) refresh(id, w);
  }
  void refresh(window::Id id, Window& w) {
    rebuild_one(id, w);
    if (std::string title = app_.title(id); title != w.title) {
      platform_.set_title(id, title);
      w.title = std::move(title);
    }
    w.needs_draw = true;
  }

  void handle(PlatformEvent e) {
    auto it = windows_.find(e.window);
    if (it == windows_.end()) return;
    Window& w = it->second;
    if (const auto* we = std::get_if<window::Event>(&e.event)) {
      // The platform asks for a frame (the window was exposed and lost its pixels): the draw
      // sends its own frame event.
      if (std::holds_alternative<window::RedrawRequested>(*we)) {
        w.painter.invalidate();
        w.needs_draw = true;
        return;
      }
      // A window without a close button cannot be closed by the user, whatever asks.
      if (std::holds_alternative<window::CloseRequested>(*we) && !w.closable) return;
      if (const auto* r = std::get_if<window::Resized>(we)) {
        w.size = r->size;
        w.scale = platform_.scale(e.window);
        w.renderer->resize(w.size, w.scale);
        w.stale = true;
      }
      if (std::holds_alternative<window::Opened>(*we)) w.needs_draw = true;
    }
    if (const auto* me = std::get_if<mouse::Event>(&e.event)) {
      if (const auto* moved = std::get_if<mouse::CursorMoved>(me)) w.cursor = Cursor::at(moved->position);
      if (std::holds_alternative<mouse::CursorLeft>(*me)) w.cursor = Cursor::unavailable();
    }
    Status status = Status::Ignored;
    // An event waited in a batch behind others whose updates changed the view: it meets the
    // view they made, as it would have had it come a moment later.
    if (w.ui && w.stale) refresh(e.window, w);
    if (w.ui) status = deliver(e.window, w, e.event);
    for (Message& m : subscriptions_.dispatch(RuntimeEvent{e.window, e.event, status})) apply(std::move(m));
    if (w.ui) platform_.set_cursor(w.ui->mouse_interaction(w.cursor, *w.renderer));
    if (const auto* we = std::get_if<window::Event>(&e.event);
        we && std::holds_alternative<window::CloseRequested>(*we) && w.exit_on_close) close(e.window);
  }

  Status deliver(window::Id id, Window& w, const Event& event) {
    (void)id;
    std::vector<Message> messages;
    auto result = w.ui->update(std::span<const Event>(&event, 1), w.cursor, *w.renderer, platform_.clipboard(), messages);
    if (result.redraw) request(w, *result.redraw);
    // Input may change how widgets look (hover, press) even without a message.
    if (!std::holds_alternative<window::Event>(event)) w.needs_draw = true;
    for (Message& m : messages) apply(std::move(m));
    return result.statuses.front();
  }

  void request(Window& w, Clock::time_point at) {
    if (!w.redraw_at || at < *w.redraw_at) w.redraw_at = at;
  }

  // When the window's next frame may come: one frame interval after its last one.
  std::optional<Clock::time_point> slot(const Window& w) const {
    if (!w.last_frame) return std::nullopt;
    return *w.last_frame + platform_.frame_interval();
  }

  // When the window wants its next frame, if it wants one.
  std::optional<Clock::time_point> due(const Window& w) const {
    if (!w.ui || (!w.needs_draw && !w.redraw_at)) return std::nullopt;
    Clock::time_point at = w.needs_draw ? Clock::time_point::min() : *w.redraw_at;
    if (auto s = slot(w)) at = std::max(at, *s);
    return at;
  }

  void draw_due() {
    for (auto& [id, w] : windows_) {
      const auto now = Clock::now();
      const auto at = due(w);
      if (!at || *at > now) continue;
      // On the frame grid while the window keeps up; a window that was idle starts a new one.
      const auto s = slot(w);
      w.last_frame = s && now - *s < platform_.frame_interval() ? *s : now;
      w.needs_draw = false;
      w.redraw_at.reset();
      // The frame event first: sensors and transitions move on it and may ask for more frames.
      const Event frame = window::Event{window::RedrawRequested{now}};
      deliver(id, w, frame);
      if (w.stale) rebuild_one(id, w);
      const Theme theme = theme_of(id);
      const auto areas = w.painter.paint(*w.renderer, theme.palette.background, [&](Renderer& r) {
        w.ui->draw(r, theme, Style{theme.palette.text}, w.cursor);
      });
      if (areas.empty()) continue;
      platform_.present(id, *w.renderer, areas);
    }
  }

  void rebuild_one(window::Id id, Window& w) {
    w.stale = false;
    if (w.ui) w.ui->show(app_.view(id), w.size, *w.renderer);
    else w.ui.emplace(app_.view(id), w.size, *w.renderer);
  }

  Theme theme_of(window::Id id) const { return app_.theme(id); }

  std::optional<Clock::time_point> next_deadline() const {
    std::optional<Clock::time_point> at;
    for (auto& [id, w] : windows_)
      if (auto t = due(w); t && (!at || *t < *at)) at = *t;
    return at;
  }

  // Windows
  void open(window::Id id, const window::Settings& settings) override {
    if (windows_.count(id)) return;
    if (!platform_.open(id, settings)) {
      // Without its first window the application could never be seen or closed.
      if (!had_window_) {
        failure_ = base::debug::compact(base::debug::tuple("WindowCreationFailed", {platform_.open_error()}));
        exiting_ = true;
      }
      return;
    }
    Window w;
    w.size = platform_.size(id);
    w.scale = platform_.scale(id);
    w.renderer = std::make_unique<raster::Renderer>(w.size, w.scale);
    w.renderer->set_default(settings_.default_font, settings_.default_text_size);
    w.exit_on_close = settings.exit_on_close_request;
    w.closable = settings.closable;
    windows_.emplace(id, std::move(w));
    had_window_ = true;
    handle(PlatformEvent{id, window::Event{window::Opened{std::nullopt, windows_.at(id).size}}});
  }
  void close(window::Id id) override {
    if (!windows_.erase(id)) return;
    platform_.close(id);
    for (Message& m : subscriptions_.dispatch(RuntimeEvent{id, window::Event{window::Closed{}}, Status::Ignored}))
      apply(std::move(m));
  }
  void focus(window::Id id) override { platform_.focus(id); }
  void minimise(window::Id id) override { platform_.minimise(id); }
  void toggle_maximise(window::Id id) override { platform_.toggle_maximise(id); }
  void operate(window::Id id, Operation& operation) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    rebuild();
    it->second.ui->operate(*it->second.renderer, operation);
    it->second.needs_draw = true;
  }
  void exit() override { exiting_ = true; }

  Platform& platform_;
  boost::asio::any_io_executor executor_;
  App app_;
  RunSettings settings_;
  std::shared_ptr<Inbox<Message>> inbox_;
  std::map<window::Id, Window> windows_;
  Subscriptions<Message> subscriptions_;
  bool exiting_ = false;
  bool had_window_ = false;
  std::optional<std::string> failure_;
};

namespace runtime::detail {
void spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> job);
}

template <Application App>
void Runtime<App>::spawn_task(boost::asio::any_io_executor executor, boost::asio::awaitable<void> job) {
  runtime::detail::spawn(std::move(executor), std::move(job));
}

}  // namespace gui
