// The SDL2 platform: windows, events, cursors, the clipboard and the display's frame rate.
#include "gui/runtime.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>

#include "window_hints.hpp"
#include "x_errors.hpp"

namespace gui {

namespace {

// The system clipboard as plain text. Reading gives nothing when there is no text or SDL cannot
// fetch it.
class SdlClipboard final : public Clipboard {
 public:
  std::optional<std::string> read() override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    // SDL hands over a buffer it allocated: it is copied first and then given back with SDL_free.
    std::string out(text);
    SDL_free(text);
    return out;
  }
  void write(std::string text) override { SDL_SetClipboardText(text.c_str()); }
};

// Each mask covers the left and the right key, so either one sets its flag. The values are
// positional: shift, control, alt, then the GUI key.
keyboard::Modifiers modifiers_of(std::uint16_t mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

// Tries the keys with names first, then printable ASCII. Everything else becomes Other, so a press
// is still reported even when its key has no name here.
keyboard::Key key_of(SDL_Keycode sym) {
  using keyboard::Named;
  switch (sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return keyboard::Key::named(Named::Enter);
    case SDLK_ESCAPE: return keyboard::Key::named(Named::Escape);
    case SDLK_BACKSPACE: return keyboard::Key::named(Named::Backspace);
    case SDLK_DELETE: return keyboard::Key::named(Named::Delete);
    case SDLK_TAB: return keyboard::Key::named(Named::Tab);
    case SDLK_SPACE: return keyboard::Key::named(Named::Space);
    case SDLK_LEFT: return keyboard::Key::named(Named::ArrowLeft);
    case SDLK_RIGHT: return keyboard::Key::named(Named::ArrowRight);
    case SDLK_UP: return keyboard::Key::named(Named::ArrowUp);
    case SDLK_DOWN: return keyboard::Key::named(Named::ArrowDown);
    case SDLK_HOME: return keyboard::Key::named(Named::Home);
    case SDLK_END: return keyboard::Key::named(Named::End);
    case SDLK_PAGEUP: return keyboard::Key::named(Named::PageUp);
    case SDLK_PAGEDOWN: return keyboard::Key::named(Named::PageDown);
    case SDLK_LSHIFT: case SDLK_RSHIFT: return keyboard::Key::named(Named::Shift);
    case SDLK_LCTRL: case SDLK_RCTRL: return keyboard::Key::named(Named::Control);
    case SDLK_LALT: case SDLK_RALT: return keyboard::Key::named(Named::Alt);
    case SDLK_LGUI: case SDLK_RGUI: return keyboard::Key::named(Named::Super);
    case SDLK_F1: return keyboard::Key::named(Named::F1);
    case SDLK_F11: return keyboard::Key::named(Named::F11);
    default: break;
  }
  // Space was taken by the switch, so the range starts after 32. SDL's keycodes ignore Shift:
  // Shift+A gives "a" here, and the typed "A" arrives as separate text.
  if (sym > 32 && sym < 127) return keyboard::Key::character(std::string(1, static_cast<char>(sym)));
  return keyboard::Key::named(Named::Other);
}

// Buttons without a name of their own keep SDL's number.
mouse::Button button_of(std::uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return mouse::Button::left();
    case SDL_BUTTON_RIGHT: return mouse::Button::right();
    case SDL_BUTTON_MIDDLE: return mouse::Button::middle();
    case SDL_BUTTON_X1: return {mouse::Button::Kind::Back, 0};
    case SDL_BUTTON_X2: return {mouse::Button::Kind::Forward, 0};
    default: return mouse::Button::other(b);
  }
}

// Device pixels per logical pixel of a display, from its DPI in steps of a quarter.
float display_scale(int display) {
  float ddpi = 0, hdpi = 0, vdpi = 0;
  // Without a usable DPI, one device pixel per logical pixel is assumed.
  if (SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) != 0 || !std::isfinite(hdpi) || hdpi <= 0) return 1;
  // 144 DPI gives 1.5. 110 DPI gives 4.58 quarters, rounded to 5, so 1.25. Anything below 96 DPI
  // stays at 1.
  return std::clamp(std::round(hdpi / 96.0f * 4) / 4, 1.0f, 4.0f);
}

// Owns the SDL windows and cursors, and translates between the program's logical units and SDL's
// window coordinates with the scale stored for each window. Two maps link the program's window ids
// with SDL's, and opening and closing must change both. Events flow from SDL's queue through
// `wait` and `translate` to the caller; `wake` lets another thread end a wait.
class SdlPlatform final : public Platform {
 public:
  SdlPlatform() {
    // Otherwise SDL would queue a quit request of its own when the last window closes.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SDL keeps the screensaver off by default while its video system runs.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    initialised_ = SDL_Init(SDL_INIT_VIDEO) == 0;
    const char* driver = initialised_ ? SDL_GetCurrentVideoDriver() : nullptr;
    // SDL_Init can succeed with a driver that shows nothing, so starting SDL and being usable are
    // judged separately.
    ok_ = driver != nullptr && reaches_a_display(driver);
    if (!initialised_) {
      // The message is copied at once, because later SDL calls may overwrite it.
      failure_ = SDL_GetError();
    } else if (!ok_) {
      failure_ = window_system_failure();
    }
    // Frames are drawn in memory; on X11 they go to the window through shared memory. SDL
    // would otherwise bring up OpenGL just to copy them, which costs a quarter of a second
    // before the first frame. The environment may still ask for it.
    if (ok_ && std::string_view(driver) == "x11") {
      // SDL_SetHint gives way to an environment variable of the same hint, which is how the
      // environment keeps the last word.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      log_x_errors();
    }
    // A type of our own for wake events. SDL returns the all-ones value when it has none left, and
    // `ok` takes that as a failed start.
    if (ok_) wake_type_ = SDL_RegisterEvents(1);
    SDL_StartTextInput();
  }
  ~SdlPlatform() override {
    // Waits for a wake under way on another thread before its window goes. Windows and cursors are
    // freed before SDL_Quit shuts down the video system they belong to.
    const std::lock_guard lock(wake_mutex_);
    for (auto& [id, w] : windows_) SDL_DestroyWindow(w.window);
    for (auto& [k, c] : cursors_) SDL_FreeCursor(c);
    if (initialised_) SDL_Quit();
  }
  bool ok() const { return ok_ && wake_type_ != static_cast<std::uint32_t>(-1); }
  // Why the video system did not start, in the system's words where it gave some.
  std::string failure() const {
    // Here the video system did start and registering the wake event failed, so nothing was stored
    // in `failure_`.
    if (ok_ && wake_type_ == static_cast<std::uint32_t>(-1)) return SDL_GetError();
    return failure_;
  }

  // SDL fell back to a driver that draws nowhere and kept no reason: the window system's
  // driver, asked for by name, gives it, with the display that was tried.
  static std::string window_system_failure() {
    // The fallback driver must be shut down before another can start, and the error cleared so
    // that the text read next belongs to this attempt.
    SDL_VideoQuit();
    SDL_ClearError();
    // Held as a string of its own, since the shutdown that follows may change SDL's error text.
    std::string reason = SDL_VideoInit("x11") == 0 ? "x11 answered only when asked by name" : SDL_GetError();
    SDL_VideoQuit();
    const char* display = SDL_getenv("DISPLAY");
    return reason + (display ? std::string(" (DISPLAY=") + display + ")" : std::string(" (DISPLAY is unset)"));
  }

  // SDL falls back to drivers that draw nowhere when no window system answers; a program
  // that nobody can see is no start, unless such a driver was asked for by name.
  static bool reaches_a_display(std::string_view driver) {
    if (driver != "offscreen" && driver != "dummy") return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // The match is exact: "dummy" in the variable accepts the dummy driver, but a list such as
    // "x11,dummy" does not.
    return asked != nullptr && driver == asked;
  }

  // Creates the window with its logical sizes scaled up, applies limits, icon and hints, and
  // enters it in both maps last. On false nothing is registered, and `open_error` gives the
  // reason.
  bool open(window::Id id, const window::Settings& s) override {
    // Taken from display 0 and stored with the window, so sizes and positions going in and coming
    // out use the same factor.
    const float scale = display_scale(0);
    std::uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!s.decorations) flags |= SDL_WINDOW_BORDERLESS;
    // A window with hints opens hidden and is shown once they are set.
    const bool hinted = !s.closable || !s.minimizable;
    flags |= s.visible && !hinted ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // A position that is neither centred nor a point leaves the placing to the window system.
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (std::holds_alternative<window::Centered>(s.position)) x = y = SDL_WINDOWPOS_CENTERED;
    if (const auto* p = std::get_if<Point>(&s.position)) {
      x = static_cast<int>(p->x * scale);
      y = static_cast<int>(p->y * scale);
    }
    // Clears any older message, so that `open_error` cannot report it for this window.
    SDL_ClearError();
    // 800 by 600 at scale 1.5 asks for 1200 by 900. At least one pixel a side is asked for, even
    // for a size of zero.
    SDL_Window* w = SDL_CreateWindow("", x, y, std::max(1, static_cast<int>(s.size.width * scale)),
                                     std::max(1, static_cast<int>(s.size.height * scale)), flags);
    if (!w) return false;
    if (s.min_size)
      SDL_SetWindowMinimumSize(w, static_cast<int>(s.min_size->width * scale), static_cast<int>(s.min_size->height * scale));
    if (s.max_size)
      SDL_SetWindowMaximumSize(w, static_cast<int>(s.max_size->width * scale), static_cast<int>(s.max_size->height * scale));
    if (s.icon) {
      const window::Icon& icon = *s.icon;
      // The surface borrows the icon's pixels without copying or changing them; the cast is there
      // for SDL's signature. SDL_SetWindowIcon makes its own copy, so the surface can be freed
      // right after.
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
          static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
      if (surface) {
        SDL_SetWindowIcon(w, surface);
        SDL_FreeSurface(surface);
      }
    }
    if (hinted) {
      set_motif_hints(w, s);
      if (s.visible) SDL_ShowWindow(w);
    }
    windows_[id] = {w, scale};
    by_sdl_[SDL_GetWindowID(w)] = id;
    return true;
  }
  // Reads SDL's latest error, so it is meaningful straight after a failed `open`, before other SDL
  // calls.
  std::string open_error() override {
    std::string error = SDL_GetError();
    return error.empty() ? "the window system refused the window" : error;
  }
  void close(window::Id id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    // Done while the window still exists, because its SDL id is asked from it. Events still queued
    // for that id then find no owner and are dropped.
    by_sdl_.erase(SDL_GetWindowID(it->second.window));
    // SDL's X11 driver wakes a waiting loop with a message sent to one of its windows, the
    // newest, from the waking thread: no wake may be under way while a window goes.
    const std::lock_guard lock(wake_mutex_);
    SDL_DestroyWindow(it->second.window);
    windows_.erase(it);
  }
  // As with the other calls that look a window up through `find`, an unknown or closed id does
  // nothing.
  void focus(window::Id id) override {
    if (auto* w = find(id)) SDL_RaiseWindow(w);
  }
  void minimise(window::Id id) override {
    if (auto* w = find(id)) SDL_MinimizeWindow(w);
  }
  void toggle_maximise(window::Id id) override {
    if (auto* w = find(id)) {
      // Asks SDL for the present state instead of remembering one, so maximising done through the
      // window manager counts too.
      if (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(w);
      else SDL_MaximizeWindow(w);
    }
  }
  void set_title(window::Id id, const std::string& title) override {
    if (auto* w = find(id)) SDL_SetWindowTitle(w, title.c_str());
  }
  Size size(window::Id id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(it->second.window, &w, &h);
    // Back to logical units: 1200 at scale 1.5 is 800. An unknown window has the default size.
    return {static_cast<float>(w) / it->second.scale, static_cast<float>(h) / it->second.scale};
  }
  float scale(window::Id id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return 1;
    // Where the window system scales for us, the drawable is larger than the window.
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(it->second.window, &w, &h);
    SDL_GetWindowSizeInPixels(it->second.window, &pw, &ph);
    // A window 800 wide with 1600 pixels behind it gives 2, which multiplies the stored scale. A
    // width of zero counts as 1, avoiding the division.
    const float ratio = w > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1;
    return it->second.scale * std::max(1.0f, ratio);
  }

  // Waits for a first event, at most until the deadline if there is one, then empties the queue
  // into one batch. The batch may be empty: the deadline passed, or what came, such as a wake,
  // translates to nothing.
  std::vector<PlatformEvent> wait(std::optional<Clock::time_point> deadline) override {
    std::vector<PlatformEvent> out;
    SDL_Event e;
    int got = 0;
    if (!deadline) {
      got = SDL_WaitEvent(&e);
    } else {
      // SDL waits in whole milliseconds: the whole ones waiting for events, the rest of the
      // time slept precisely, so that frames keep the display's pace.
      const auto left = std::chrono::floor<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      got = left <= 0 ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, static_cast<int>(std::min<long long>(left, 1 << 30)));
      if (!got && Clock::now() < *deadline) {
        std::this_thread::sleep_until(*deadline);
        // Picks up what arrived during the sleep, which does not end early for events.
        got = SDL_PollEvent(&e);
      }
    }
    while (got) {
      translate(e, out);
      got = SDL_PollEvent(&e);
    }
    return out;
  }
  // May be called from any thread. The event has no case in `translate`, so its one effect is to
  // make `wait` return. The lock is needed because pushing can send a message to a window that
  // `close` might be destroying.
  void wake() override {
    SDL_Event e{};
    e.type = wake_type_;
    const std::lock_guard lock(wake_mutex_);
    SDL_PushEvent(&e);
  }

  // Copies a finished frame to the window. `areas` are in logical units and matter when frame and
  // window have the same size; otherwise the whole frame is stretched to fit.
  void present(window::Id id, const raster::Renderer& frame, std::span<const Rectangle> areas) override {
    auto* w = find(id);
    if (!w) return;
    // This surface belongs to the window and is not freed here. It is fetched for each frame
    // because resizing the window invalidates it.
    SDL_Surface* target = SDL_GetWindowSurface(w);
    if (!target) return;
    // Wraps the frame's pixels without copying them, so freeing the surface at the end leaves them
    // alone.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(frame.pixels()), frame.pixel_width(),
                                                             frame.pixel_height(), 32, frame.stride(),
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    // SDL blends surfaces with an alpha channel by default, which would mix the frame with what
    // the window showed before.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (source->w == target->w && source->h == target->h) {
      // Only the changed areas are copied and shown.
      const float s = frame.scale();
      std::vector<SDL_Rect> rects;
      for (const Rectangle& a : areas) {
        // Edges are rounded outwards so that partly covered pixels are included: x 10.5 and width
        // 5 at scale 1.5 span 15.75 to 23.25, giving x 15 and width 9.
        const int x = int(std::floor(a.x * s)), y = int(std::floor(a.y * s));
        SDL_Rect r{x, y, int(std::ceil((a.x + a.width) * s)) - x, int(std::ceil((a.y + a.height) * s)) - y};
        // SDL writes the clipped rectangle back into the destination argument, so a copy is passed
        // and `r` stays as computed for the update below.
        SDL_Rect copy = r;
        SDL_BlitSurface(source, &r, target, &copy);
        rects.push_back(r);
      }
      SDL_UpdateWindowSurfaceRects(w, rects.data(), int(rects.size()));
    } else {
      SDL_BlitScaled(source, nullptr, target, nullptr);
      SDL_UpdateWindowSurface(w);
    }
    SDL_FreeSurface(source);
  }

  // Picks the nearest system cursor and does nothing when it is already set, so it is cheap to
  // call often. Interactions without a case of their own get the arrow.
  void set_cursor(mouse::Interaction interaction) override {
    SDL_SystemCursor kind = SDL_SYSTEM_CURSOR_ARROW;
    switch (interaction) {
      case mouse::Interaction::Pointer: kind = SDL_SYSTEM_CURSOR_HAND; break;
      // SDL has no hand for grabbing among its system cursors, so the four-way arrow stands for
      // both.
      case mouse::Interaction::Grab: case mouse::Interaction::Grabbing: kind = SDL_SYSTEM_CURSOR_SIZEALL; break;
      case mouse::Interaction::Text: kind = SDL_SYSTEM_CURSOR_IBEAM; break;
      case mouse::Interaction::Crosshair: kind = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
      case mouse::Interaction::ResizeHorizontal: kind = SDL_SYSTEM_CURSOR_SIZEWE; break;
      case mouse::Interaction::ResizeVertical: kind = SDL_SYSTEM_CURSOR_SIZENS; break;
      case mouse::Interaction::NotAllowed: kind = SDL_SYSTEM_CURSOR_NO; break;
      default: break;
    }
    if (kind == current_) return;
    // The lookup inserts a null entry for a new kind, filled on the next line. Cursors stay for
    // reuse until the destructor frees them.
    auto& c = cursors_[kind];
    if (!c) c = SDL_CreateSystemCursor(kind);
    if (c) SDL_SetCursor(c);
    current_ = kind;
  }
  Clipboard& clipboard() override { return clipboard_; }
  std::chrono::nanoseconds frame_interval() override {
    SDL_DisplayMode mode;
    // 60 Hz gives 16,666,666 ns. SDL reports a rate of 0 when it does not know it; then about 60
    // Hz is assumed.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
      return std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
    return std::chrono::nanoseconds(16'666'667);
  }

 private:
  // A plain pointer: copying or erasing an entry does not destroy the window, so `close` and the
  // destructor do that explicitly.
  struct Entry {
    SDL_Window* window = nullptr;
    float scale = 1;
  };

  SDL_Window* find(window::Id id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.window;
  }
  // The window an SDL event belongs to, with the scale to divide its coordinates by. Nothing for a
  // window already closed. `at` relies on both maps holding the same windows.
  std::optional<std::pair<window::Id, float>> owner(std::uint32_t sdl_id) {
    auto it = by_sdl_.find(sdl_id);
    if (it == by_sdl_.end()) return std::nullopt;
    return std::pair{it->second, windows_.at(it->second).scale};
  }

  // Appends what one SDL event means to `out`. Events of unknown windows or without a case are
  // dropped. It also looks back at the last entry of `out`, so events must come in SDL's order.
  void translate(const SDL_Event& e, std::vector<PlatformEvent>& out) {
    switch (e.type) {
      // SDL turns SIGINT and SIGTERM into a quit request: it asks the oldest window, the
      // main one, to close, so the program ends the way closing that window ends it.
      case SDL_QUIT:
        // The map is ordered by id, so its first entry is the lowest id still open.
        if (!windows_.empty()) out.push_back({windows_.begin()->first, window::Event{window::CloseRequested{}}});
        break;
      case SDL_WINDOWEVENT: {
        auto o = owner(e.window.windowID);
        if (!o) return;
        const float s = o->second;
        // SDL puts a size or a position in these two fields, depending on the event; the cases for
        // resizing and moving are the ones that read them.
        const float a = static_cast<float>(e.window.data1) / s, b = static_cast<float>(e.window.data2) / s;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: out.push_back({o->first, window::Event{window::CloseRequested{}}}); break;
          // SDL sends this for size changes by the user and by the program alike. Its separate
          // RESIZED event is left out, or a user's resize would be reported twice.
          case SDL_WINDOWEVENT_SIZE_CHANGED: out.push_back({o->first, window::Event{window::Resized{{a, b}}}}); break;
          case SDL_WINDOWEVENT_MOVED: out.push_back({o->first, window::Event{window::Moved{{a, b}}}}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back({o->first, window::Event{window::Focused{}}}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back({o->first, window::Event{window::Unfocused{}}}); break;
          case SDL_WINDOWEVENT_ENTER: out.push_back({o->first, mouse::Event{mouse::CursorEntered{}}}); break;
          case SDL_WINDOWEVENT_LEAVE: out.push_back({o->first, mouse::Event{mouse::CursorLeft{}}}); break;
          case SDL_WINDOWEVENT_EXPOSED: out.push_back({o->first, window::Event{window::RedrawRequested{Clock::now()}}}); break;
          default: break;
        }
        return;
      }
      case SDL_MOUSEMOTION:
        // Window coordinates become logical ones: 300 at scale 1.5 is 200.
        if (auto o = owner(e.motion.windowID))
          out.push_back({o->first, mouse::Event{mouse::CursorMoved{{static_cast<float>(e.motion.x) / o->second,
                                                                    static_cast<float>(e.motion.y) / o->second}}}});
        return;
      case SDL_MOUSEBUTTONDOWN:
        if (auto o = owner(e.button.windowID)) out.push_back({o->first, mouse::Event{mouse::ButtonPressed{button_of(e.button.button)}}});
        return;
      case SDL_MOUSEBUTTONUP:
        if (auto o = owner(e.button.windowID)) out.push_back({o->first, mouse::Event{mouse::ButtonReleased{button_of(e.button.button)}}});
        return;
      case SDL_MOUSEWHEEL:
        // The precise amounts keep the fractions of a line that touchpads and fine wheels send.
        if (auto o = owner(e.wheel.windowID))
          out.push_back({o->first, mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, e.wheel.preciseX,
                                                                     e.wheel.preciseY}}});
        return;
      case SDL_KEYDOWN:
        // The text starts out absent and is filled in by the SDL_TEXTINPUT that follows, if one
        // does. A held key comes again as further presses marked as repeats.
        if (auto o = owner(e.key.windowID))
          out.push_back({o->first, keyboard::Event{keyboard::KeyPressed{key_of(e.key.keysym.sym), modifiers_of(e.key.keysym.mod),
                                                                        std::nullopt, e.key.repeat != 0}}});
        return;
      case SDL_KEYUP:
        if (auto o = owner(e.key.windowID))
          out.push_back({o->first, keyboard::Event{keyboard::KeyReleased{key_of(e.key.keysym.sym), modifiers_of(e.key.keysym.mod)}}});
        return;
      case SDL_TEXTINPUT: {
        auto o = owner(e.text.windowID);
        if (!o) return;
        // SDL reports typed text after its key press: attach it to that press.
        if (!out.empty() && out.back().window == o->first) {
          if (auto* k = std::get_if<keyboard::Event>(&out.back().event)) {
            if (auto* p = std::get_if<keyboard::KeyPressed>(k); p && !p->text) {
              p->text = std::string(e.text.text);
              return;
            }
          }
        }
        out.push_back({o->first, input_method::Event{input_method::Commit{std::string(e.text.text)}}});
        return;
      }
      default:
        return;
    }
  }

  // Kept apart from `ok_`: SDL that started with an unusable driver still has to be shut down.
  bool initialised_ = false;
  bool ok_ = false;
  std::string failure_;
  // Starts as SDL's failure value, so `ok` stays false until a type is registered.
  std::uint32_t wake_type_ = static_cast<std::uint32_t>(-1);
  // Held by a wake from any thread and by the GUI thread while it destroys a window.
  std::mutex wake_mutex_;
  std::map<window::Id, Entry> windows_;
  // The reverse of `windows_`, by SDL's window id, for finding an event's window.
  std::map<std::uint32_t, window::Id> by_sdl_;
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
  // SDL starts with the arrow too, so asking for it first needs no call.
  SDL_SystemCursor current_ = SDL_SYSTEM_CURSOR_ARROW;
  SdlClipboard clipboard_;
};

}  // namespace

base::expected<std::unique_ptr<Platform>, std::string> make_sdl_platform() {
  auto p = std::make_unique<SdlPlatform>();
  // The constructor cannot return an error, so its outcome is checked here. The reason is copied
  // out before the half-started platform is destroyed, which shuts SDL down again.
  if (!p->ok()) return base::unexpected(p->failure());
  return std::unique_ptr<Platform>(std::move(p));
}

}  // namespace gui
