#pragma once
// A part of the home screen fed by an outside call: loading, loaded or failed, and the one way
// such a part shows while it has nothing to show.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/expected.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "src/theme.hpp"

namespace corvane::screen::home {

template <class T>
struct Section {
  struct Loading {};
  struct Loaded {
    T value;
  };
  struct Failed {};
  std::variant<Loading, Loaded, Failed> state;

  const T* loaded() const {
    const auto* l = std::get_if<Loaded>(&state);
    return l ? &l->value : nullptr;
  }
  bool failed() const { return std::holds_alternative<Failed>(state); }

  // A value replaces what is shown; a failure shows only while nothing was loaded, so an
  // earlier value stays. False for a failure.
  template <class E>
  bool take(base::expected<T, E>& result) {
    if (result) state = Loaded{std::move(*result)};
    else if (!loaded()) state = Failed{};
    return bool(result);
  }
};

// What a section shows in its place while it waits and after its call failed: a muted text
// (none when empty) centred in a box of the section's size.
struct Placeholder {
  std::string_view loading{};
  std::string_view failed{};
  float text_size = 0;  // 0: the default size
  gui::Length width = gui::Length::fill();
  gui::Length height = gui::Length::shrink();
};

template <class M>
gui::Element<M> placeholder(std::string_view text, const Placeholder& look) {
  if (text.empty()) return gui::Space(look.width, look.height);
  gui::Text t{std::string(text)};
  if (look.text_size > 0) t.size(look.text_size);
  t.style(theme::muted_text);
  return gui::Container<M>(std::move(t)).width(look.width).height(look.height).center();
}

// The section's content once loaded, else its placeholder for loading or failure.
template <class M, class T, class Content>
gui::Element<M> show(const Section<T>& section, const Placeholder& look, Content&& content) {
  if (const T* value = section.loaded()) return std::forward<Content>(content)(*value);
  return placeholder<M>(section.failed() ? look.failed : look.loading, look);
}

}  // namespace corvane::screen::home
