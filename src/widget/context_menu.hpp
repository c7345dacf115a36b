/*
 * Splits the menu between a wrapper around the base and an overlay drawn above it, which share the
 * State kept in the widget tree. ContextMenu::update() turns presses on the base into a status and
 * a position; overlay() then builds the menu while the status is not Closed and passes it on by
 * reference. ContextMenuOverlay places it inside the window, forwards events to the entries and
 * writes Closed back on a press elsewhere. The Close operation reaches the same State through
 * operate(), so a whole window's menus can be shut from outside.
 */
#pragma once
// Wraps a base element and shows a menu of entries in an overlay when a chosen mouse button
// is pressed on it; the menu stays inside the window and closes on a press elsewhere.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/widget.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "src/theme.hpp"
#include "src/widget/decorate.hpp"

namespace corvane::widget {

namespace context_menu {

// Where the menu's top-left corner goes when it opens.
enum class Anchor { Cursor, BottomRight };

// The widget's state in its tree node; the menu's own node lives here.
struct State {
  // Open and Toggled both show the menu; Toggled is used when toggle(true) was set and makes the
  // overlay spare presses on the base.
  enum class Status { Closed, Open, Toggled };
  // Holds the state of the menu's widgets apart from the base's tree; overlay() matches it to the
  // menu before the menu is used.
  gui::Tree menu_tree;
  Status status = Status::Closed;
  gui::Rectangle anchor_bounds;  // the base relative to `position`, while Toggled
  // The anchor without the translation, which overlay() adds each time, so the menu follows a base
  // that is shifted.
  gui::Point position;
};

// Closes every open menu of a window; the result tells whether one was open.
class Close final : public gui::OperationWithResult<bool> {
 public:
  // Other widgets' states fail the cast and are passed over. The search goes on after a hit, so
  // every menu visited is closed.
  void custom(gui::CustomState state, const std::string*, const gui::Rectangle&) override {
    if (auto* menu = state.as<State>(); menu && menu->status != State::Status::Closed) {
      menu->status = State::Status::Closed;
      closed_ = true;
    }
  }
  bool finish() override { return closed_; }

 private:
  bool closed_ = false;
};

inline Close close() { return {}; }

}  // namespace context_menu

// Declared ahead because ContextMenu::overlay() creates one before the class is defined.
template <class Message, class T>
class ContextMenuOverlay;

// The base is the single child and its layout node is used as the wrapper's own, so the methods
// below pass `layout` on unchanged together with tree.child(0).
template <class Message, class T>
class ContextMenu final : public gui::Widget<Message> {
 public:
  using Entry = std::function<gui::Element<Message>(const T&, gui::Length)>;
  using State = context_menu::State;
  using Status = State::Status;

  ContextMenu(std::vector<T> entries, gui::Element<Message> base, Entry entry)
      : entries_(std::move(entries)), base_(std::move(base)), entry_(std::move(entry)) {}

  // The setters work on a temporary and return a reference to it, so the chain has to be moved
  // into an element or variable within the same expression.
  ContextMenu&& button(gui::mouse::Button b) && { button_ = b; return std::move(*this); }
  ContextMenu&& anchor(context_menu::Anchor a) && { anchor_ = a; return std::move(*this); }
  ContextMenu&& toggle(bool t) && { toggle_ = t; return std::move(*this); }
  ContextMenu&& interaction(gui::mouse::Interaction i) && { interaction_ = i; return std::move(*this); }

  // The framed column of the menu's entries, each built for `width`; entries with a fixed
  // width or height of 0 take no place.
  static gui::Element<Message> panel(const std::vector<T>& entries, gui::Length width, const Entry& entry) {
    gui::Column<Message> column;
    for (const T& e : entries) {
      // The entry must be built before it can be skipped, since its size tells whether it hides
      // itself.
      gui::Element<Message> element = entry(e, width);
      const gui::Sizing s = element->size();
      if (s.width == gui::Length::fixed(0) || s.height == gui::Length::fixed(0)) continue;
      column.add(std::move(element));
    }
    return gui::Container<Message>(std::move(column)).padding(4).style(theme::menu_panel);
  }

  gui::Sizing size() const override { return base_->size(); }
  gui::Tag tag() const override { return gui::Tag::of<State>(); }
  gui::State state() const override { return gui::State::make<State>(); }
  void diff(gui::Tree& tree) override { gui::diff_one(tree, base_); }
  gui::Node layout(gui::Tree& tree, gui::Renderer& renderer, const gui::Limits& limits) override {
    return base_->layout(tree.child(0), renderer, limits);
  }
  void draw(const gui::Tree& tree, gui::Renderer& renderer, const gui::Theme& theme, const gui::Style& style,
            gui::Layout layout, gui::Cursor cursor, const gui::Rectangle& viewport) const override {
    base_->draw(tree.child(0), renderer, theme, style, layout, cursor, viewport);
  }
  void operate(gui::Tree& tree, gui::Layout layout, gui::Renderer& renderer, gui::Operation& operation) override {
    // Offers the State to the operation before descending, so menus nested in the base are visited
    // as well.
    operation.custom(gui::CustomState(tree.state.downcast<State>()), nullptr, layout.bounds());
    base_->operate(tree.child(0), layout, renderer, operation);
  }

  void update(gui::Tree& tree, const gui::Event& event, gui::Layout layout, gui::Cursor cursor,
              gui::Renderer& renderer, gui::Shell<Message>& shell, const gui::Rectangle& viewport) override {
    // The base goes first: a press it captures, such as one on a button inside it, neither opens
    // nor closes this menu.
    base_->update(tree.child(0), event, layout, cursor, renderer, shell, viewport);
    if (shell.is_event_captured()) return;
    const auto* press = gui::event_as<gui::mouse::ButtonPressed>(event);
    if (!press) return;
    State& st = tree.state.downcast<State>();
    // Another button closes an open menu wherever it is pressed, without capturing the event, so
    // the press keeps its usual effect.
    if (!(press->button == button_)) {
      if (st.status != Status::Closed) {
        st.status = Status::Closed;
        shell.request_redraw();
      }
      return;
    }
    const gui::Rectangle b = layout.bounds();
    if (!cursor.is_over(b)) {
      if (st.status != Status::Closed) {
        st.status = Status::Closed;
        shell.request_redraw();
        shell.capture_event();
      }
      return;
    }
    // The cursor is over the base here, so it has a position to read. For a base at (100, 50)
    // sized 80 x 20, BottomRight gives (180, 70); a cursor at (120, 60) gives (125, 65).
    const gui::Point at = anchor_ == context_menu::Anchor::BottomRight ? gui::Point{b.x + b.width, b.y + b.height}
                                                                       : *cursor.position() + gui::Vector{5, 5};
    if (toggle_) {
      if (st.status == Status::Closed) {
        st.status = Status::Toggled;
        // Stored relative to the anchor: with the base above and BottomRight this is (-80, -20)
        // sized 80 x 20. Adding the overlay's translated position gives back the base's place on
        // screen.
        st.anchor_bounds = {b.x - at.x, b.y - at.y, b.width, b.height};
        st.position = at;
      } else {
        // This second press finds the menu still showing because the overlay leaves it alone on
        // the base; had the overlay closed it, this press would open it again.
        st.status = Status::Closed;
      }
    } else {
      // The menu is already open at this very point, so there is nothing to redraw.
      if (st.status == Status::Open && st.position == at) return;
      st.status = Status::Open;
      st.position = at;
    }
    // Moving an open menu to a new anchor needs a redraw too, or it stays drawn in the old place.
    shell.request_redraw();
    shell.capture_event();
  }

  gui::mouse::Interaction mouse_interaction(const gui::Tree& tree, gui::Layout layout, gui::Cursor cursor,
                                            const gui::Rectangle& viewport, gui::Renderer& renderer) const override {
    if (!cursor.is_over(layout.bounds())) return gui::mouse::Interaction::None;
    // The chosen interaction overrides the base's own, but only over the base.
    if (interaction_) return *interaction_;
    return base_->mouse_interaction(tree.child(0), layout, cursor, viewport, renderer);
  }

  std::optional<gui::overlay::Element<Message>> overlay(gui::Tree& tree, gui::Layout layout, gui::Renderer& renderer,
                                                        const gui::Rectangle& viewport,
                                                        gui::Vector translation) override {
    // The base's own overlay goes in first and the menu after it; both can be present at once.
    std::vector<gui::overlay::Element<Message>> found;
    if (auto o = base_->overlay(tree.child(0), layout, renderer, viewport, translation)) found.push_back(std::move(*o));
    State& st = tree.state.downcast<State>();
    // Without entries no menu appears, even though a press still changes the status.
    if (!entries_.empty()) {
      if (st.status == Status::Closed) {
        // Dropping the built menu makes the next opening build it afresh from the entries.
        menu_.reset();
      } else {
        // Built once and kept while open. A new ContextMenu over the same tree starts without a
        // menu but finds the status still open, so it builds one here and the diff carries over
        // the existing widget state.
        if (!menu_) menu_.emplace(build_menu());
        st.menu_tree.diff(menu_->widget());
        // The overlay borrows the menu and the State, so it must not outlive this widget or its
        // tree.
        found.push_back(std::make_unique<ContextMenuOverlay<Message, T>>(*menu_, st, st.position + translation));
      }
    }
    return gui::overlay::group(std::move(found));
  }

 private:
  // The filling panel inside a decorate widget whose layout first measures the shrinking one,
  // so that every entry takes the width of the widest.
  gui::Element<Message> build_menu() const {
    // Shared so that the layout callback keeps the measuring panel alive after this function
    // returns; it is measured but never drawn.
    auto measuring = std::make_shared<gui::Element<Message>>(panel(entries_, gui::Length::shrink(), entry_));
    auto inner = panel(entries_, gui::Length::fill(), entry_);
    return Decorate<Message>(std::move(inner))
        .layout([measuring](gui::Element<Message>& menu, decorate::Empty&, gui::Tree& tree, gui::Renderer& renderer,
                            const gui::Limits& limits) {
          // A throwaway tree keeps the measurement from touching the state of the menu that is
          // shown.
          gui::Tree measure = gui::Tree::of((*measuring).widget());
          const gui::Size s = (*measuring)->layout(measure, renderer, limits).size();
          // A panel measured at 128 x 60 limits the filling one to 129 x 61; without that limit
          // the filling entries would stretch towards the whole window.
          return menu->layout(tree, renderer, gui::Limits{{0, 0}, {s.width + 1, s.height + 1}});
        });
  }

  std::vector<T> entries_;
  gui::Element<Message> base_;
  Entry entry_;
  std::optional<gui::Element<Message>> menu_;
  gui::mouse::Button button_ = gui::mouse::Button::right();
  context_menu::Anchor anchor_ = context_menu::Anchor::Cursor;
  bool toggle_ = false;
  std::optional<gui::mouse::Interaction> interaction_;
};

template <class Message, class T>
class ContextMenuOverlay final : public gui::Overlay<Message> {
 public:
  using State = context_menu::State;
  ContextMenuOverlay(gui::Element<Message>& menu, State& state, gui::Point position)
      : menu_(menu), state_(state), position_(position) {}

  // Keeps a margin of 5 from the window's edges where the menu fits.
  gui::Node layout(gui::Renderer& renderer, gui::Size window) override {
    // The size must be known before the position can be corrected, so the menu is laid out first
    // and moved afterwards.
    gui::Node node = menu_->layout(state_.menu_tree, renderer, gui::Limits{{0, 0}, window});
    const gui::Size s = node.size();
    // Works on one axis at a time. In a window 800 wide, a menu 200 wide at 700 would end at 900,
    // past 795, so it moves to 595; one at 2 moves to 5.
    const auto clamp = [](float p, float size, float room) {
      if (p < 5) return 5.0f;
      if (p + size > (room - 10) + 5) return (room - 10) + 5 - size;
      return p;
    };
    node.move_to({clamp(position_.x, s.width, window.width), clamp(position_.y, s.height, window.height)});
    return node;
  }
  void draw(gui::Renderer& renderer, const gui::Theme& theme, const gui::Style& style, gui::Layout layout,
            gui::Cursor cursor) const override {
    menu_->draw(state_.menu_tree, renderer, theme, style, layout, cursor, layout.bounds());
  }
  void operate(gui::Layout layout, gui::Renderer& renderer, gui::Operation& operation) override {
    menu_->operate(state_.menu_tree, layout, renderer, operation);
  }
  // Never captures: a press outside closes the menu and still reaches what lies below.
  void update(const gui::Event& event, gui::Layout layout, gui::Cursor cursor, gui::Renderer& renderer,
              gui::Shell<Message>& shell) override {
    if (gui::event_as<gui::mouse::ButtonPressed>(event)) {
      const auto p = cursor.position();
      // Uses the translated position, so the rectangle is in the same coordinates as the cursor
      // and the menu's layout.
      const gui::Rectangle on_base = state_.anchor_bounds + gui::Vector{position_.x, position_.y};
      // A press without a cursor position cannot be shown to lie on the menu, so it counts as
      // outside.
      if (!p) {
        state_.status = State::Status::Closed;
      } else if (!layout.bounds().contains(*p) &&
                 !(state_.status == State::Status::Toggled && on_base.contains(*p))) {
        state_.status = State::Status::Closed;
      }
    }
    // The menu gets the event even when the press has just closed it. A press inside does not
    // change the status here, so choosing an entry does not by itself close the menu.
    menu_->update(state_.menu_tree, event, layout, cursor, renderer, shell, layout.bounds());
  }
  gui::mouse::Interaction mouse_interaction(gui::Layout layout, gui::Cursor cursor,
                                            gui::Renderer& renderer) const override {
    return menu_->mouse_interaction(state_.menu_tree, layout, cursor, layout.bounds(), renderer);
  }

 private:
  gui::Element<Message>& menu_;
  // The same State that ContextMenu::update() reads, so a status written here is what the wrapper
  // sees next.
  State& state_;
  gui::Point position_;
};

}  // namespace corvane::widget
