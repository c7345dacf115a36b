/*
 * Builds the offer for a newer release and moves its dialog through download, extraction and
 * installation. update() checks the state before acting, so a repeated click or a result that
 * arrives too late becomes a step that changes nothing. A finished stage returns as a message:
 * Downloaded starts the extraction, Extracted makes the dialog Ready, and Install then waits for a
 * message of its own. A failed stage ends in Failed, a finished installation exits the
 * application, and leaving the dialog takes both a window task and a request to the shell.
 */
#include "base/log.hpp"
#include "src/overloaded.hpp"
#include "src/screen/update/dialog.hpp"

namespace corvane::screen::update {

namespace {

constexpr std::string_view TARGET = "corvane::update";

using U = Message;
using UpdateError = data::version::update::Error;
using Installer = base::expected<std::filesystem::path, UpdateError>;

}  // namespace

// The window's id comes back together with its opening task, so the dialog knows its window before
// the caller runs `open`. Nothing is opened until that task runs.
std::optional<Offer> offer(const data::version::Latest& latest, std::string_view current_version, gui::Image logo,
                           std::shared_ptr<const Sources> sources) {
  if (!data::version::is_newer(latest, current_version)) return std::nullopt;
  auto [id, open] = gui::window::open<Message>(offer_window(latest));
  return Offer{Dialog{std::move(logo), latest, gui::markdown::parse(latest.notes), State{State::Available{}}, id,
                      std::move(sources)},
               std::move(open)};
}

// The answer still passes through update(), which has the last word: a mandatory offer yields
// Close here and is ignored there, as is Cancel while Extracting, Ready or Installing.
Message close_requested(const Dialog& dialog) {
  if (dialog.state.is<State::Available>()) return U{U::Close{}};
  return U{U::Cancel{}};
}

Step update(Dialog& dialog, Message message) {
  DialogRequest request{DialogRequest::None{}};
  // Every step but a link's click and the ignored ones changes what the window shows.
  bool changed = true;
  // The id is read when this is called, so it closes whichever window the dialog has by then, the
  // offer or the progress window.
  const auto close = [&] {
    request.value = DialogRequest::Close{};
    return gui::window::close<Message>(dialog.window_id);
  };
  // The request stays None, so the shell gets an empty task and no reason to redraw.
  const auto ignored = [&] {
    changed = false;
    return gui::Task<Message>{};
  };
  const auto& sources = dialog.sources;
  // Assigning Failed destroys the previous state, so pointers obtained from it must not be used
  // afterwards; coming from Downloading, it also drops the download's abort handle.
  auto fail = [&](std::string title, const UpdateError& error) {
    dialog.state.value = State::Failed{std::move(title), error.text()};
  };
  // A step's failed result is logged and shown in the dialog; true when it failed.
  auto failed = [&](std::string_view step, std::string title, const Installer& result) {
    if (result) return false;
    CORVANE_ERROR(TARGET, "{} error: {}", step, result.error().text());
    fail(std::move(title), result.error());
    return true;
  };
  // The visit is a statement of its own because the handlers also write `request` and `changed`,
  // which have to be final before the Step is built from them.
  auto task = std::visit(
      Overloaded{
          [&](U::Download&) -> gui::Task<Message> {
            // Only the offer starts a download: a second click finds it running.
            if (!dialog.state.is<State::Available>()) return ignored();
            // Captures copies, including the shared pointer, because the task may call this after
            // update() has returned or the dialog is gone.
            auto start = [sources, url = dialog.latest.url, checksum = dialog.latest.checksum,
                          signature = dialog.latest.signature,
                          size = dialog.latest.size](boost::asio::any_io_executor executor) {
              return sources->download(std::move(executor), url, checksum, signature, size);
            };
            auto download = gui::task::progress(
                std::move(start),
                [](data::version::update::DownloadProgress item) { return U{U::DownloadProgress{item}}; },
                [](Installer result) { return U{U::Downloaded{std::move(result)}}; });
            // The state comes first because the abort handle has to be stored inside it; owned_by
            // ties the download to that handle.
            auto& downloading = dialog.state.value.emplace<State::Downloading>();
            auto owned = gui::task::owned_by(downloading.download, std::move(download));
            // Keeps the offer's id before window_id is overwritten with the progress window's,
            // since the offer still has to be closed.
            const gui::window::Id offer = dialog.window_id;
            auto [progress_id, open] = gui::window::open<Message>(progress_window());
            dialog.window_id = progress_id;
            return gui::window::close<Message>(offer).then(std::move(open)).then(std::move(owned));
          },
          [&](U::DownloadProgress& m) -> gui::Task<Message> {
            auto* downloading = std::get_if<State::Downloading>(&dialog.state.value);
            if (!downloading) return ignored();
            // Both values are absolute and replace the old ones: Total 1000 followed by Downloaded
            // 250 and Downloaded 400 leaves 400 of 1000.
            if (const auto* total = std::get_if<data::version::update::Total>(&m.item)) {
              downloading->total = total->bytes;
            } else {
              downloading->downloaded = std::get<data::version::update::Downloaded>(m.item).bytes;
            }
            return {};
          },
          [&](U::Downloaded& m) -> gui::Task<Message> {
            if (!dialog.state.is<State::Downloading>()) return ignored();
            if (failed("download", "Download Error", m.result)) return {};
            // Replaces Downloading together with its handle. The installer's path is still
            // available because it lives in the message, not in the old state.
            dialog.state.value = State::Extracting{0};
            auto start = [sources, installer = *m.result](boost::asio::any_io_executor executor) {
              return sources->extract(std::move(executor), installer);
            };
            // Unlike the download, this task is not tied to a handle in the state; Cancel is
            // ignored while it runs.
            return gui::task::progress(
                std::move(start), [](std::uint32_t percent) { return U{U::ExtractProgress{percent}}; },
                [](Installer result) { return U{U::Extracted{std::move(result)}}; });
          },
          [&](U::ExtractProgress& m) -> gui::Task<Message> {
            auto* extracting = std::get_if<State::Extracting>(&dialog.state.value);
            if (!extracting) return ignored();
            extracting->percent = m.percent;
            return {};
          },
          [&](U::Extracted& m) -> gui::Task<Message> {
            if (!dialog.state.is<State::Extracting>()) return ignored();
            if (failed("extract", "Extract Error", m.result)) return {};
            dialog.state.value = State::Ready{*m.result};
            return {};
          },
          [&](U::Install&) -> gui::Task<Message> {
            // The installer is the one this dialog verified, checked again before it starts.
            const auto* ready = std::get_if<State::Ready>(&dialog.state.value);
            if (!ready) return ignored();
            // Copied before the next line, which destroys the Ready state that `ready` points
            // into.
            std::filesystem::path installer = ready->installer;
            dialog.state.value = State::Installing{installer};
            return gui::task::perform(
                sources->install(std::move(installer), dialog.latest.checksum, dialog.latest.signature),
                [](base::expected<void, UpdateError> result) { return U{U::Installed{std::move(result)}}; });
          },
          [&](U::Installed& m) -> gui::Task<Message> {
            if (!dialog.state.is<State::Installing>()) return ignored();
            // Success leaves the state at Installing, since the application is about to exit.
            if (m.result) return gui::task::exit<Message>();
            CORVANE_ERROR_WITH(TARGET, (base::log::field("err", m.result.error().text())), "install and relaunch failed");
            fail("Install Error", m.result.error());
            return {};
          },
          [&](U::Close&) -> gui::Task<Message> {
            // "Remind Me Later" belongs to the offer, and a mandatory offer has none.
            if (!dialog.state.is<State::Available>() || dialog.latest.mandatory) return ignored();
            return close();
          },
          [&](U::Cancel&) -> gui::Task<Message> {
            // A download in flight ends with the dialog the shell drops.
            if (dialog.state.is<State::Downloading>() || dialog.state.is<State::Failed>() ||
                (dialog.state.is<State::Available>() && !dialog.latest.mandatory))
              return close();
            return ignored();
          },
          [&](U::LinkClicked& m) -> gui::Task<Message> {
            CORVANE_DEBUG_WITH(TARGET, (base::log::debug_field("uri", base::debug::Value(m.target))),
                               "link clicked in markdown");
            return ignored();
          },
      },
      message.value);
  return Step{std::move(task), std::move(request), changed};
}

}  // namespace corvane::screen::update
