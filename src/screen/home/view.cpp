/*
 * Builds the home screen's widgets from a Home state: a hero area, a grid of past meetings and a
 * footer scroll as one page under a header row that stays in place. Nothing here changes the
 * state; presses and cards coming into view become Message values for the update step. The hero
 * and the meeting list go through show, which is handed a lambda that builds the widgets from the
 * loaded value. Pictures are kept apart from that data, so hero and cards can be drawn before
 * theirs are there.
 */
#include "src/screen/home/view.hpp"

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/sensor.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/stack.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/wrap.hpp"
#include "src/font.hpp"
#include "src/home/date_range.hpp"
#include "src/screen/welcome/welcome.hpp"
#include "src/screen/home/section.hpp"
#include "src/theme.hpp"

namespace corvane::screen::home {

namespace {

using M = Message;
using gui::Length;

// Shared by the hero's stack, its picture and the height given to show in view, so the three have
// to agree or the page below would shift.
constexpr float HERO_HEIGHT = 501;
constexpr float CARD_HEIGHT = 300;

// An empty `style` tests false and is not applied, so the text keeps its default look.
gui::Text sized(std::string content, float size, gui::text::StyleFn style = {}) {
  gui::Text text(std::move(content));
  text.size(size);
  if (style) text.style(std::move(style));
  return text;
}

gui::Element<M> header() {
  gui::Text title("Home");
  title.font(font::MEDIUM.get()).size(14);
  gui::Text icon = font::icon("settings");
  icon.size(18);
  auto settings = gui::Button<M>(std::move(icon)).style(theme::text_button).on_press(M{M::OpenSettings{}});
  // The filling space between the two takes all spare width and pushes the button to the right
  // end.
  return gui::Row<M>(gui::elements<M>(std::move(title), gui::Space::with_width(Length::fill()), std::move(settings)))
      .width(Length::fill())
      .height(Length::fixed(32))
      .padding(gui::Padding(0, 10))
      .align_y(gui::Alignment::Center);
}

// The stack's layers are added from the bottom up: picture, gradient, content. Without a picture
// the gradient becomes the lowest layer and the rest is laid out the same.
gui::Element<M> hero_area(const data::home::HomeHero& hero, const std::optional<gui::Image>& picture) {
  gui::Text name(hero.name);
  name.font(font::SEMIBOLD.get()).size(24);
  auto texts = gui::Column<M>(gui::elements<M>(std::move(name),
                                               sized(corvane::home::date_range(hero.start, hero.end), 12,
                                                     theme::translucent_text),
                                               sized(hero.location, 12, theme::translucent_text)))
                   .spacing(4);
  auto buttons = gui::Wrap<M>().spacing(12).line_spacing(12);
  for (const auto& session : hero.sessions) {
    // A session that is neither live nor a replay gets nullopt from session_message, so its button
    // is still listed but has no message to send.
    buttons.add(gui::Button<M>(gui::Text(data::home::session_label(session.kind)))
                    .padding(gui::Padding(8, 16))
                    .style(theme::tower_button)
                    .on_press_maybe(session_message(session.availability)));
  }
  // The two filling spaces share the free height equally, which centres the texts above the
  // buttons and keeps the buttons at the bottom.
  auto content = gui::Column<M>(gui::elements<M>(gui::Space::with_height(Length::fill()), std::move(texts),
                                                 gui::Space::with_height(Length::fill()), std::move(buttons)))
                     .width(Length::fill())
                     .height(Length::fill())
                     .padding(gui::Padding(40, 80));
  auto area = gui::Stack<M>().width(Length::fill()).height(Length::fixed(HERO_HEIGHT));
  if (picture) {
    area.add(gui::image(*picture)
                 .width(Length::fill())
                 .height(Length::fixed(HERO_HEIGHT))
                 .content_fit(gui::ContentFit::Cover)
                 .opacity(0.6f));
  }
  // The space is empty; it only gives the container an area on which to paint the gradient, over
  // the picture and behind the texts.
  area.add(gui::Container<M>(gui::Space(Length::fill(), Length::fill()))
               .width(Length::fill())
               .height(Length::fill())
               .style(theme::hero_gradient));
  area.add(std::move(content));
  return area;
}

gui::Element<M> card(const data::home::PastMeeting& meeting, const std::map<std::uint32_t, gui::Image>& pictures) {
  // The return type is spelled out because the two branches build different widgets, which a
  // lambda could not deduce to one type.
  gui::Element<M> picture = [&]() -> gui::Element<M> {
    if (auto found = pictures.find(meeting.key); found != pictures.end())
      return gui::image(found->second)
          .width(Length::fill())
          .height(Length::fill())
          .content_fit(gui::ContentFit::Cover)
          .border_radius(gui::Radius(8, 8, 0, 0));
    return placeholder<M>("loading", Placeholder{.height = Length::fill()});
  }();
  gui::Text name(meeting.name);
  name.font(font::SEMIBOLD.get());
  auto texts = gui::Column<M>(gui::elements<M>(
                                  sized(corvane::home::date_range(meeting.start, meeting.end), 12, theme::muted_text),
                                  std::move(name), sized(meeting.location, 12, theme::muted_text)))
                   .spacing(4)
                   .padding(gui::Padding(10))
                   .width(Length::fill());
  // The texts take the height they need and the picture fills what is left of CARD_HEIGHT.
  auto inside = gui::Column<M>(gui::elements<M>(std::move(picture), std::move(texts)))
                    .width(Length::fill())
                    .height(Length::fill());
  // The message names the meeting by its key and the year it starts in: one running from 30
  // December 2024 to 2 January 2025 is opened under 2024.
  auto button = gui::Button<M>(std::move(inside))
                    .width(Length::fill())
                    .height(Length::fixed(CARD_HEIGHT))
                    .padding(gui::Padding(0))
                    .clip(true)
                    .style(theme::secondary_button)
                    .on_press(M{M::OpenMeeting{meeting.start.year(), meeting.key}});
  // The key is copied into the callback, which runs after this function has returned, when a
  // reference to `meeting` might no longer hold. The sensor wraps a card whether or not its
  // picture is there, so LoadPicture can also come for a key already in the map.
  return gui::Sensor<M>(std::move(button)).on_show([key = meeting.key](gui::Size) {
    return M{M::LoadPicture{key}};
  });
}

gui::Element<M> previous_meetings(const Home& home) {
  gui::Text heading("Previous Meetings");
  heading.font(font::SEMIBOLD.get()).size(20);
  auto column = gui::Column<M>(gui::elements<M>(std::move(heading)))
                    .spacing(10)
                    .padding(gui::Padding(0, 80))
                    .width(Length::fill());
  // Also shown while the first list is on its way.
  constexpr std::string_view failed = "Failed to load past meetings";
  column.add(show<M>(home.past_meetings, {failed, failed, 12, Length::fill(), Length::fixed(CARD_HEIGHT)},
                     [&](const std::vector<data::home::PastMeeting>& meetings) -> gui::Element<M> {
                       // An empty list gives an empty wrap, leaving just the heading above it.
                       auto cards = gui::Wrap<M>().spacing(20).line_spacing(20).width(Length::fill());
                       for (const auto& meeting : meetings) cards.add(card(meeting, home.card_pictures));
                       return cards;
                     }));
  return column;
}

gui::Element<M> footer(std::string_view version) {
  return gui::Column<M>(gui::elements<M>(sized(std::string(welcome::CREDIT), 12, theme::muted_text),
                                         sized(std::string(version), 12, theme::muted_text)))
      .padding(gui::Padding(40, 0))
      .width(Length::fill())
      .align_x(gui::Alignment::Center);
}

}  // namespace

// Decides what a press on a session's button does. Only Replay carries data, the path to play; a
// kind other than Live or Replay gives nullopt.
std::optional<Message> session_message(const data::home::SessionAvailability& availability) {
  using Kind = data::home::SessionAvailability::Kind;
  if (availability.kind == Kind::Live) return M{M::OpenLive{}};
  if (availability.kind == Kind::Replay) return M{M::OpenReplay{availability.path}};
  return std::nullopt;
}

gui::Element<Message> view(const Home& home, std::string_view version) {
  gui::Element<M> hero = show<M>(home.hero, {.height = Length::fixed(HERO_HEIGHT)},
                                 [&](const data::home::HomeHero& h) { return hero_area(h, home.hero_picture); });
  auto page = gui::Column<M>(gui::elements<M>(std::move(hero), previous_meetings(home), footer(version)))
                  .width(Length::fill());
  auto scrolled =
      gui::Scrollable<M>(std::move(page)).width(Length::fill()).height(Length::fill()).style(theme::scrollable);
  // The header comes last so that it lies over the page, whose top 32 units scroll beneath it.
  return gui::Stack<M>(gui::elements<M>(std::move(scrolled), header()));
}

}  // namespace corvane::screen::home
