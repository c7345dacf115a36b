/*
 * Draws the update dialog and describes the windows for it. Dialog::view puts a header over a
 * footer, with the markdown notes between them while an update is on offer. Header and footer each
 * visit the same state variant, which keeps the text, the bar and the buttons in step; a new state
 * needs a case in both visits, or the code does not compile. Widgets only send messages, and a
 * button that must not act in a state is given none.
 */
#include "src/screen/update/dialog.hpp"

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/progress_bar.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/transition.hpp"
#include "src/font.hpp"
#include "src/widget/progress_bar.hpp"
#include "src/overloaded.hpp"
#include "src/theme.hpp"
#include "src/window/settings.hpp"

namespace corvane::screen::update {

namespace {

using M = Message;

// Holds what both dialog windows share. `closable` is left to the callers, as offer_window makes
// it depend on the update and progress_window turns it off.
gui::window::Settings dialog_window(gui::Size size) {
  gui::window::Settings settings = window::settings();
  settings.size = size;
  settings.position = gui::window::Centered{};
  settings.resizable = false;
  settings.minimizable = true;
  settings.exit_on_close_request = false;
  return settings;
}

gui::Text muted_line(std::string text) {
  gui::Text t(std::move(text));
  t.size(12).line_height(1.3f).style(theme::muted_text);
  return t;
}

// A bar 30 high cut down to the 8-high strip.
gui::Element<M> strip(gui::Element<M> bar) {
  return gui::Container<M>(std::move(bar))
      .width(gui::Length::fill())
      .height(gui::Length::fixed(8))
      .clip(true)
      .style(theme::transparent);
}

// `target` has to be in the unit of the bar it is paired with: a byte count for
// widget::progress_bar::bytes, 0 to 100 for percent.
gui::Element<M> animated(float target, widget::ProgressView<M> bar) {
  return strip(gui::Transition<M>(target, theme::scroll_settings(),
                                  gui::Space(gui::Length::shrink(), gui::Length::shrink()), std::move(bar)));
}

// The value equals the upper bound, so the bar is full. It does not change, so it needs no
// transition, but it goes through the same strip and looks like the moving bars.
gui::Element<M> full_bar() {
  gui::ProgressBar bar(0, 100, 100);
  bar.width(gui::Length::fill()).height(30).style(theme::progress_bar);
  return strip(std::move(bar));
}

// With nullopt the button keeps its place and label but has no message to send.
gui::Element<M> footer_button(std::string label, std::optional<M> message, gui::button::StyleFn style) {
  return gui::Button<M>(gui::Text(std::move(label)))
      .padding(gui::Padding(10, 20))
      .style(std::move(style))
      .on_press_maybe(std::move(message));
}

// Put before the buttons in a footer row, it takes the spare width and moves them to the right
// end.
gui::Element<M> fill() { return gui::Space::with_width(gui::Length::fill()); }

// The title and the line or bar under it.
gui::Element<M> heading(std::string title, gui::Element<M> second, float spacing) {
  gui::Text t(std::move(title));
  t.font(font::BOLD.get()).size(14);
  return gui::Column<M>(gui::elements<M>(std::move(t), std::move(second))).spacing(spacing).width(gui::Length::fill());
}

gui::Element<M> header(const Dialog& dialog) {
  // The box is 60 wide with 8 of padding on each side, which leaves 60 - 2 * 8 = 44 for the logo.
  auto picture = gui::Container<M>(gui::image(dialog.logo).width(gui::Length::fill()))
                     .width(gui::Length::fixed(60))
                     .height(gui::Length::fixed(60))
                     .padding(gui::Padding(8))
                     .center()
                     .style(theme::outlined_container);
  gui::Element<M> text = std::visit(
      Overloaded{
          [&](const State::Available&) {
            return heading("A new version of Corvane is available!",
                           muted_line("Corvane " + dialog.latest.version +
                                      " is now available! Do you want to download it now?"),
                           4);
          },
          [&](const State::Downloading& d) {
            // The float is only for drawing: it holds whole numbers exactly up to 16,777,216 and
            // rounds larger ones. The footer prints its count from the state's own value.
            return heading("Downloading update...",
                           animated(float(d.downloaded), widget::progress_bar::bytes<M>(d.total)), 8);
          },
          [&](const State::Extracting& e) {
            return heading("Extracting update...", animated(float(e.percent), widget::progress_bar::percent<M>()), 8);
          },
          [&](const State::Ready&) { return heading("Ready to Install", full_bar(), 8); },
          [&](const State::Installing&) { return heading("Ready to Install", full_bar(), 8); },
          [&](const State::Failed& f) {
            // Title and message both come from the state, so whoever sets Failed decides the
            // wording.
            gui::Text line(f.message);
            line.size(12).style(theme::muted_text);
            return heading(f.title, std::move(line), 4);
          },
      },
      dialog.state.value);
  return gui::Row<M>(gui::elements<M>(std::move(picture), std::move(text))).spacing(16).align_y(gui::Alignment::Center);
}

// A clicked link is not opened here but handed on as LinkClicked with its target. The container
// fills the height that header and footer leave, and longer notes scroll inside it.
gui::Element<M> notes(const Dialog& dialog) {
  auto rendered = gui::markdown::view<M>(dialog.markdown, markdown_settings(),
                                         [](std::string target) { return M{M::LinkClicked{std::move(target)}}; });
  auto scroll = gui::Scrollable<M>(std::move(rendered))
                    .width(gui::Length::fill())
                    .scrollbar(gui::scrollable::Scrollbar{.width = 10, .margin = 0, .scroller_width = 5})
                    .style(theme::scrollable);
  return gui::Container<M>(std::move(scroll))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .padding(gui::Padding(16))
      .style(theme::outlined_container);
}

gui::Element<M> footer(const Dialog& dialog) {
  auto row = [](std::vector<gui::Element<M>> children, gui::Alignment align) -> gui::Element<M> {
    return gui::Row<M>(std::move(children)).spacing(8).align_y(align);
  };
  using A = gui::Alignment;
  return std::visit(
      Overloaded{
          [&](const State::Available&) {
            // The list is built step by step because one button is conditional: a mandatory update
            // offers no way to put it off.
            std::vector<gui::Element<M>> children;
            children.push_back(fill());
            if (!dialog.latest.mandatory)
              children.push_back(footer_button("Remind Me Later", M{M::Close{}}, theme::tower_button));
            children.push_back(footer_button("Install Update", M{M::Download{}}, theme::primary_button));
            return row(std::move(children), A::Start);
          },
          [&](const State::Downloading& d) {
            // The 76 equals the header's 60 wide logo box plus its gap of 16. This row's own
            // spacing adds 8, so the count starts 84 in, close to the title above it.
            return row(gui::elements<M>(gui::Space::with_width(gui::Length::fixed(76)),
                                        gui::Text(std::to_string(d.downloaded) + " of " + std::to_string(d.total)),
                                        fill(), footer_button("Cancel", M{M::Cancel{}}, theme::tower_button)),
                       A::Center);
          },
          [&](const State::Extracting&) {
            // Cancel is shown without a message, so unlike a download the extraction cannot be
            // stopped from here.
            return row(gui::elements<M>(fill(), footer_button("Cancel", std::nullopt, theme::tower_button)), A::Start);
          },
          [&](const State::Ready& r) {
            // The message takes the installer from the Ready state, so the install step does not
            // have to look it up.
            return row(gui::elements<M>(fill(), footer_button("Install and Relaunch", M{M::Install{r.installer}},
                                                              theme::primary_button)),
                       A::Start);
          },
          [&](const State::Installing&) {
            // The same button as in Ready but without a message, so a second press cannot ask for
            // the install again while the layout stays as it was.
            return row(gui::elements<M>(fill(), footer_button("Install and Relaunch", std::nullopt,
                                                              theme::primary_button)),
                       A::Start);
          },
          [&](const State::Failed&) {
            return row(gui::elements<M>(fill(), footer_button("Cancel", M{M::Cancel{}}, theme::tower_button)),
                       A::Start);
          },
      },
      dialog.state.value);
}

}  // namespace

// Goes with the footer's Available case: a mandatory update has neither a closable window nor the
// "Remind Me Later" button.
gui::window::Settings offer_window(const data::version::Latest& latest) {
  gui::window::Settings settings = dialog_window({580, 400});
  settings.closable = !latest.mandatory;
  return settings;
}

// This window is not closable, so the way out is the footer's Cancel, which sends its message
// while downloading and after a failure.
gui::window::Settings progress_window() {
  gui::window::Settings settings = dialog_window({410, 155});
  settings.closable = false;
  return settings;
}

gui::markdown::Settings markdown_settings() {
  gui::markdown::Settings settings;
  settings.text_size = 14;
  // One size for each of the six markdown heading levels, largest first; the last two equal the
  // body text's 14. The copy writes all six, so `heading_sizes` must have room for them.
  const float headings[6] = {18, 16, 15, 14.5f, 14, 14};
  std::copy(std::begin(headings), std::end(headings), std::begin(settings.heading_sizes));
  settings.code_size = 14;
  settings.spacing = 12.25f;
  settings.text_font = font::MEDIUM.get();
  settings.code_font = font::MONO_BOLD.get();
  settings.inline_code_font = font::MONO_BOLD.get();
  settings.inline_code_highlight = {gui::Color::rgb8(0x1E, 0x1E, 0x1E), gui::Border{gui::Color{}, 0, 8}};
  settings.inline_code_padding = gui::Padding(1);
  settings.inline_code_color = gui::Color{1, 1, 1, 1};
  settings.link_color = gui::Color{1, 1, 1, 1};
  return settings;
}

gui::Element<Message> Dialog::view() const {
  auto column = gui::Column<M>(gui::elements<M>(header(*this))).padding(gui::Padding(16)).spacing(8);
  // Only the offer shows the notes; in the other states the dialog is just header and footer,
  // which suits the much lower progress window.
  if (state.is<State::Available>()) column.add(notes(*this));
  column.add(footer(*this));
  return gui::Container<M>(std::move(column)).style(theme::transparent);
}

}  // namespace corvane::screen::update
