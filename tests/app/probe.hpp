/*
 * Lets a test see what a widget was handed after the widget itself has been moved into a tree. The
 * probe writes into a log it shares with the test, and its update leaves the shell untouched, so
 * it neither captures events nor sends messages. Any captured status or message a test sees
 * therefore comes from the widgets around it.
 */
#pragma once
// A fixed-size widget that writes down every event, draw and layout it sees.

#include <memory>
#include <string>
#include <vector>

#include "gui/widget.hpp"

namespace app_test {

using M = std::string;

struct Log {
  std::vector<std::string> events;
  // One entry per draw, true when the cursor passed in had a position.
  std::vector<bool> drawn_with_cursor;
  // Taken from the last update, not from layout, so it keeps its default value until a first event
  // arrives.
  gui::Rectangle bounds;
};

class Probe final : public gui::Widget<M> {
 public:
  Probe(float w, float h, std::shared_ptr<Log> log) : size_{w, h}, log_(std::move(log)) {}
  gui::Sizing size() const override { return {gui::Length::fixed(size_.width), gui::Length::fixed(size_.height)}; }
  gui::Node layout(gui::Tree&, gui::Renderer&, const gui::Limits& limits) override {
    return gui::Node(limits.resolve(size().width, size().height, {}));
  }
  void draw(const gui::Tree&, gui::Renderer&, const gui::Theme&, const gui::Style&, gui::Layout, gui::Cursor cursor,
            const gui::Rectangle&) const override {
    log_->drawn_with_cursor.push_back(cursor.position().has_value());
  }
  void update(gui::Tree&, const gui::Event& e, gui::Layout layout, gui::Cursor, gui::Renderer&, gui::Shell<M>&,
              const gui::Rectangle&) override {
    log_->bounds = layout.bounds();
    // Releases are not told apart by button. Events outside these four kinds, such as cursor
    // moves, add no entry, so a test can move the pointer without changing the expected list.
    if (auto* p = gui::event_as<gui::mouse::ButtonPressed>(e)) log_->events.push_back(p->button == gui::mouse::Button::left() ? "press" : "other press");
    else if (gui::event_as<gui::mouse::ButtonReleased>(e)) log_->events.push_back("release");
    else if (gui::event_as<gui::keyboard::KeyPressed>(e)) log_->events.push_back("key");
    else if (std::holds_alternative<gui::window::Event>(e)) log_->events.push_back("window");
  }
  gui::mouse::Interaction mouse_interaction(const gui::Tree&, gui::Layout layout, gui::Cursor cursor,
                                            const gui::Rectangle&, gui::Renderer&) const override {
    // Answers Pointer anywhere over its bounds, which lets a test find out whether a parent passed
    // the real cursor on.
    return cursor.is_over(layout.bounds()) ? gui::mouse::Interaction::Pointer : gui::mouse::Interaction::None;
  }

 private:
  gui::Size size_;
  std::shared_ptr<Log> log_;
};

}  // namespace app_test
