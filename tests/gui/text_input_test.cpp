/*
 * Drives a single text field with simulated clicks, keys and clipboard use, and checks the
 * messages it publishes. The message type is the string itself, so an edit's message can be
 * compared directly with the expected text. The fixture plays the application: it holds the value,
 * builds the field from it and, in last(), takes the newest message back as the value before
 * building again. show() also focuses the field with a click, since typed text has no effect
 * without focus.
 */
#include <gtest/gtest.h>

#include <string>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text_input.hpp"

namespace {

using gui::keyboard::Named;
using M = std::string;

// The flags are positional: shift comes first and control second.
constexpr gui::keyboard::Modifiers ctrl{false, true, false, false};
constexpr gui::keyboard::Modifiers shift{true, false, false, false};
constexpr gui::keyboard::Modifiers ctrl_shift{true, true, false, false};

class TextInputTest : public ::testing::Test {
 public:
  void SetUp() override { gui_test::load_fonts(); }

  // Shows a field over `value`, focused by a click; the app echoes every input back.
  void show(std::string value, bool masked = false) {
    value_ = std::move(value);
    masked_ = masked;
    rebuild();
    // The click gives the focus but also places the caret near the pointer, so End follows to give
    // a known start behind the last character.
    h.click({5, 10});
    h.key(Named::End);
  }
  void rebuild() {
    h.show(gui::TextInput<M>("Email", value_).secure(masked_).on_input([](std::string s) { return s; }).on_submit("submit"));
  }
  // The last published text, applied to the app's value.
  std::string last() {
    auto m = h.take_messages();
    // A message carries the whole text, so the newest one is enough; with no message the value
    // stays as it was.
    if (!m.empty()) value_ = m.back();
    rebuild();
    return value_;
  }
  void ctrl_key(const char* c) { h.key(gui::keyboard::Key::character(c), ctrl); }

  gui::Harness<M> h{{300, 60}};
  std::string value_;
  bool masked_ = false;
};

TEST_F(TextInputTest, TypingPublishesTheWholeText) {
  show("ab");
  h.type("c d");
  // No new view is shown between the characters, so each message must build on the previous edit
  // rather than on "ab" again.
  auto messages = h.take_messages();
  EXPECT_EQ(messages, (std::vector<M>{"abc", "abc ", "abc d"}));
}

TEST_F(TextInputTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string start;
    std::function<void(TextInputTest&)> keys;
    std::string expected;
  };
  // The accented letter in the multi-byte case takes two bytes in UTF-8, and one Backspace must
  // remove both.
  const Case cases[] = {
      {"backspace", "abc", [](TextInputTest& t) { t.h.key(Named::Backspace); }, "ab"},
      {"ctrl backspace deletes a word", "one two", [](TextInputTest& t) { t.h.key(Named::Backspace, ctrl); }, "one "},
      {"delete at the start", "abc", [](TextInputTest& t) { t.h.key(Named::Home); t.h.key(Named::Delete); }, "bc"},
      {"insert in the middle", "ac", [](TextInputTest& t) { t.h.key(Named::ArrowLeft); t.h.type("b"); }, "abc"},
      {"shift selection replaced", "hello", [](TextInputTest& t) {
         // From the end of "hello" the two steps select "lo"; "p" replaces it, giving "help", and
         // "!" is then inserted normally.
         t.h.key(Named::ArrowLeft, shift);
         t.h.key(Named::ArrowLeft, shift);
         t.h.type("p!");
       }, "help!"},
      {"ctrl shift word selection", "one two", [](TextInputTest& t) {
         t.h.key(Named::ArrowLeft, ctrl_shift);
         t.h.key(Named::Backspace);
       }, "one "},
      {"select all then type", "old", [](TextInputTest& t) { t.ctrl_key("a"); t.h.type("n"); }, "n"},
      {"multi-byte characters", "h\xC3\xA9", [](TextInputTest& t) { t.h.key(Named::Backspace); }, "h"},
      {"committed input method text", "a", [](TextInputTest& t) { t.h.commit("\xE3\x81\x82"); }, "a\xE3\x81\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.start);
    c.keys(*this);
    EXPECT_EQ(last(), c.expected);
  }
}

TEST_F(TextInputTest, ClipboardCopyCutPaste) {
  show("copy me");
  ctrl_key("a");
  ctrl_key("c");
  EXPECT_EQ(h.clipboard().read(), "copy me");
  EXPECT_TRUE(h.take_messages().empty());
  // End drops the selection left by select all, so the two shifted steps select just "me".
  h.key(Named::End);
  h.key(Named::ArrowLeft, shift);
  h.key(Named::ArrowLeft, shift);
  ctrl_key("x");
  EXPECT_EQ(h.clipboard().read(), "me");
  EXPECT_EQ(last(), "copy ");
  h.clipboard().write("line\nbreak");
  h.key(Named::End);
  ctrl_key("v");
  // A single-line field drops line breaks from pasted text.
  EXPECT_EQ(last(), "copy linebreak");
}

TEST_F(TextInputTest, MaskedFieldNeverCopiesItsValue) {
  show("secret", true);
  // A known text in the clipboard shows that neither copy nor cut wrote to it.
  h.clipboard().write("before");
  ctrl_key("a");
  ctrl_key("c");
  ctrl_key("x");
  EXPECT_EQ(h.clipboard().read(), "before");
  EXPECT_TRUE(h.take_messages().empty());
  // Without End the whole value would still be selected and "!" would replace it.
  h.key(Named::End);
  h.type("!");
  EXPECT_EQ(last(), "secret!");
  // The drawn field shows no letters: only bullets reach the renderer.
  EXPECT_EQ(gui::text_input::shown("pa\xC3\xA9", true), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
}

TEST_F(TextInputTest, FocusFollowsClicksAndEscape) {
  show("x");
  h.click({5, 50});  // outside the field
  h.type("y");
  EXPECT_TRUE(h.take_messages().empty());
  h.click({5, 10});
  h.key(Named::Enter);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"submit"});
  EXPECT_EQ(h.key(Named::Escape), gui::Status::Captured);
  // The first Escape gave up the focus, so the second finds nothing to handle it.
  EXPECT_EQ(h.key(Named::Escape), gui::Status::Ignored);
  h.type("z");
  EXPECT_TRUE(h.take_messages().empty());
}

TEST_F(TextInputTest, ClickPlacesTheCaretNearTheCharacter) {
  show("abcdef");
  h.click({6, 10});  // just inside the padding: before "a"
  h.type("<");
  EXPECT_EQ(last(), "<abcdef");
  h.click({290, 10});  // past the end
  h.type(">");
  EXPECT_EQ(last(), "<abcdef>");
}

TEST_F(TextInputTest, DisabledFieldTakesNoFocus) {
  // Leaving out on_input is what disables the field.
  h.show(gui::TextInput<M>("Email", "abc"));
  EXPECT_EQ(h.click({5, 10}), gui::Status::Ignored);
  h.type("x");
  EXPECT_TRUE(h.take_messages().empty());
}

}  // namespace
