#pragma once
// The update dialog: the offer of a newer release, where its download and installation stand,
// the messages of its window, its update step with the requests it makes of the shell, and
// that window's view and settings.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "data/version.hpp"
#include "data/version/update.hpp"
#include "gui/event.hpp"
#include "gui/renderer.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"
#include "gui/widget/markdown.hpp"
#include "gui/window.hpp"
#include "src/screen/step.hpp"
#include "src/screen/update/sources.hpp"

namespace corvane::screen::update {

struct Message {
  struct Download {};
  struct DownloadProgress {
    data::version::update::DownloadProgress item;
  };
  struct Downloaded {
    base::expected<std::filesystem::path, data::version::update::Error> result;
  };
  struct ExtractProgress {
    std::uint32_t percent = 0;
  };
  struct Extracted {
    base::expected<std::filesystem::path, data::version::update::Error> result;
  };
  struct Install {
    std::filesystem::path installer;
  };
  struct Installed {
    base::expected<void, data::version::update::Error> result;
  };
  struct Close {};
  struct Cancel {};
  struct LinkClicked {
    std::string target;
  };
  std::variant<Download, DownloadProgress, Downloaded, ExtractProgress, Extracted, Install, Installed, Close, Cancel,
               LinkClicked>
      value;
};

// Where the flow stands.
struct State {
  struct Available {};
  // The download ends with this state: leaving it, by any way, aborts it.
  struct Downloading {
    gui::task::AbortOnDrop download;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
  };
  struct Extracting {
    std::uint32_t percent = 0;
  };
  struct Ready {
    std::filesystem::path installer;
  };
  // The installer is being checked and started; nothing more can be asked for.
  struct Installing {
    std::filesystem::path installer;
  };
  struct Failed {
    std::string title;
    std::string message;
  };
  std::variant<Available, Downloading, Extracting, Ready, Installing, Failed> value;

  template <class S>
  bool is() const {
    return std::holds_alternative<S>(value);
  }
};

// What the dialog asks of the shell, which holds the dialog.
struct DialogRequest {
  struct None {};
  // Drop the dialog: the step's task closes its window.
  struct Close {};
  std::variant<None, Close> value;
};

using Step = screen::Step<Message, DialogRequest>;

struct Dialog {
  gui::Image logo;
  data::version::Latest latest;
  std::vector<gui::markdown::Item> markdown;  // the notes, parsed once
  State state;
  gui::window::Id window_id;
  std::shared_ptr<const Sources> sources;

  gui::Element<Message> view() const;
};

// The dialog for a release newer than `current_version`, and the opening of its offer window;
// none for a release that is not newer.
struct Offer {
  Dialog dialog;
  gui::Task<Message> open;
};
std::optional<Offer> offer(const data::version::Latest& latest, std::string_view current_version, gui::Image logo,
                           std::shared_ptr<const Sources> sources);

Step update(Dialog& dialog, Message message);

// What the window system's close request for the dialog's window means: the offer's title-bar
// close is "Remind Me Later" (a mandatory offer has none), the progress window's is "Cancel".
Message close_requested(const Dialog& dialog);

// The offer window: 580 x 400, centred, fixed in size, a close button unless the offer is
// mandatory; close requests reach the application.
gui::window::Settings offer_window(const data::version::Latest& latest);
// The progress window: 410 x 155, centred, fixed in size, no close button.
gui::window::Settings progress_window();

// How the release notes are drawn.
gui::markdown::Settings markdown_settings();

}  // namespace corvane::screen::update
